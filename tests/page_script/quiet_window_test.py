#!/usr/bin/env python3
"""A window whose configuration switches the shortcuts off and hides the
title bar: no shortcut acts, while the zoom restore, the drag bar and the
input-method fix stay; on Linux the top-padding text is still not added."""

import e2e
import page_site
from page_site import ProgramTestCase, page

PAGE = page("<input id='field'>", """<script>
    window.keyups = [];
    window.addEventListener("keyup", (event) => {
        keyups.push({key: event.key, prevented: event.defaultPrevented});
    });
    window.fieldKeys = [];
    document.addEventListener("DOMContentLoaded", () => {
        document.getElementById("field").addEventListener("keydown", (e) => fieldKeys.push(e.keyCode));
    });
</script>""")


class QuietWindowTest(ProgramTestCase):
    pages = {"/quiet.html": PAGE}

    def test_no_shortcuts_but_everything_else(self):
        doc = self.open_page("/quiet.html")
        self.assertEqual(doc.eval("return [wexoConfig.disabled_web_shortcuts, wexoConfig.hide_title_bar]"),
                         [True, True])
        self.click(doc, "#field")
        self.window.key("ctrl+equal")
        keyups = e2e.wait_until(lambda: doc.eval("return keyups.find((k) => k.key === '=') || null"),
                                message="the keyup of =")
        self.assertFalse(keyups["prevented"])
        self.assertEqual(doc.eval("return localStorage.getItem('htmlZoom')"), None)

        doc.eval("localStorage.setItem('htmlZoom', '150%'); setTimeout(() => location.reload(), 0);")
        doc = self.site.wait_document("/quiet.html", after=doc)
        self.assertEqual(doc.eval("return document.documentElement.style.zoom"), "150%")
        doc.eval("localStorage.removeItem('htmlZoom');")

        self.assertEqual(doc.eval("""return [!!document.getElementById("wexo-top-dom"),
            document.head.querySelectorAll("style").length]"""), [True, 1])
        doc.eval("""const event = new KeyboardEvent("keydown", {key: "Enter", bubbles: true});
                    Object.defineProperty(event, "keyCode", {get: () => 229});
                    document.getElementById("field").dispatchEvent(event);""")
        self.assertEqual(doc.eval("return fieldKeys"), [])


if __name__ == "__main__":
    page_site.main()
