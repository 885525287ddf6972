#!/usr/bin/env python3
"""Windows that a page opens without an address, in the real main window:
what runs in them, whose later address the shell carries out, how long they
live, and which of their loads count as their address. Pages of a name
outside the bridge's scope come through the test site acting as proxy, in a
network namespace with loopback only."""

import json
import urllib.parse

import e2e
import page_site
from page_site import ProgramTestCase, page

# Fills its frame (or the window) with one button. A click opens a window
# without an address, sized or not as the query says, gives it the address
# of the query, and tells when the window has gone: to the page above when
# framed, else in `outcome`.
OPENER = """<!doctype html><html><head><meta charset="utf-8">{harness}</head><body style="margin:0">
<button id="act" style="position:fixed;left:0;top:0;width:300px;height:150px">open</button>
<script>
    const query = new URLSearchParams(location.search);
    const tell = (outcome) => {
        if (window.top !== window) parent.postMessage(outcome, "*");
        else window.outcome = outcome;
    };
    document.getElementById("act").addEventListener("click", () => {
        const w = window.open("", "_blank", query.get("sized") ? "width=400,height=300" : "");
        if (!w) return tell({opened: false});
        w.location = query.get("to");
        const timer = setInterval(() => {
            if (w.closed) { clearInterval(timer); tell({opened: true, closed: true}); }
        }, 20);
    });
    window.addEventListener("load", () => tell({ready: true}));
</script></body></html>"""

# Holds the opener in a frame at the window's top left corner.
FRAME_HOST = page("""<iframe id="frame" style="position:fixed;left:0;top:0;width:300px;height:150px;border:0"></iframe>
    <script>
        window.outcome = null;
        window.addEventListener("message", (event) => { window.outcome = event.data; });
        const query = new URLSearchParams(location.search);
        const frame = document.getElementById("frame");
        if (query.get("sandbox") !== null) frame.setAttribute("sandbox", query.get("sandbox"));
        frame.src = query.get("frame");
    </script>""")

# A document that tells the site it was shown, from any origin (a data
# address has an opaque one): a simple request needs no permission.
def beacon_document(site, kind):
    script = (f"fetch({json.dumps(site.url('/report'))}, {{method: 'POST', mode: 'no-cors', "
              f"body: JSON.stringify({{kind: {json.dumps(kind)}}})}})")
    return "data:text/html," + urllib.parse.quote(f"<p>shown</p><script>{script}</script>")


