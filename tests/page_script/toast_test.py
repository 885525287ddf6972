#!/usr/bin/env python3
"""The toast component in the real main window: the box, its place and
look on screen, its timing, markup, overlapping toasts, and pages that
define a wexoToast of their own."""

import os
import tempfile

import e2e
import page_site
from page_site import ProgramTestCase, page

STYLE_TEXT = ("max-width:60%;min-width: 80px;padding:0 12px;height: 32px;"
              "color: rgb(255, 255, 255);line-height: 32px;text-align: center;"
              "border-radius: 8px;position: fixed; bottom:24px;right: 28px;z-index: 999999;"
              "background: rgba(0, 0, 0,.8);font-size: 13px;")

# Records, in page time, when each toast element is added, starts to fade
# and is removed, and shows one toast per call given.
TIMELINE = """
    const calls = %s;
    const times = [];
    const start = performance.now();
    // A reference timer set just after the toast's own, a little longer:
    // however late a busy machine runs them, the toast's comes first unless
    // its delay is longer than it should be.
    const onTime = (entry, step, delay) => setTimeout(() => {
        entry[step + "OnTime"] = entry[step] !== undefined;
    }, delay + 50);
    const observer = new MutationObserver((records) => {
        const now = performance.now() - start;
        for (const record of records) {
            if (record.type === "attributes" && record.target.style.opacity === "0") {
                const entry = times.find((t) => t.element === record.target);
                if (entry && entry.fade === undefined) {
                    entry.fade = now;
                    onTime(entry, "removed", 500);
                }
            }
            for (const node of record.removedNodes) {
                const entry = times.find((t) => t.element === node);
                if (entry) entry.removed = now;
            }
        }
    });
    observer.observe(document.body, {childList: true, attributes: true, subtree: true,
                                      attributeFilter: ["style"]});
    for (const [delay, message] of calls) {
        await new Promise((resolve) => setTimeout(resolve, delay));
        const shown = performance.now() - start;
        wexoToast(message);
        const entry = {element: document.body.lastElementChild, shown};
        times.push(entry);
        onTime(entry, "fade", 3000);
    }
    while (times.some((t) => t.removedOnTime === undefined)) {
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    observer.disconnect();
    return times.map((t) => ({shown: t.shown, fade: t.fade, removed: t.removed,
                              onTime: [t.fadeOnTime, t.removedOnTime]}));
"""


