#!/usr/bin/env python3
"""Page shortcuts with the Linux user agent, the zoom kept per origin, the
input-method fix, and pages that define shortcut names of their own. Keys
are real key presses in the main window."""

import e2e
import page_site
from page_site import ProgramTestCase, page

# Keyups that reach the window, after every listener of the document.
KEY_LOG = """<script>
    window.keyups = [];
    window.addEventListener("keyup", (event) => {
        keyups.push({key: event.key, prevented: event.defaultPrevented});
    });
</script>"""

FIELD = "<input id='field' style='position:fixed;left:100px;top:100px;width:200px'>"


def zoom_state(doc):
    return doc.eval("""return [document.documentElement.style.zoom,
                               localStorage.getItem("htmlZoom")];""")


class ShortcutTest(ProgramTestCase):
    pages = {
        "/hist-1.html": page("<a id='next' href='/hist-2.html'>next</a>" + FIELD, KEY_LOG),
        "/hist-2.html": page(FIELD, KEY_LOG),
        "/zoom.html": page(FIELD, KEY_LOG),
        "/tall.html": page(page_site.TALL, KEY_LOG),
        "/ime.html": page(FIELD, KEY_LOG + """<script>
            window.fieldKeys = [];
            document.addEventListener("DOMContentLoaded", () => {
                document.getElementById("field").addEventListener("keydown", (event) => {
                    fieldKeys.push(event.keyCode);
                });
            });
        </script>"""),
        "/own-zoom-in.html": page(FIELD, KEY_LOG + """<script>
            function zoomIn() { window.pageZoomIn = (window.pageZoomIn || 0) + 1; }
        </script>"""),
        "/own-shortcuts.html": page(FIELD, KEY_LOG + """<script>
            window.pageErrors = [];
            window.addEventListener("error", (event) => { pageErrors.push(event.message); });
        </script><script>
            const shortcuts = {};
            window.ownShortcutsRan = true;
        </script>"""),
    }

    def press(self, doc, combo):
        """Presses a key with the focus in the page; returns the keyup of the
        key itself once the modifiers are up too."""
        count = doc.eval("return keyups.length")
        self.window.key(combo)
        released = len(combo.split("+"))
        keyups = e2e.wait_until(
            lambda: (lambda k: len(k) >= released and k)(doc.eval(f"return keyups.slice({count})")),
            message=f"the keyups of {combo}")
        return next(k for k in keyups if k["key"] not in ("Control", "Shift", "Meta", "Alt"))

    def test_history_back_and_forward_also_from_a_text_field(self):
        first = self.open_page("/hist-1.html")
        self.click(first, "#next")
        second = self.site.wait_document("/hist-2.html", after=first)
        self.click(second, "#field")
        self.window.key("ctrl+bracketleft")
        back = self.site.wait_document("/hist-1.html", after=second)
        self.focus_page(back)
        self.window.key("ctrl+bracketright")
        self.site.wait_document("/hist-2.html", after=back)

    def test_zoom_steps_and_their_bounds(self):
        doc = self.open_page("/zoom.html")
        self.click(doc, "#field")
        cases = [  # stored zoom, key, zoom after it
            (None, "ctrl+equal", "110%"),
            ("110%", "ctrl+plus", "120%"),
            ("120%", "ctrl+minus", "110%"),
            ("195%", "ctrl+equal", "200%"),
            ("200%", "ctrl+equal", "200%"),
            ("35%", "ctrl+minus", "30%"),
            ("30%", "ctrl+minus", "30%"),
            ("300%", "ctrl+minus", "290%"),
            ("25%", "ctrl+equal", "35%"),
            ("150%", "ctrl+0", "100%"),
            ("abc", "ctrl+equal", "NaN%"),
        ]
        for stored, key, expected in cases:
            with self.subTest(stored=stored, key=key):
                doc.eval(f"""localStorage.{"removeItem('htmlZoom')" if stored is None
                                           else f"setItem('htmlZoom', {stored!r})"};""")
                keyup = self.press(doc, key)
                self.assertTrue(keyup["prevented"], keyup)
                self.assertEqual(doc.eval("return localStorage.getItem('htmlZoom')"), expected)
                if expected != "NaN%":
                    self.assertEqual(doc.eval("return document.documentElement.style.zoom"),
                                     expected)
        doc.eval("localStorage.removeItem('htmlZoom'); document.documentElement.style.zoom = '';")

    def test_shift_ctrl_r_is_no_shortcut_and_ctrl_r_reloads(self):
        doc = self.open_page("/zoom.html")
        self.click(doc, "#field")
        keyup = self.press(doc, "ctrl+shift+r")
        self.assertEqual(keyup, {"key": "R", "prevented": False})
        self.assertIs(self.current(), doc)
        self.window.key("ctrl+r")
        reloaded = self.site.wait_document("/zoom.html", after=doc)
        self.assertNotEqual(reloaded.id, doc.id)

    def test_ctrl_arrows_scroll_to_the_bottom_and_the_top(self):
        doc = self.open_page("/tall.html")
        self.focus_page(doc)
        self.press(doc, "ctrl+Down")
        bottom = doc.eval("return [scrollY, document.documentElement.scrollHeight - innerHeight]")
        self.assertGreater(bottom[0], 0)
        self.assertEqual(bottom[0], bottom[1])
        self.press(doc, "ctrl+Up")
        self.assertEqual(doc.eval("return scrollY"), 0)

    def test_keycode_229_never_reaches_a_field(self):
        doc = self.open_page("/ime.html")
        self.click(doc, "#field")
        # No input method runs on the virtual desktop, so the composition's
        # key press is the one synthetic event here.
        doc.eval("""
            const event = new KeyboardEvent("keydown", {key: "Enter", bubbles: true});
            Object.defineProperty(event, "keyCode", {get: () => 229});
            document.getElementById("field").dispatchEvent(event);
        """)
        self.window.key("a")
        codes = e2e.wait_until(lambda: doc.eval("return fieldKeys.length && fieldKeys"),
                               message="the real key press in the field")
        self.assertEqual(codes, [65])

    def test_page_function_zoomIn_replaces_the_zoom_step(self):
        doc = self.open_page("/own-zoom-in.html")
        self.click(doc, "#field")
        before = zoom_state(doc)
        self.press(doc, "ctrl+equal")
        self.assertEqual(doc.eval("return window.pageZoomIn"), 1)
        self.assertEqual(zoom_state(doc), before)

    def test_page_const_shortcuts_fails_and_the_shortcuts_stay(self):
        doc = self.open_page("/own-shortcuts.html")
        errors = doc.eval("return [window.ownShortcutsRan === undefined, pageErrors]")
        self.assertTrue(errors[0])
        self.assertTrue(errors[1], "the page's script failed without an error event")
        self.click(doc, "#field")
        self.press(doc, "ctrl+0")
        self.press(doc, "ctrl+equal")
        self.assertEqual(zoom_state(doc), ["110%", "110%"])
        self.press(doc, "ctrl+0")
        self.assertEqual(zoom_state(doc), ["100%", "100%"])


