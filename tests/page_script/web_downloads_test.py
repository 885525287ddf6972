#!/usr/bin/env python3
"""The web view's own downloads and new windows in the real main window:
attachment links, responses the web view cannot show, script-made blob and
data anchors, frames of another origin, broken transfers, Quit in the middle
of a transfer, and links that ask for a new window where the page script's
click listener cannot see them. Every check is made on the real Downloads
folder: a file that was there keeps its inode and bytes, a new one holds
exactly the body, and nothing temporary is left."""

import json
import os
import unittest
import urllib.parse

import e2e
import page_site
from held_server import HeldServer
from page_site import ProgramTestCase, page
from tray_bus import TrayItem

START = "Start downloading~"
SUCCESS = "Download successful, saved to download directory~"
FAILURE = "Download failed, please check your network connection~"

ALL_BYTES = bytes(range(256)) + bytes([0, 255, 10, 13])

# Larger than a slice of the page script's data-address decoder, so that it
# is decoded over several tasks.
LARGE = 3 * 1024 * 1024 + 7

# In the page: the bytes of pattern(size), and as a string of one character each.
PATTERN = ("((size) => { const b = new Uint8Array(size);"
           " for (let i = 0; i < size; i++) b[i] = (i * 131 + 7) & 255; return b; })")
PATTERN_TEXT = (f"((size) => {{ const b = {PATTERN}(size); let t = '';"
                " for (let i = 0; i < size; i += 0x8000) t += String.fromCharCode(...b.subarray(i, i + 0x8000));"
                " return t; })")


def pattern(size):
    return bytes((i * 131 + 7) & 255 for i in range(size))


# Characters of a data address that the page script decodes at a time.
DATA_SLICE = 1 << 20


def js_length(text):
    return len(text.encode("utf-16-le")) // 2


def filled_text(pieces, length):
    """The page's text of `length` UTF-16 units: "x" but for each (from,
    text) of `pieces`."""
    parts, at = [], 0
    for start, text in pieces:
        parts += ["x" * (start - at), text]
        at = start + js_length(text)
    return "".join(parts) + "x" * (length - at)


def percent_decoded(encoded):
    """A data address's bytes decoded in one go: each "%" with two hex
    digits after it is their byte, every other byte is itself."""
    hex_digits = b"0123456789abcdefABCDEF"
    out, i = bytearray(), 0
    while i < len(encoded):
        if encoded[i] == 0x25 and i + 2 < len(encoded) and encoded[i + 1] in hex_digits \
                and encoded[i + 2] in hex_digits:
            out.append(int(encoded[i + 1:i + 3], 16))
            i += 3
        else:
            out.append(encoded[i])
            i += 1
    return bytes(out)

# Toasts as the page shows them, errors the page's scripts throw, and bridge
# calls on their way to the shell (a large byte array as an empty one: taking
# it apart here would hold the page).
RECORDER = """<script>
    window.toasts = [];
    window.pageErrors = [];
    window.bridgeCalls = [];
    window.addEventListener("error", (event) => pageErrors.push(String(event.message)));
    document.addEventListener("orvel:call", (event) => bridgeCalls.push(harness.decodeBridgeCall({
        text: event.detail.text,
        bytes: event.detail.bytes.map((bytes) => bytes.length > 65536 ? [] : bytes)})));
    window.clicks = [];
    document.addEventListener("click", (event) => {
        const anchor = event.target instanceof Element ? event.target.closest("a") : null;
        clicks.push({id: anchor ? anchor.id : null, prevented: event.defaultPrevented});
    });
    // The toast script defines wexoToast at DOMContentLoaded; by "load" it is there.
    window.addEventListener("load", () => {
        const shown = window.wexoToast;
        window.wexoToast = (message) => { toasts.push(message); shown(message); };
        window.recording = true;
    });
</script>"""


