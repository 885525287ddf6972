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
from page_site import ProgramTestCase  # noqa: E402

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


class PageCallsTest(ProgramTestCase):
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