class ToastTest(ProgramTestCase):
    pages = {
        "/toast.html": page(page_site.TALL),
        # A top-level wexoToast of the page is replaced at DOMContentLoaded;
        # one that the page sets later receives the calls.
        "/own-toast-later.html": page(head="""<script>
            window.addEventListener("DOMContentLoaded", () => {
                window.wexoToast = (message) => { window.pageToastCalls = message; };
            });
        </script>"""),
        "/own-toast-top.html": page(head="""<script>
            function wexoToast(message) { window.pageToastCalls = message; }
        </script>"""),
        "/before-parsed.html": page(head="""<script>
            try { wexoToast("too early"); window.earlyCall = "defined"; }
            catch (error) { window.earlyCall = error.name; }
        </script>"""),
    }

    def setUp(self):
        self.doc = self.open_page("/toast.html")

    def toast_box(self, message):
        return self.doc.eval(f"""
            wexoToast({message!r});
            const box = document.body.lastElementChild;
            const rect = box.getBoundingClientRect();
            const style = getComputedStyle(box);
            const expected = document.createElement("div");
            expected.style.cssText = {STYLE_TEXT!r};
            return {{tag: box.tagName, inline: box.getAttribute("style"), html: box.innerHTML,
                    sameStyle: box.style.cssText === expected.style.cssText,
                    right: innerWidth - rect.right, bottom: innerHeight - rect.bottom,
                    width: rect.width, height: rect.height,
                    background: style.backgroundColor, color: style.color,
                    radius: style.borderTopLeftRadius, font: style.fontSize,
                    position: style.position, z: style.zIndex,
                    bold: box.querySelector("b") ? box.querySelector("b").textContent : null,
                    viewport: [innerWidth, innerHeight]}};
        """)

    def test_box_style_and_place(self):
        box = self.toast_box("Download started")
        self.assertEqual(box["tag"], "DIV")
        self.assertTrue(box["sameStyle"], box["inline"])
        self.assertEqual((box["right"], box["bottom"], box["height"]), (28, 24, 32))
        self.assertEqual(box["background"], "rgba(0, 0, 0, 0.8)")
        self.assertEqual(box["color"], "rgb(255, 255, 255)")
        self.assertEqual((box["radius"], box["font"], box["position"], box["z"]),
                         ("8px", "13px", "fixed", "999999"))

    def test_markup_is_rendered_and_empty_message_keeps_min_width(self):
        bold = self.toast_box("Saved <b>report.pdf</b>")
        self.assertEqual(bold["bold"], "report.pdf")
        empty = self.toast_box("")
        self.assertEqual(empty["html"], "")
        self.assertEqual((empty["width"], empty["height"]), (80 + 2 * 12, 32))

    def test_stays_in_place_while_the_page_scrolls(self):
        before = self.toast_box("fixed")
        x, y, width, height = self.window.geometry()
        self.window.scroll(width // 3, height // 2, down=True, clicks=5)
        e2e.wait_until(lambda: self.doc.eval("return scrollY") > 0, message="the page to scroll")
        after = self.doc.eval("""const r = document.body.lastElementChild.getBoundingClientRect();
                                 return [innerWidth - r.right, innerHeight - r.bottom];""")
        self.assertEqual(after, [before["right"], before["bottom"]])

    def test_timing_of_one_and_of_two_overlapping_toasts(self):
        # Lower bounds are exact (timers never fire early); upper ones are
        # reference timers of the page, which a busy machine delays alike.
        one, = self.doc.eval(TIMELINE % '[[0, "one"]]', timeout=30)
        self.assertGreaterEqual(one["fade"] - one["shown"], 3000)
        self.assertGreaterEqual(one["removed"] - one["fade"], 500)
        self.assertEqual(one["onTime"], [True, True])

        first, second = self.doc.eval(TIMELINE % '[[0, "first, wider message"], [1000, "second"]]',
                                      timeout=30)
        self.assertGreaterEqual(second["shown"] - first["shown"], 1000)
        # The first goes from under the second, each on its own schedule
        # (the second does not put the first's timers back).
        for toast in (first, second):
            self.assertGreaterEqual(toast["removed"] - toast["shown"], 3500)
            self.assertEqual(toast["onTime"], [True, True])

    def test_overlapping_toasts_share_the_corner_and_the_later_is_on_top(self):
        stack = self.doc.eval("""
            wexoToast("a much wider first message than the second");
            const first = document.body.lastElementChild;
            wexoToast("second");
            const second = document.body.lastElementChild;
            const a = first.getBoundingClientRect(), b = second.getBoundingClientRect();
            const top = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
            return {sameCorner: a.right === b.right && a.bottom === b.bottom,
                    wider: a.width > b.width, secondOnTop: second.contains(top)};
        """)
        self.assertEqual(stack, {"sameCorner": True, "wider": True, "secondOnTop": True})

    def test_screenshot_shows_a_dark_box_with_white_text(self):
        box = self.toast_box("Download finished: <b>report.pdf</b>")
        shot = os.environ.get("TOVLEN_TOAST_SCREENSHOT") or os.path.join(
            tempfile.mkdtemp(prefix="tovlen-toast-"), "toast.png")
        # A frame or two may pass before the box is painted.
        self.doc.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));")
        self.window.screenshot(shot)
        width, height = box["viewport"]
        # Just inside the box's left and bottom edges, where no text is: black at
        # 80% over the page's light background.
        inside = e2e.pixel(shot, width - 28 - box["width"] + 4, height - 24 - 4)
        outside = e2e.pixel(shot, width - 28 - box["width"] - 20, height - 24 - 16)
        self.assertTrue(all(channel < 70 for channel in inside), inside)
        self.assertTrue(all(channel > 150 for channel in outside), outside)
        brightest = self.brightest_in(shot, (width - 28 - box["width"], height - 24 - 32,
                                             box["width"], 32))
        self.assertGreater(brightest, 200)

    @staticmethod
    def brightest_in(shot, area):
        x, y, w, h = (int(v) for v in area)
        output = e2e.subprocess.run(
            ["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "-colorspace", "Gray", "-format",
             "%[fx:int(255*maxima)]", "info:"], capture_output=True, text=True, check=True).stdout
        return int(output)

    def test_page_that_sets_its_own_wexoToast_after_parsing_receives_the_calls(self):
        doc = self.open_page("/own-toast-later.html")
        self.assertEqual(doc.eval("""
            const children = document.body.children.length;
            wexoToast("from the native side");
            return [window.pageToastCalls, document.body.children.length - children];
        """), ["from the native side", 0])

    def test_top_level_wexoToast_of_the_page_is_replaced_once_parsed(self):
        doc = self.open_page("/own-toast-top.html")
        self.assertEqual(doc.eval("""
            wexoToast("from the native side");
            return [window.pageToastCalls === undefined,
                    document.body.lastElementChild.textContent];
        """), [True, "from the native side"])

    def test_no_wexoToast_before_the_content_is_parsed(self):
        doc = self.open_page("/before-parsed.html")
        self.assertEqual(doc.eval("return [window.earlyCall, typeof window.wexoToast]"),
                         ["ReferenceError", "function"])


if __name__ == "__main__":
    page_site.main()