class HiddenWindowsTest(ProgramTestCase):
    proxied = True

    @classmethod
    def setUpClass(cls):
        cls.other = e2e.Site()
        cls.other_sites = [cls.other]
        cls.other.add("/opener.html", OPENER.replace("{harness}", ""))
        cls.other.add("/landing.html", page("<h1>landing</h1>"))
        cls.pages = {
            "/dir/windows.html": page_site.CLICK_ACTION,
            "/host.html": FRAME_HOST,
            "/opener.html": OPENER.replace("{harness}", ""),
            "//example.com/opener.html": OPENER.replace("{harness}", "<script src='/harness.js'></script>"),
            # No driver: a document of a hidden window is never the one shown.
            "/framed.html": "<!doctype html><p>framed</p>",
            "/landing.html": page("<h1>landing</h1>"),
        }
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.other.close()

    def open_by_click(self, doc, address):
        """An unsized window without an address, given `address` at once."""
        self.on_click(doc, f"(window.open().location = {json.dumps(address)}) && 0")

    def assert_opened_once(self, doc, urls, seen_before):
        # A window given its address after these opens last: whatever they
        # caused has reached the system browser by the time it has.
        sentinel = self.site.url(f"/sentinel/{len(self.app.opened_urls())}.html")
        self.open_by_click(doc, sentinel)
        self.app.wait_opened(sentinel)
        opened = self.app.opened_urls()[seen_before:]
        for url in urls + [sentinel]:
            self.assertEqual(opened.count(url), 1, f"{url} in {opened}")
        self.assertEqual(len(opened), len(urls) + 1, opened)

    def test_no_script_of_the_application_runs_in_a_hidden_window(self):
        doc = self.open_page("/dir/windows.html")
        self.assertEqual(self.on_click(doc, """(window.w = window.open()) &&
            w.eval("[typeof wexoConfig, typeof __ORVEL__, typeof wexoToast]")"""),
            ["undefined", "undefined", "undefined"])
        self.assertEqual(doc.eval("return [typeof wexoConfig, typeof __ORVEL__, typeof wexoToast]"),
                         ["object", "object", "function"])

    def test_openers_outside_the_application_get_nothing_from_a_later_address(self):
        openers = [  # who opens the window, the page the main window shows for it
            ("a frame of another origin",
             lambda query: self.site.url("/host.html?" + urllib.parse.urlencode(
                 {"frame": self.other.url("/opener.html?" + query)}))),
            ("a sandboxed frame without top navigation",
             lambda query: self.site.url("/host.html?" + urllib.parse.urlencode(
                 {"frame": self.site.url("/opener.html?" + query),
                  "sandbox": "allow-scripts allow-popups"}))),
            ("a page outside the bridge's scope",
             lambda query: "http://example.com/opener.html?" + query),
        ]
        number = 0
        for opener, address_for in openers:
            for sized in (False, True):
                number += 1
                with self.subTest(opener=opener, sized=sized):
                    target = self.other.url(f"/landing.html?case={number}")
                    query = urllib.parse.urlencode({"to": target, **({"sized": "1"} if sized else {})})
                    doc = self.open_page(address_for(query))
                    e2e.wait_until(lambda: (doc.eval("return window.outcome") or {}).get("ready"),
                                   message="the opener loaded")
                    latest = self.other.latest_document()
                    self.window.click(150, 75)
                    # The window goes once the shell has done with its address;
                    # the main window going to the address is the fault.
                    e2e.wait_until(
                        lambda: self.other.latest_document() is not latest
                        or (doc.eval("return window.outcome") or {}).get("closed"),
                        message="the opened window closed")
                    self.assertIs(self.other.latest_document(), latest)
                    self.assertIs(self.current(), doc)
                    self.assertNotIn(target, self.app.opened_urls())

    def test_a_sized_window_given_a_data_address_leaves_the_main_window_alone(self):
        doc = self.open_page("/dir/windows.html")
        shown = beacon_document(self.site, "data-shown")
        self.on_click(doc, f"""(window.d = window.open('', '', 'width=400,height=300')) &&
            (d.location = {json.dumps(shown)}, 0)""")
        # A web address given the same way afterwards does take the main window.
        doc.eval("window.clickAction = () => window.open('', '', 'width=400,height=300').location = '/landing.html';")
        self.click(doc, "#act")
        self.site.wait_document("/landing.html", after=doc)
        self.assertEqual(self.site.reports_matching({"kind": "data-shown"}), [])

    def test_one_click_keeps_few_hidden_windows_alive(self):
        doc = self.open_page("/dir/windows.html")
        self.assertEqual(self.on_click(doc, """(() => {
            window.many = [];
            for (let i = 0; i < 300; i++) many.push(window.open());
            return many.filter((w) => w !== null).length; })()"""), 300)
        # The oldest go: hundreds of live web views are the fault.
        e2e.wait_until(lambda: doc.eval("return many.filter((w) => !w.closed).length") <= 32,
                       message="all but a few windows closed")
        self.assertEqual(doc.eval("return [many[0].closed, many[299].closed]"), [True, False])

    def test_hidden_windows_go_with_their_page(self):
        for leaving in ("navigation", "reload"):
            with self.subTest(leaving=leaving):
                doc = self.open_page("/dir/windows.html?" + leaving)
                self.on_click(doc, """(window.t = window.open('', 'ticking')) &&
                    (t.eval('window.ticks = 0; setInterval(() => ticks++, 10)'), 0)""")
                e2e.wait_until(lambda: doc.eval("return t.ticks > 2"), message="the window's timer")
                if leaving == "navigation":
                    doc = self.open_page("/dir/windows.html?after-" + leaving)
                else:
                    doc.eval("setTimeout(() => location.reload(), 0);")
                    doc = self.site.wait_document(f"/dir/windows.html?{leaving}", after=doc)
                # The name finds the old window, timer and all, only while it lives.
                self.assertEqual(self.on_click(doc, "(window.t = window.open('', 'ticking')) && t.ticks"), None)
                doc.eval("t.close();")

    def test_each_address_given_by_name_opens_once(self):
        seen_before = len(self.app.opened_urls())
        first, second, kept = (self.site.url(f"/named/{n}.html") for n in ("first", "second", "kept"))
        doc = self.open_page("/dir/windows.html")
        # An address by location, then at once another one by the window's name.
        self.on_click(doc, f"""(window.n = window.open('', 'n1')) &&
            (n.location = {json.dumps(first)}, window.open({json.dumps(second)}, 'n1'), 0)""")
        # A name left by the page before.
        self.on_click(doc, "window.open('', 'kept') && 0")
        doc = self.open_page("/dir/windows.html?next")
        self.on_click(doc, f"window.open({json.dumps(kept)}, 'kept') && 0")
        self.assert_opened_once(doc, [first, second, kept], seen_before)

    def test_a_frame_written_into_a_hidden_window_is_no_address(self):
        seen_before = len(self.app.opened_urls())
        doc = self.open_page("/dir/windows.html")
        self.on_click(doc, """(window.p = window.open()) &&
            (p.document.write('<iframe src="/framed.html"></iframe>'), p.document.close(), 0)""")
        e2e.wait_until(lambda: self.site.requests_for("/framed.html"), message="the frame loaded")
        self.assertFalse(doc.eval("return p.closed"))
        later = self.site.url("/written/later.html")
        doc.eval(f"p.location = {json.dumps(later)};")
        self.assert_opened_once(doc, [later], seen_before)

    def test_a_fragment_alone_is_no_address(self):
        doc = self.open_page("/dir/windows.html")
        for fragment in ("#", "#x"):
            with self.subTest(fragment=fragment):
                seen_before = len(self.app.opened_urls())
                later = self.site.url(f"/fragment/{len(fragment)}.html")
                self.assertEqual(self.on_click(
                    doc, f"(window.h = window.open({json.dumps(fragment)}, '_blank')) && [h !== null, h.closed]"),
                    [True, False])
                doc.eval(f"h.location = {json.dumps(later)};")
                self.assert_opened_once(doc, [later], seen_before)


if __name__ == "__main__":
    page_site.main(private_network=True)
