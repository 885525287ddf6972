#!/usr/bin/env python3
"""Page calls of the download commands in the real program, made the way a
page makes them (through the bridge), with texts cut in the middle of a
UTF-16 pair and bytes of every size: each call is answered, and the file is
there under the name the web view itself would read from that text."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "page_script"))

import e2e  # noqa: E402
from page_site import ProgramTestCase, page  # noqa: E402

# Resolves with {ok, value}: the page's own view of the answer.
CALL = """
const settle = (promise) => promise.then((value) => ({ok: true, value}),
                                         (value) => ({ok: false, value}));
const bytes = (size) => Array.from({length: size}, (_, i) => (i * 131 + 7) & 255);
const typed = (size) => Uint8Array.from(bytes(size));
return await settle(window.__ORVEL__.orvel.invoke(%s));
"""


def pattern(size):
    return bytes((i * 131 + 7) & 255 for i in range(size))


FAILURE = "Download failed, please check your network connection~"

# The toasts the page shows, and the page calls that no one awaits but that
# are rejected all the same.
RECORDER = """<script>
    window.toasts = [];
    window.rejections = [];
    addEventListener("unhandledrejection", (event) => rejections.push(String(event.reason)));
    addEventListener("load", () => {
        const shown = window.wexoToast;
        window.wexoToast = (message) => { toasts.push(message); shown(message); };
        window.recording = true;
    });
</script>"""


class PageCallsTest(ProgramTestCase):
    pages = {
        "/links.html": page("<a id='refused' href='/refused/report.pdf'>refused</a>"
                            "<a id='missing' href='/missing/report.pdf'>missing</a>", RECORDER),
        "/refused/report.pdf": e2e.Response("<h1>403 Forbidden</h1>", "text/html", status=403),
        "/missing/report.pdf": e2e.Response("<h1>404 Not Found</h1>", "text/html", status=404),
    }

    def test_a_link_answered_with_an_error_page_saves_nothing_and_says_so(self):
        doc = self.open_page("/links.html")
        e2e.wait_until(lambda: doc.eval("return window.recording === true"), message="the recorder")
        for count, (link, status) in enumerate([("#refused", 403), ("#missing", 404)], start=1):
            self.click(doc, link)
            rejections = e2e.wait_until(
                lambda: (lambda r: r if len(r) >= count else None)(doc.eval("return rejections")),
                message=f"the rejection of the {status} download")
            self.assertEqual(rejections[-1], f"Network Error: HTTP error {status}")
            toasts = e2e.wait_until(
                lambda: (lambda t: t if len(t) >= 2 * count else None)(doc.eval("return toasts")),
                message=f"the toasts of the {status} download")
            self.assertEqual(toasts[-1], FAILURE)
        self.assertEqual(os.listdir(self.app.downloads), [])

    def call(self, arguments):
        return self.current().eval(CALL % arguments, timeout=120)

    def saved(self, name):
        path = self.app.downloads / name
        e2e.wait_until(lambda: path.exists(), message=f"{name} in Downloads")
        return path.read_bytes()

    def test_a_lone_surrogate_in_the_file_name_reads_as_a_replacement_character(self):
        answer = self.call('"download_file_by_binary", '
                           '{params: {filename: "c\\udc00.bin", binary: [1, 2, 3]}}')
        self.assertEqual(answer, {"ok": True, "value": None})
        self.assertEqual(self.saved("c\ufffd.bin"), bytes([1, 2, 3]))
        self.assertNotIn("c\udc00.bin", [entry for entry in os.listdir(self.app.downloads)])

    def test_bytes_beside_the_text_make_the_same_file(self):
        cases = [  # how the page makes the bytes, size, file name
            # Long enough to travel beside the text, in several pieces.
            ("bytes", 3 * 1024 * 1024 + 5, "a"),
            # A typed array, as the page script hands over a blob's bytes;
            # short ones too.
            ("typed", 3 * 1024 * 1024 + 5, "typed-long"),
            ("typed", 7, "typed-short"),
            ("typed", 0, "typed-empty"),
        ]
        for maker, size, name in cases:
            with self.subTest(maker=maker, size=size):
                answer = self.call('"download_file_by_binary", '
                                   f'{{params: {{filename: "{name}\\ud800.bin", binary: {maker}({size})}}}}')
                self.assertEqual(answer, {"ok": True, "value": None})
                self.assertEqual(self.saved(f"{name}\ufffd.bin"), pattern(size))

    def test_a_command_name_cut_short_is_refused_with_its_name(self):
        answer = self.call('"download_file\\udc00", {params: {url: "x", filename: "y"}}')
        self.assertEqual(answer, {"ok": False, "value": "command download_file\ufffd not found"})


if __name__ == "__main__":
    unittest.main()