def read(doc, code, attempts=5):
    """Evaluates idempotent `code` in `doc`. When a navigation of the main
    window turns into a download, the engine stops the document's pending
    loads, the driver's poll among them, and an evaluation handed to that
    poll is lost: it is asked again."""
    for attempt in range(attempts):
        try:
            return doc.eval(code, timeout=5)
        except e2e.HarnessError:
            if attempt == attempts - 1:
                raise
    return None


def attachment(body, filename, content_type="text/plain"):
    return e2e.Response(body, content_type,
                        headers={"Content-Disposition": f'attachment; filename="{filename}"'})


class Folder:
    """What the Downloads folder holds: name -> (inode, bytes)."""

    def __init__(self, path):
        self.path = path

    def snapshot(self):
        return {p.name: (p.stat().st_ino, p.read_bytes() if p.is_file() else None)
                for p in self.path.iterdir()}

    def write(self, name, data):
        (self.path / name).write_bytes(data)
        return (self.path / name).stat().st_ino

    def wait_file(self, name, data):
        path = self.path / name
        return e2e.wait_until(lambda: path.is_file() and path.read_bytes() == data,
                              message=f"{name} holding its {len(data)} bytes "
                                      f"(folder: {sorted(self.snapshot())})")


class WebViewDownloadTest(ProgramTestCase):
    top = None

    @classmethod
    def setUpClass(cls):
        cls.other = e2e.Site()
        cls.other_sites = [cls.other]
        cls.streams = HeldServer(bytes(1 << 20))
        other = cls.other.origin
        cls.other.add("/attach/notes", attachment(b"drive-by", "notes.odt"))
        cls.other.add("/attach/clicked", attachment(b"clicked in a frame", "clicked.txt"))
        cls.other.add("/frame.html", page(
            "<a id='inner' href='/attach/clicked' style='display:block;padding:20px'>inner</a>"
            "<a id='inner-named' download='named.txt' href='/attach/clicked'"
            " style='display:block;padding:20px'>inner named</a>"))
        # Each says when it has tried: a download that is refused at once may
        # never ask for its address.
        cls.other.add("/scripted-frame.html", page(
            "<script>addEventListener('load', () => { const a = document.createElement('a');"
            " a.download = 'scripted.txt'; a.href = '/attach/notes'; document.body.append(a);"
            " a.click(); harness.report('drive-by', 'scripted'); });</script>"))
        cls.other.add("/auto-frame.html", page(
            "<script>setTimeout(() => { location.href = '/attach/notes';"
            " harness.report('drive-by', 'auto'); }, 0);</script>"))
        cls.other.add("/landing.html", page("<h1>landing</h1>", title="landing"))
        cls.pages = {
            "/downloads.html": page(f"""
                <a id="attachment" href="/attach/keep2">attachment</a>
                <a id="octets" href="/raw/body-octets">octets</a>
                <a id="marker" href="/attach/marker">marker</a>
                <a id="refused" href="/attach/refused">refused</a>
                <a id="broken" href="{cls.streams.url('broken.bin', broken=True)}">broken</a>
                <svg width="120" height="40"><a id="svg-link" href="/files/svg-report.pdf">
                  <rect width="120" height="40" fill="#39f"/></a></svg>
                <div id="shadow-host"></div>
                <a id="markup-data" download="markup.txt"
                   href="data:text/plain,hello%20there">markup data</a>
                <a id="plain" href="/files/plain.html">plain</a>""", RECORDER),
            "/attach/keep2": attachment(b"the attachment's own bytes", "keep2.txt"),
            "/attach/marker": attachment(b"marker", "marker.txt"),
            "/attach/refused": attachment(b"refused", ".."),
            "/attach/sandboxed": attachment(b"sandboxed", "sandboxed.txt"),
            "/attach/allowed": attachment(b"allowed", "allowed.txt"),
            "/raw/body-octets": e2e.Response(ALL_BYTES, "application/octet-stream"),
            "/files/svg-report.pdf": e2e.Response(b"%PDF-svg", "application/pdf"),
            "/blank-frame.html": page(
                f"<a id='frame-blank' target='_blank' href='{other}/landing.html' "
                "style='display:block;padding:20px'>frame blank</a>"),
        }
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.other.close()
        cls.streams.close()

    def setUp(self):
        self.folder = Folder(self.app.downloads)
        for path in self.app.downloads.iterdir():
            path.unlink()
        self.doc = self.open_downloads_page()

    def open_downloads_page(self):
        after = self.site.latest_document()
        url = self.site.url("/downloads.html")
        # Frames announce themselves too: the top document is kept here.
        read(type(self).top or self.current(), f"location.href = {json.dumps(url)}; return 1;")
        doc = self.site.wait_document(lambda href: href == url, after=after)
        type(self).top = doc
        e2e.wait_until(lambda: read(doc, "return window.recording === true"),
                       message="the toast recorder")
        return doc

    def element_centre(self, doc, selector):
        return read(doc, f"""
            const element = document.querySelector({json.dumps(selector)});
            element.scrollIntoView({{block: "center"}});
            const rect = element.getBoundingClientRect();
            return [rect.left + rect.width / 2, rect.top + rect.height / 2];""")

    def assert_page_stayed(self):
        self.assertIs(self.site.latest_document(), self.doc)
        self.assertEqual(read(self.doc, "return location.pathname"), "/downloads.html")

    def toasts(self, count):
        return e2e.wait_until(lambda: (lambda t: t if len(t) >= count else None)(
            read(self.doc, "return toasts")), message=f"{count} toasts")

    def assert_leaves_no_temporary_file(self, expected_names):
        self.assertEqual(sorted(self.folder.snapshot()), sorted(expected_names))

    def marker_download(self, toasts_before):
        """A web view download after the case: once it is saved, anything
        that the case's click would have set going has come to its end."""
        self.click(self.doc, "#marker")
        self.folder.wait_file("marker.txt", b"marker")
        self.assertEqual(self.toasts(toasts_before + 2)[toasts_before:], [START, SUCCESS])

    def test_attachment_beside_an_existing_file_takes_the_next_free_name(self):
        inode = self.folder.write("keep2.txt", b"the user's file")
        for run, name in enumerate(["keep2-1.txt", "keep2-2.txt"]):
            self.click(self.doc, "#attachment")
            self.folder.wait_file(name, b"the attachment's own bytes")
            self.assertEqual(self.toasts(2 * run + 2)[2 * run:], [START, SUCCESS])
        self.assertEqual(self.folder.snapshot()["keep2.txt"], (inode, b"the user's file"))
        self.assert_leaves_no_temporary_file(["keep2.txt", "keep2-1.txt", "keep2-2.txt"])
        self.assert_page_stayed()

    def test_downloads_that_no_rule_of_the_page_script_took_are_saved(self):
        # A response the web view cannot show, reached by a plain link.
        self.click(self.doc, "#octets")
        self.folder.wait_file("body-octets", ALL_BYTES)
        self.assertEqual(self.toasts(2), [START, SUCCESS])
        # A data link of the page's markup: the page script leaves its
        # click alone, and the web view's own download saves it.
        self.click(self.doc, "#markup-data")
        self.folder.wait_file("markup.txt", b"hello there")
        self.assertEqual(self.toasts(4)[2:], [START, SUCCESS])
        self.assert_page_stayed()
        self.assert_leaves_no_temporary_file(["body-octets", "markup.txt"])

    def test_unusable_name_is_replaced_and_broken_transfer_leaves_nothing(self):
        # The engine hands on no name for "..": the address names the file.
        self.click(self.doc, "#refused")
        self.folder.wait_file("refused", b"refused")
        self.assertEqual(self.toasts(2), [START, SUCCESS])
        self.click(self.doc, "#broken")
        self.assertEqual(self.toasts(4)[2:], [START, FAILURE])
        self.assert_leaves_no_temporary_file(["refused"])
        self.assert_page_stayed()

    def make_anchor(self, anchor_id, href_code, download):
        self.doc.eval(f"""
            const anchor = document.createElement("a");
            anchor.id = {json.dumps(anchor_id)};
            anchor.textContent = {json.dumps(anchor_id)};
            anchor.href = {href_code};
            anchor.download = {json.dumps(download)};
            anchor.style.cssText = "display:block;margin:8px";
            document.body.appendChild(anchor);
        """)

    def test_script_made_blob_and_data_anchors_make_one_file_each(self):
        keep = self.folder.write("keep.txt", b"the user's keep")
        byte_list = list(ALL_BYTES)
        cases = [  # anchor, address, download name, file expected, bytes expected
            ("blob", f"URL.createObjectURL(new Blob([new Uint8Array({byte_list})]))",
             "keep.txt", "keep-1.txt", ALL_BYTES),
            ("base64", "'data:application/octet-stream;base64,' + btoa(String.fromCharCode("
                       f"...{byte_list}))", "data.bin", "data.bin", ALL_BYTES),
            ("text", "'data:text/plain,Test'", "test.txt", "test.txt", b"Test"),
            ("percent", "'data:text/plain;charset=utf-8,a%20b%FF%2'", "percent.txt",
             "percent.txt", b"a b\xff%2"),
            ("base64-spaced", "'data:text/plain; BASE64,VGVz dA=='", "spaced.txt",
             "spaced.txt", b"Test"),
            # Decoded a slice at a time: escapes and UTF-16 pairs that a
            # slice's end would cut, base64 groups across slices.
            ("base64-large", f"'data:application/octet-stream;base64,' + btoa({PATTERN_TEXT}({LARGE}))",
             "large.bin", "large.bin", pattern(LARGE)),
            ("percent-large", "'data:text/plain;charset=utf-8,' + 'a%41\\u00e9'.repeat(700000)",
             "escapes.txt", "escapes.txt", "aA\u00e9".encode() * 700000),
            ("pairs-large", "'data:text/plain;charset=utf-8,' + '\\ud83d\\ude00b'.repeat(1000000)",
             "pairs.txt", "pairs.txt", "\U0001F600b".encode() * 1000000),
        ]
        for toast_count, (anchor, href, download, name, data) in enumerate(cases):
            with self.subTest(anchor=anchor):
                self.make_anchor(anchor, href, download)
                self.click(self.doc, f"#{anchor}")
                self.folder.wait_file(name, data)
                self.assertEqual(self.toasts(2 * toast_count + 2)[2 * toast_count:],
                                 [START, SUCCESS])
        clicks = read(self.doc, "return clicks")
        self.assertEqual([c["prevented"] for c in clicks], [True] * len(cases))
        self.marker_download(2 * len(cases))
        self.assertEqual(self.folder.snapshot()["keep.txt"], (keep, b"the user's keep"))
        self.assert_leaves_no_temporary_file(
            ["keep.txt", "marker.txt"] + [case[3] for case in cases])
        self.assert_page_stayed()
        self.assertEqual(read(self.doc, "return pageErrors"), [])

    def test_data_addresses_decode_as_a_whole_wherever_a_slice_ends(self):
        # Each pattern stands at its own slice end of the page script's
        # decoder (a slice is 1 Mi characters), starting `offset` characters
        # from it; the one that may widen a slice comes last.
        patterns = ["%%41", "a%%", "%41%", "%C3%A9", "%\U0001F600", "%%%41", "\U0001F600"]
        for offset in range(-4, 2):
            with self.subTest(offset=offset):
                pieces = [(slice_end * DATA_SLICE + offset, text)
                          for slice_end, text in enumerate(patterns, start=1)]
                length = (len(patterns) + 1) * DATA_SLICE
                name = f"at{offset + 4}.txt"
                self.make_anchor(f"sliced{offset + 4}", "'data:text/plain;charset=utf-8,' + ("
                                 "(pieces, length) => { let t = '', at = 0; for (const [from, p] of pieces)"
                                 " { t += 'x'.repeat(from - at) + p; at = from + p.length; }"
                                 f" return t + 'x'.repeat(length - at); }})({json.dumps(pieces)}, {length})",
                                 name)
                self.click(self.doc, f"#sliced{offset + 4}")
                self.folder.wait_file(name, percent_decoded(filled_text(pieces, length).encode()))
        self.assertEqual(read(self.doc, "return pageErrors"), [])

    def test_undecodable_data_address_is_left_to_the_web_view(self):
        cases = [  # anchor, address, clicks seen: whether each was cancelled
            ("bad", "'data:text/plain;base64,VGVzdA=@'", [False]),
            # Found out only after some slices: the click was cancelled, and
            # the web view is handed the address by a click of its own.
            ("bad-large", f"'data:text/plain;base64,' + btoa({PATTERN_TEXT}({LARGE})) + '=@'",
             [True, False]),
        ]
        for anchor, href, prevented in cases:
            with self.subTest(anchor=anchor):
                read(self.doc, "clicks.length = 0; return 1")
                self.make_anchor(anchor, href, anchor + ".txt")
                self.click(self.doc, f"#{anchor}")
                # Nothing thrown, no bytes sent.
                e2e.wait_until(lambda: read(self.doc, "return clicks.length") == len(prevented),
                               message="the clicks")
                self.assertEqual([c["prevented"] for c in read(self.doc, "return clicks")], prevented)
                self.assertEqual(read(self.doc, "return pageErrors"), [])
                self.assertEqual([c for c in read(self.doc, "return bridgeCalls")
                                  if c.get("cmd") == "download_file_by_binary"], [])
        # The web view cannot decode them either: nothing is saved.
        self.marker_download(0)
        self.assert_leaves_no_temporary_file(["marker.txt"])

    def test_a_large_blob_is_saved_while_the_page_keeps_running(self):
        size = 24 * 1024 * 1024 + 3
        self.make_anchor("large-blob", f"URL.createObjectURL(new Blob([{PATTERN}({size})]))", "big.bin")
        # A timer every 10 ms: its longest gap is the longest the page stood still.
        read(self.doc, """
            window.ticks = {start: performance.now(), last: performance.now(), longest: 0};
            window.ticker = setInterval(() => {
                const now = performance.now();
                ticks.longest = Math.max(ticks.longest, now - ticks.last);
                ticks.last = now;
            }, 10);
            return 1;""")
        self.click(self.doc, "#large-blob")
        self.folder.wait_file("big.bin", pattern(size))
        self.assertEqual(self.toasts(2), [START, SUCCESS])
        longest, whole = read(self.doc, "clearInterval(ticker); "
                                        "return [ticks.longest, performance.now() - ticks.start]")
        # The goal is the benchmark's to measure. A page frozen for the send
        # stands still for most of the time the download took, however
        # busy the machine; one that runs between pieces never does.
        self.assertLess(longest, whole / 2, f"the page stood still {longest:.0f} ms of {whole:.0f} ms")
        self.assertEqual(read(self.doc, "return clicks[0].prevented"), True)
        self.assert_leaves_no_temporary_file(["big.bin"])
        self.assert_page_stayed()

    def add_frame(self, src, sandbox=None):
        self.doc.eval(f"""
            const frame = document.createElement("iframe");
            frame.src = {json.dumps(src)};
            {"frame.setAttribute('sandbox', " + json.dumps(sandbox) + ");" if sandbox else ""}
            frame.style.cssText = "width:300px;height:120px;border:0";
            document.body.prepend(frame);
        """)

    def test_frame_of_another_origin_downloads_nothing_by_itself(self):
        inode = self.folder.write("notes.odt", b"the user's notes")
        after = len(self.other.reports)
        self.add_frame(self.other.url("/attach/notes"))
        self.add_frame(self.other.url("/auto-frame.html"))
        # A download link that the frame's script clicks.
        self.add_frame(self.other.url("/scripted-frame.html"))
        for frame in ["auto", "scripted"]:
            self.other.wait_report({"kind": "drive-by", "data": frame}, after=after)
        # The marker's click comes after every drive-by was set going, and its
        # file after they were judged: a drive-by let through would have shown
        # its own toasts or left its file by then.
        self.marker_download(0)
        self.assertEqual(self.folder.snapshot()["notes.odt"], (inode, b"the user's notes"))
        self.assert_leaves_no_temporary_file(["notes.odt", "marker.txt"])

    def test_frame_of_another_origin_downloads_what_the_user_clicks(self):
        latest = self.other.latest_document()
        self.add_frame(self.other.url("/frame.html"))
        frame_doc = self.other.wait_document("/frame.html", after=latest)
        left, top = self.doc.eval("""const r = document.querySelector("iframe").getBoundingClientRect();
                                     return [r.left, r.top];""")
        x, y = frame_doc.eval("""const r = document.getElementById("inner").getBoundingClientRect();
                                 return [r.left + r.width / 2, r.top + r.height / 2];""")
        self.window.click(left + x, top + y)
        self.folder.wait_file("clicked.txt", b"clicked in a frame")
        self.assertEqual(self.toasts(2), [START, SUCCESS])
        x, y = read(frame_doc, """const r = document.getElementById("inner-named").getBoundingClientRect();
                                  return [r.left + r.width / 2, r.top + r.height / 2];""")
        self.window.click(left + x, top + y)
        # The response's own file name goes before the link's.
        self.folder.wait_file("clicked-1.txt", b"clicked in a frame")
        self.assertEqual(self.toasts(4)[2:], [START, SUCCESS])

    def test_top_document_downloads_without_a_click(self):
        # The page's own script may have the web view save a blob by itself
        # (an anchor of markup, which the page script leaves alone).
        self.doc.eval("""setTimeout(() => {
            const holder = document.createElement("div");
            const url = URL.createObjectURL(new Blob(["own bytes"]));
            holder.innerHTML = "<a download='own.bin' href='" + url + "'>own</a>";
            document.body.append(holder);
            holder.querySelector("a").click();
        }, 0);""")
        self.folder.wait_file("own.bin", b"own bytes")
        self.assertEqual(self.toasts(2), [START, SUCCESS])

    def test_sandboxed_frame_follows_its_sandbox(self):
        self.add_frame("/attach/sandboxed", sandbox="allow-scripts")
        e2e.wait_until(lambda: self.site.requests_for("/attach/sandboxed"),
                       message="the sandboxed frame's request")
        self.add_frame("/attach/allowed", sandbox="allow-scripts allow-downloads")
        self.folder.wait_file("allowed.txt", b"allowed")
        self.marker_download(2)
        self.assert_leaves_no_temporary_file(["allowed.txt", "marker.txt"])

    def test_target_blank_links_the_listener_cannot_see_open_in_the_main_window(self):
        # Inside a shadow tree the document's listener sees only the host.
        self.doc.eval(f"""
            const root = document.getElementById("shadow-host").attachShadow({{mode: "open"}});
            root.innerHTML = "<a id='shadow-blank' target='_blank' "
                + "href='{self.other.url("/landing.html")}'>shadow blank</a>";""")
        x, y = self.doc.eval("""
            const r = document.getElementById("shadow-host").shadowRoot
                .getElementById("shadow-blank").getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];""")
        latest = self.other.latest_document()
        self.window.click(x, y)
        landing = self.other.wait_document("/landing.html", after=latest)
        type(self).top = landing
        self.assertEqual(len(e2e.Window.search(pid=self.app.pid)), 1)

        # Inside a frame: the main window, not the frame, goes there.
        self.doc = self.open_downloads_page()
        latest_frame = self.site.latest_document()
        self.add_frame("/blank-frame.html")
        frame_doc = self.site.wait_document("/blank-frame.html", after=latest_frame)
        left, top = self.doc.eval("""const r = document.querySelector("iframe").getBoundingClientRect();
                                     return [r.left, r.top];""")
        x, y = frame_doc.eval("""const r = document.getElementById("frame-blank").getBoundingClientRect();
                                 return [r.left + r.width / 2, r.top + r.height / 2];""")
        latest = self.other.latest_document()
        self.window.click(left + x, top + y)
        landing = self.other.wait_document("/landing.html", after=latest)
        type(self).top = landing
        self.assertEqual(landing.eval("return window.top === window"), True)
        self.assertEqual(len(e2e.Window.search(pid=self.app.pid)), 1)

    def test_window_open_opens_no_window(self):
        self.doc.eval('window.open("/files/plain.html", "_blank")')
        self.app.wait_opened(self.site.url("/files/plain.html"))
        self.marker_download(0)
        self.assertEqual(len(e2e.Window.search(pid=self.app.pid)), 1)
        self.assert_page_stayed()

    def test_clicks_without_an_anchor_and_on_svg_anchors_do_not_throw(self):
        self.doc.eval("""
            document.dispatchEvent(new MouseEvent("click", {bubbles: true}));
            document.body.firstChild.dispatchEvent(new MouseEvent("click", {bubbles: true}));""")
        self.click(self.doc, "#svg-link rect")
        # The SVG anchor is taken by its address: a .pdf goes to download_file.
        calls = e2e.wait_until(lambda: [c for c in read(self.doc, "return bridgeCalls")
                                        if c.get("cmd") == "download_file"] or None,
                               message="the SVG anchor's download_file call")
        self.assertEqual(calls[0]["args"]["params"], {
            "url": self.site.url("/files/svg-report.pdf"), "filename": "svg-report.pdf"})
        self.folder.wait_file("svg-report.pdf", b"%PDF-svg")
        self.assertEqual(read(self.doc, "return pageErrors"), [])
        self.assert_page_stayed()