class ZoomPersistenceTest(ProgramTestCase):
    pages = {"/zoom.html": page(FIELD, KEY_LOG)}

    def test_zoom_is_kept_per_origin_across_reload_and_restart(self):
        doc = self.open_page("/zoom.html")
        self.click(doc, "#field")
        self.window.key("ctrl+equal")
        e2e.wait_until(lambda: zoom_state(doc) == ["110%", "110%"], message="zoom 110%")

        # Another origin: the same host on another port.
        with e2e.Site(pages={"/zoom.html": page(FIELD, KEY_LOG)}) as other:
            type(self).other_sites = [other]
            elsewhere = self.open_page("/zoom.html", site=other)
            self.assertEqual(zoom_state(elsewhere), ["", None])
            again = self.open_page("/zoom.html")
            type(self).other_sites = []
        self.assertEqual(zoom_state(again), ["110%", "110%"])

        again.eval("setTimeout(() => location.reload(), 0);")
        reloaded = self.site.wait_document("/zoom.html", after=again)
        self.assertEqual(zoom_state(reloaded), ["110%", "110%"])

        before = self.current()
        type(self).window = None
        self.app.restart()
        type(self).window = self.app.window()
        restarted = self.site.wait_document(page_site.START_PATH, after=before)
        self.assertEqual(zoom_state(restarted), ["110%", "110%"])


if __name__ == "__main__":
    page_site.main()
