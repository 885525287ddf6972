#!/usr/bin/env python3
"""Page calls of the download commands in the real program, made the way a
page makes them (through the bridge), with texts cut in the middle of a
UTF-16 pair and bytes of every size: each call is answered, and the file is
there under the name the web view itself would read from that text."""

import json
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
// As the page script sends a blob: the slices it read, a typed array each.
const sliced = (size) => { const all = typed(size); return [all.slice(0, size >> 1), all.slice(size >> 1)]; };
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


# A call of download_file_by_binary with a blob's slices, from wherever it
# runs: `tried` resolves with {ok, value}, a thrown error included.
TRY_SLICED = """
const tried = (async () => {
    try {
        const slices = [new Uint8Array([1, 2]), new Uint8Array([3])];
        await window.__ORVEL__.orvel.invoke("download_file_by_binary",
                                            {params: {filename: "framed.bin", binary: slices}});
        return {ok: true, value: null};
    } catch (error) {
        return {ok: false, value: String(error)};
    }
})();
"""
TRY_PAGE = "<script>" + TRY_SLICED + "tried.then((answer) => parent.postMessage(answer, '*'));</script>"



class PageCallsTest(ProgramTestCase):
    @classmethod
    def setUpClass(cls):
        # Another origin: the same address on another port.
        cls.other = e2e.Site(pages={"/try.html": page("", TRY_PAGE)})
        cls.other_sites = [cls.other]
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.other.close()

    pages = {
        "/frames.html": page("", "<script>window.frameAnswers = [];"
                                 " addEventListener('message', (event) => frameAnswers.push(event.data));"
                                 "</script>"),
        "/try.html": page("", TRY_PAGE),
        "/try-top.html": page(),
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
            # A sequence of typed arrays, as the page script sends a blob.
            ("sliced", 3 * 1024 * 1024 + 5, "sliced-long"),
            ("sliced", 1, "sliced-short"),
        ]
        for maker, size, name in cases:
            with self.subTest(maker=maker, size=size):
                answer = self.call('"download_file_by_binary", '
                                   f'{{params: {{filename: "{name}\\ud800.bin", binary: {maker}({size})}}}}')
                self.assertEqual(answer, {"ok": True, "value": None})
                self.assertEqual(self.saved(f"{name}\ufffd.bin"), pattern(size))

    def test_sliced_bytes_from_frames_and_pages_outside_the_scope_save_nothing(self):
        doc = self.open_page("/frames.html")
        # The top document in the scope saves them: the call itself is sound.
        self.assertEqual(doc.eval(TRY_SLICED + "return await tried;", timeout=60), {"ok": True, "value": None})
        self.assertEqual(self.saved("framed.bin"), bytes([1, 2, 3]))
        for frame, sandbox in ((self.other.url("/try.html"), None), ("/try.html", "allow-scripts")):
            doc.eval(f"""
                const frame = document.createElement("iframe");
                {"frame.setAttribute('sandbox', " + json.dumps(sandbox) + ");" if sandbox else ""}
                frame.src = {json.dumps(frame)};
                document.body.append(frame);""")
        answers = e2e.wait_until(lambda: (lambda a: a if len(a) == 2 else None)(
            doc.eval("return frameAnswers")), message="the frames' answers")
        for answer in answers:
            self.assertFalse(answer["ok"], answer)
        # The same site under another name is outside the bridge's scope.
        url = self.site.url("/try-top.html", host=f"localhost:{self.site.port}")
        after = self.site.latest_document()
        doc.eval(f"setTimeout(() => {{ location.href = {json.dumps(url)}; }}, 0);")
        outside = self.site.wait_document(lambda href: href == url, after=after)
        answer = outside.eval(TRY_SLICED + "return await tried;", timeout=60)
        self.assertFalse(answer["ok"], answer)
        # Nothing more than the top document's own file.
        self.assertEqual([name for name in os.listdir(self.app.downloads) if name.startswith("framed")],
                         ["framed.bin"])

    def test_a_command_name_cut_short_is_refused_with_its_name(self):
        answer = self.call('"download_file\\udc00", {params: {url: "x", filename: "y"}}')
        self.assertEqual(answer, {"ok": False, "value": "command download_file\ufffd not found"})


if __name__ == "__main__":
    unittest.main()
