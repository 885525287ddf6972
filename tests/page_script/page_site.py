"""What the page-script tests share: test pages, and a test case that runs
the program on the test site for the whole class."""

import json
import sys
import unittest

import e2e

START_PATH = "/"


def page(body="", head="", title="test page"):
    """A test page that runs the harness driver; `head` comes after it."""
    return (f"<!doctype html><html><head><meta charset='utf-8'><title>{title}</title>"
            f"<script src='/harness.js'></script>{head}</head><body>{body}</body></html>")


# Runs the page's `clickAction` from a real click on its button (see
# ProgramTestCase.on_click): the engine lets a page open windows only from
# the user's click.
CLICK_ACTION = page("""<button id="act" style="margin:20px">act</button>
    <script>
        document.getElementById("act").addEventListener("click", () => {
            window.clickResult = clickAction();
            window.clicked = (window.clicked || 0) + 1;
        });
    </script>""")

# A page long enough to scroll, whatever the window's size.
TALL = "<div id='tall' style='height:5000px;background:linear-gradient(#fff,#ccc)'>top</div>"


class ProgramTestCase(unittest.TestCase):
    """Starts the site and the program once per class. Subclasses set
    `pages` (path -> page) and may set `proxied = True` for pages of outside
    host names (the class then needs enter_private_network())."""

    pages = {}
    proxied = False
    # Further test sites whose pages the window shows (see current()).
    other_sites = []
    # Further environment of the program.
    app_env = {}

    @classmethod
    def setUpClass(cls):
        pages = {START_PATH: page("<h1>start</h1>", title="start")}
        pages.update(cls.pages)
        cls.site = e2e.Site(port=e2e.site_port_from_environment(), pages=pages)
        cls.app = e2e.App(e2e.program_from_environment(), env=cls.app_env,
                          proxy=cls.site if cls.proxied else None)
        try:
            cls.app.start()
            cls.window = cls.app.window()
            cls.site.wait_document(START_PATH)
        except BaseException:
            cls._tear_down()
            raise

    @classmethod
    def tearDownClass(cls):
        cls._tear_down()

    @classmethod
    def _tear_down(cls):
        status = cls.app.stop()
        stderr = cls.app.stderr()
        if status not in (None, 0, -15) and stderr:
            sys.stderr.write(f"program stderr:\n{stderr}\n")
        cls.app.__exit__(None, None, None)
        cls.site.close()

    # -- navigation

    def open_page(self, path_or_url, site=None):
        """Sends the main window to the page (of this class's site, or of
        `site`, another test site) and returns its new document."""
        site = site or self.site
        url = path_or_url if "://" in path_or_url else site.url(path_or_url)
        before = self.current()
        after = site.latest_document()
        before.eval(f"setTimeout(() => {{ location.href = {json.dumps(url)}; }}, 0);")
        return site.wait_document(lambda href: href == url, after=after)

    def current(self):
        """The document shown last, on whichever test site."""
        latest = [site.latest_document() for site in [self.site, *self.other_sites]]
        return max((d for d in latest if d), key=lambda d: d.announced_at, default=None)

    def next_document(self, after, match=None):
        return self.site.wait_document(match, after=after)

    # -- real input

    def element_centre(self, doc, selector):
        """Scrolls the element into view; its centre in client-area pixels."""
        x, y = doc.eval(f"""
            const element = document.querySelector({json.dumps(selector)});
            element.scrollIntoView({{block: "center"}});
            const rect = element.getBoundingClientRect();
            const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
            return [(rect.left + rect.width / 2) * zoom, (rect.top + rect.height / 2) * zoom];
        """)
        return x, y

    def click(self, doc, selector, modifiers=(), repeat=1):
        x, y = self.element_centre(doc, selector)
        self.window.click(x, y, modifiers=modifiers, repeat=repeat)

    def on_click(self, doc, code):
        """Runs `code`, an expression, from the user's click on a page of
        CLICK_ACTION; gives its value."""
        count = doc.eval(f"window.clickAction = () => ({code}); return window.clicked || 0")
        self.click(doc, "#act")
        e2e.wait_until(lambda: doc.eval(f"return (window.clicked || 0) > {count}"),
                       message=f"the click running {code}")
        return doc.eval("return window.clickResult")

    def focus_page(self, doc):
        """Gives the web view the keyboard focus with a click on the page."""
        doc.eval("""
            let spot = document.getElementById("focus-spot");
            if (!spot) {
                spot = document.createElement("div");
                spot.id = "focus-spot";
                spot.style.cssText = "position:fixed;left:0;top:0;width:40px;height:40px";
                document.body.appendChild(spot);
            }
        """)
        self.window.click(20, 20)


def main(private_network=False):
    if private_network:
        e2e.enter_private_network()
    unittest.main(verbosity=2)