LONG_STEM = "д" * 150


class NamesTest(ProgramTestCase):
    """Downloads that suggest no name, and names too long for the file
    system."""

    @classmethod
    def setUpClass(cls):
        # A site whose root answers with bytes to save.
        cls.root_site = e2e.Site(pages={"/": e2e.Response(b"octets at the root",
                                                            "application/octet-stream")})
        cls.other_sites = [cls.root_site]
        cls.pages["/names.html"] = page(
            f"<a id='octets-at-root' href='{cls.root_site.url('/')}'>root</a>" + cls.links, RECORDER)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.root_site.close()

    links = ("<a id='octets-in-folder' href='/raw/folder/'>folder</a>"
             "<a id='bare' href='/attach/bare'>bare</a>"
             "<a id='bare-in-folder' href='/attach/folder/'>bare folder</a>"
             "<a id='long' href='/attach/long'>long</a>")
    pages = {
        "/raw/folder/": e2e.Response(b"octets in a folder", "application/octet-stream"),
        "/attach/bare": e2e.Response(b"bare attachment", "text/plain",
                                     headers={"Content-Disposition": "attachment"}),
        "/attach/folder/": e2e.Response(b"bare in a folder", "text/plain",
                                        headers={"Content-Disposition": "attachment"}),
        "/attach/long": e2e.Response(
            b"long name", "application/pdf",
            headers={"Content-Disposition": "attachment; filename*=UTF-8''"
                     + urllib.parse.quote(LONG_STEM + ".pdf")}),
    }

    def setUp(self):
        self.folder = Folder(self.app.downloads)
        for path in self.app.downloads.iterdir():
            path.unlink()
        self.doc = self.open_page("/names.html")
        e2e.wait_until(lambda: read(self.doc, "return window.recording === true"),
                       message="the toast recorder")
        self.toasts_seen = 0

    element_centre = WebViewDownloadTest.element_centre

    def saves(self, name, data):
        """The next download is saved as `name` holding `data`, with its two
        toasts."""
        self.folder.wait_file(name, data)
        self.toasts_seen += 2
        toasts = e2e.wait_until(lambda: (lambda t: t if len(t) >= self.toasts_seen else None)(
            read(self.doc, "return toasts")), message=f"the toasts of {name}")
        self.assertEqual(toasts[self.toasts_seen - 2:], [START, SUCCESS])

    def blob_address(self, data):
        return read(self.doc, f"""window.blobAddress = URL.createObjectURL(new Blob(
            [new Uint8Array({list(data)})], {{type: "application/octet-stream"}}));
            return blobAddress;""")

    def test_a_download_without_a_name_is_named_from_its_address(self):
        # A link of the page's markup with an empty download attribute.
        address = self.blob_address(b"empty download attribute")
        read(self.doc, """const holder = document.createElement("div");
            holder.innerHTML = "<a id='nameless' download href='" + blobAddress + "'>nameless</a>";
            document.body.append(holder); return 1;""")
        self.click(self.doc, "#nameless")
        blob_name = address.rsplit("/", 1)[1]
        self.saves(blob_name, b"empty download attribute")
        # What the engine names by the address itself stays as it was.
        for link, name, data in [("#octets-at-root", "download", b"octets at the root"),
                                 ("#octets-in-folder", "folder", b"octets in a folder"),
                                 ("#bare", "bare", b"bare attachment"),
                                 ("#bare-in-folder", "folder-1", b"bare in a folder")]:
            self.click(self.doc, link)
            self.saves(name, data)
        self.assertEqual(sorted(self.folder.snapshot()), sorted(
            [blob_name, "download", "folder", "bare", "folder-1"]))
        self.assertIs(self.site.latest_document(), self.doc)

    def test_the_main_window_sent_to_a_blob_address_saves_it_under_its_id(self):
        address = self.blob_address(b"location set to a blob")
        read(self.doc, "setTimeout(() => { location.href = blobAddress; }, 0); return 1;")
        self.folder.wait_file(address.rsplit("/", 1)[1], b"location set to a blob")
        self.assertEqual(sorted(self.folder.snapshot()), [address.rsplit("/", 1)[1]])
        # The page's own loads stay stopped after this (the driver's too):
        # the program starts afresh for whatever comes next.
        type(self).app.restart()
        type(self).window = type(self).app.window()
        self.site.wait_document(page_site.START_PATH, after=self.doc)

    def test_a_name_too_long_for_the_file_system_is_shortened_keeping_its_extension(self):
        # The names below are cut for a file system of 255-byte names.
        longest = os.pathconf(self.app.downloads, "PC_NAME_MAX")
        if longest != 255:
            self.skipTest(f"the Downloads folder's file system takes names of {longest} bytes")
        self.click(self.doc, "#long")
        shortened = "д" * 120 + ".pdf"
        self.saves(shortened, b"long name")
        self.click(self.doc, "#long")
        self.saves("д" * 120 + "-1.pdf", b"long name")
        self.assertEqual(sorted(self.folder.snapshot()), sorted([shortened, "д" * 120 + "-1.pdf"]))


