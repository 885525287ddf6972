#!/usr/bin/env python3
"""Clean-up styles in the real main window: what every page gets, the page's
own scroll bar, and the top-padding text that only a Mac gets."""

import e2e
import page_site
from page_site import ProgramTestCase, page

# The style sheets that the program added: those after the page's own.
ADDED_SHEETS = """
    const sheets = [...document.head.querySelectorAll("style")].filter((s) => !s.dataset.own);
    const rules = (list) => [...list].reduce(
        (count, rule) => count + (rule instanceof CSSMediaRule ? rules(rule.cssRules) : 1), 0);
    return sheets.map((s) => rules(s.sheet.cssRules));
"""

PAGE_STYLE = "<style data-own='1'>body { margin: 8px }</style>"

# A Mac platform and a hidden title bar, as the page sees them when the
# style script reads them.
AS_ON_A_MAC = """<script>
    Object.defineProperty(Navigator.prototype, "platform", {get: () => "MacIntel"});
    window.wexoConfig.hide_title_bar = true;
</script>"""


class StylesTest(ProgramTestCase):
    # Classic scroll bars, which take room, so that a hidden one shows.
    app_env = {"GTK_OVERLAY_SCROLLING": "0"}
    pages = {
        "/parts.html": page("<p class='copyright'>(c)</p><p class='lang'>EN</p><p id='kept'>text</p>",
                            PAGE_STYLE),
        "/tall.html": page(page_site.TALL + "<div id='box' style='overflow:scroll;width:200px;"
                           "height:100px'><div style='height:400px'></div></div>"),
        "/mac.html": page("", PAGE_STYLE + AS_ON_A_MAC),
    }

    def test_every_page_gets_the_content_rules_and_linux_no_top_padding(self):
        doc = self.open_page("/parts.html")
        self.assertEqual(doc.eval("""return ["copyright", "lang", "kept"].map((name) =>
            getComputedStyle(document.querySelector("." + name + ", #" + name)).display);"""),
            ["none", "none", "block"])
        # Every rule parsed (one the engine refused would be missing), and the
        # top-padding text was not added.
        self.assertEqual(doc.eval(ADDED_SHEETS), [49])
        self.assertEqual(doc.eval("return document.head.lastElementChild.tagName"), "STYLE")

    def test_the_page_scroll_bar_is_hidden_and_the_page_still_scrolls(self):
        doc = self.open_page("/tall.html")
        bars = doc.eval("""const box = document.getElementById("box");
            return [innerWidth - document.documentElement.clientWidth,
                    box.offsetWidth - box.clientWidth];""")
        self.assertEqual(bars[0], 0)
        if bars[1] == 0:
            self.skipTest("scroll bars take no room on this desktop (overlay scroll bars)")
        x, y, width, height = self.window.geometry()
        self.window.scroll(width // 2, height - 50, down=True, clicks=5)
        wheel = e2e.wait_until(lambda: doc.eval("return scrollY"), message="a wheel scroll")
        self.window.key("Page_Down")
        e2e.wait_until(lambda: doc.eval("return scrollY") > wheel, message="a key scroll")

    def test_on_a_mac_with_a_hidden_title_bar_the_top_padding_and_the_drag_bar(self):
        doc = self.open_page("/mac.html")
        self.assertEqual(doc.eval(ADDED_SHEETS), [49, 27])
        bar = doc.eval("""const bar = document.getElementById("wexo-top-dom");
            const r = bar.getBoundingClientRect(), s = getComputedStyle(bar);
            return [s.position, r.top, r.width === innerWidth, r.height, s.cursor, s.zIndex];""")
        self.assertEqual(bar, ["fixed", 0, True, 20, "grab", "99999"])


if __name__ == "__main__":
    page_site.main()
