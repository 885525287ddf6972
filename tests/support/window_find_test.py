#!/usr/bin/env python3
"""The harness finds the program's main window, also while the toolkit shows
a tooltip of the same process above it: a click sent to the tooltip would
miss the page."""

import unittest

import e2e

PAGE = ("<script src='/harness.js'></script>"
        "<div title='a tooltip of the page'"
        " style='position:fixed;inset:0;background:#39f'>hover here</div>"
        "<script>document.addEventListener('click', (event) =>"
        " harness.report('click', [event.clientX, event.clientY]));</script>")


class WindowFindTest(unittest.TestCase):
    def test_main_window_is_found_while_a_tooltip_shows(self):
        site = e2e.Site(port=e2e.site_port_from_environment(), pages={"/": PAGE})
        self.addCleanup(site.close)
        with e2e.App(e2e.program_from_environment()) as app:
            app.start()
            window = app.window()
            site.wait_document("/")
            window.activate()
            # Two moves: the tooltip follows the pointer's motion over the page.
            e2e.xdotool("mousemove", "--window", window.id, 100, 100)
            e2e.xdotool("mousemove", "--window", window.id, 110, 110)

            def tooltip_shown():
                shown = e2e.xdotool("search", "--onlyvisible", "--pid", app.pid, check=False)
                return [int(i) for i in shown.split() if int(i) != window.id]
            e2e.wait_until(tooltip_shown, message="the page's tooltip")

            self.assertEqual(app.window().id, window.id)
            self.assertEqual([w.id for w in e2e.Window.search(pid=app.pid)], [window.id])
            self.assertTrue(tooltip_shown(), "the tooltip was still shown when the window was found")
            app.window().click(600, 500)
            self.assertEqual(site.wait_report({"kind": "click"})["data"], [600, 500])


if __name__ == "__main__":
    unittest.main()