ITEM_PATH = "/org/ayatana/NotificationItem/app_tovlen_desktop"


class QuitDuringDownloadTest(unittest.TestCase):
    def test_quit_leaves_nothing_in_downloads(self):
        streams = HeldServer(bytes(1 << 20))
        self.addCleanup(streams.close)
        site = e2e.Site(e2e.site_port_from_environment(), pages={
            "/": page(f"<a id='slow' href='{streams.url('slow.bin')}'>slow</a>")})
        self.addCleanup(site.close)
        app = e2e.App(e2e.program_from_environment())
        self.addCleanup(app.__exit__, None, None, None)
        app.start()
        window = app.window()
        doc = site.wait_document()
        x, y = doc.eval("""const r = document.getElementById("slow").getBoundingClientRect();
                           return [r.left + r.width / 2, r.top + r.height / 2];""")
        window.click(x, y)
        # The body is on its way: its temporary file exists.
        e2e.wait_until(lambda: streams.has_started("slow.bin") and any(app.downloads.iterdir()),
                       message="the transfer under way")
        tray = e2e.wait_until(lambda: TrayItem.find(app.pid, ITEM_PATH), message="the tray item")
        tray.click("Quit")
        app.process.wait(20)
        self.assertEqual(app.stop(), 0)
        self.assertEqual(list(app.downloads.iterdir()), [])


if __name__ == "__main__":
    page_site.main()
