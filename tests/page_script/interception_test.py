#!/usr/bin/env python3
"""Link, download and pop-up interception in the real main window: real
clicks on links of the page's markup and on anchors that page scripts make,
the bridge calls they cause (seen on their way to the shell), and the
addresses that reach the system browser (recorded in place of one)."""

import json

import e2e
import page_site
from page_site import ProgramTestCase, page

# Every bridge call the page makes, and every click as the page's own
# bubbling listener sees it after the program's capture listeners. The page
# then keeps itself from navigating, so that one page serves every case.
RECORDER = """<script>
    window.bridgeCalls = [];
    document.addEventListener("orvel:call", (event) => bridgeCalls.push(harness.decodeBridgeCall(event.detail)));
    window.clicks = [];
    document.addEventListener("click", (event) => {
        const anchor = event.target.closest("a");
        if (!anchor) return;
        const record = {id: anchor.id, prevented: event.defaultPrevented, target: anchor.target,
                        calls: bridgeCalls.splice(0)};
        clicks.push(record);
        // A followed link takes the page away: its record goes to the site.
        if (anchor.dataset.follow) harness.report("click", record);
        else event.preventDefault();
    });
</script>"""

LINKS = """
<a id="blank" data-follow="1" target="_blank" href="{other}/landing.html">blank</a>
<a id="ctrl" href="/docs/page.html">ctrl</a>
<a id="ctrl-dir" href="/docs/">ctrl-dir</a>
<a id="attr" download="saved.bin" href="/files/data">attr</a>
<a id="empty-attr" download="" href="/files/empty.html">empty-attr</a>
<a id="ext" href="/files/Report.PDF">ext</a>
<a id="ext-query" href="/files/report.pdf?dl=1">ext-query</a>
<a id="ext-fragment" href="/files/page.html#notes.txt">ext-fragment</a>
<a id="blob-markup" href="blob:{origin}/1b2c3d">blob-markup</a>
<a id="data-markup" href="data:text/plain;base64,aGk=">data-markup</a>
"""

ALL_BYTES = list(range(256)) + [0, 255, 10, 13]


def downloads(clicked):
    return [(c["cmd"], c["args"]) for c in clicked["calls"] if c.get("call") == "invoke"]


class InterceptionTest(ProgramTestCase):
    @classmethod
    def setUpClass(cls):
        cls.other = e2e.Site()
        cls.other_sites = [cls.other]
        cls.other.add("/landing.html", page("<h1>landing</h1>"))
        port = e2e.site_port_from_environment()
        origin = f"http://127.0.0.1:{port}"
        cls.pages = {
            "/links.html": page(LINKS.format(other=cls.other.origin, origin=origin), RECORDER),
            "/dir/popups.html": page("popups", RECORDER + """<script>
                window.previousOpen = [];
                window.open = function (url, name, specs) {
                    previousOpen.push([url, name, specs]);
                    return "previous result";
                };
            </script>"""),
            "/popup.html": page("<h1>popup</h1>"),
            # The engine's own window.open stays the previous one here.
            "/dir/windows.html": page_site.CLICK_ACTION,
        }
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.other.close()

    def click_link(self, doc, link_id, modifiers=()):
        count = doc.eval("return clicks.length")
        self.click(doc, f"#{link_id}", modifiers=modifiers)
        return e2e.wait_until(lambda: doc.eval(f"return clicks[{count}] || null"),
                              message=f"the click on #{link_id}")

    def test_markup_links(self):
        doc = self.open_page("/links.html")
        origin = self.site.origin

        def download(path, filename):
            return [("download_file", {"params": {"url": origin + path, "filename": filename}})]

        cases = [  # link, modifiers, bridge calls expected; cancelled when there are any
            ("ctrl", ["ctrl"], download("/docs/page.html", "page.html")),
            ("ctrl-dir", ["ctrl"], download("/docs/", "")),
            ("attr", [], download("/files/data", "saved.bin")),
            ("empty-attr", [], []),
            ("ext", [], download("/files/Report.PDF", "Report.PDF")),
            ("ext-query", [], []),
            ("ext-fragment", [], download("/files/page.html#notes.txt", "page.html")),
            ("blob-markup", ["ctrl"], []),
            ("data-markup", ["ctrl"], []),
        ]
        for link, modifiers, expected in cases:
            with self.subTest(link=link, modifiers=modifiers):
                clicked = self.click_link(doc, link, modifiers)
                self.assertEqual(downloads(clicked), expected)
                self.assertEqual(clicked["prevented"], bool(expected))
                self.assertEqual(clicked["target"], "_self")
        self.assertIs(self.current(), doc)
        self.assertEqual(self.app.opened_urls(), [])

    def test_target_blank_opens_in_the_main_window(self):
        doc = self.open_page("/links.html")
        self.click(doc, "#blank")
        clicked = self.site.wait_report({"kind": "click"})["data"]
        self.assertEqual((clicked["prevented"], clicked["target"]), (False, "_self"))
        self.other.wait_document("/landing.html")
        self.assertEqual(len(e2e.Window.search(pid=self.app.pid)), 1)

    def make_anchor(self, doc, anchor_id, href_code, download=None):
        """An anchor that a page script makes after DOMContentLoaded."""
        doc.eval(f"""
            const anchor = document.createElement("a");
            anchor.id = {json.dumps(anchor_id)};
            anchor.textContent = {json.dumps(anchor_id)};
            anchor.href = {href_code};
            {"anchor.download = " + json.dumps(download) + ";" if download is not None else ""}
            anchor.style.cssText = "display:block;margin:8px";
            document.body.appendChild(anchor);
        """)

    def wait_binary_call(self, doc, clicked):
        # A data address is sent during the click, a blob once it has been read.
        return e2e.wait_until(lambda: doc.eval(f"""
            const calls = {json.dumps(clicked["calls"])}.concat(bridgeCalls);
            const call = calls.find((c) => c.cmd === "download_file_by_binary");
            return call ? call.args.params : null;"""), message="download_file_by_binary")

    def test_script_made_blob_and_data_anchors_send_their_bytes(self):
        doc = self.open_page("/links.html")
        blob = f"URL.createObjectURL(new Blob([new Uint8Array({ALL_BYTES})]))"
        cases = [  # anchor, address, download attribute, file name expected
            ("blob-named", blob, "bytes.bin", "bytes.bin"),
            ("blob-unnamed", blob, None, None),
            ("data-named", "'data:application/octet-stream;base64,' + btoa(String.fromCharCode("
                           f"...{ALL_BYTES}))", "data.bin", "data.bin"),
            ("data-unnamed", "'data:text/plain;base64,aGk/Pz8+'", None, None),
        ]
        for anchor, href, name, filename in cases:
            with self.subTest(anchor=anchor):
                doc.eval("bridgeCalls.length = 0;")
                self.make_anchor(doc, anchor, href, name)
                clicked = self.click_link(doc, anchor)
                # The bytes are taken, so the click is cancelled: the web view
                # must not save them again.
                self.assertTrue(clicked["prevented"])
                params = self.wait_binary_call(doc, clicked)
                href_now = doc.eval(f"return document.getElementById({json.dumps(anchor)}).href")
                expected_name = filename if filename else href_now.rsplit("/", 1)[1]
                self.assertEqual(params["filename"], expected_name)
                expected = ALL_BYTES if anchor != "data-unnamed" else list(b"hi???>")
                # A blob's bytes go as the slices it was read in: here one.
                self.assertEqual(params["binary"], [expected] if anchor.startswith("blob") else expected)

    def test_script_made_anchor_to_a_media_source_sends_nothing(self):
        doc = self.open_page("/links.html")
        if not doc.eval("return typeof MediaSource === 'function'"):
            self.skipTest("the web view offers no MediaSource")
        doc.eval("bridgeCalls.length = 0;")
        self.make_anchor(doc, "made-media", "URL.createObjectURL(new MediaSource())", "media.bin")
        self.click_link(doc, "made-media")
        # A blob clicked afterwards is sent after it: had the media source's
        # click sent anything, it would stand before.
        self.make_anchor(doc, "made-control", "URL.createObjectURL(new Blob(['x']))", "control.bin")
        clicked = self.click_link(doc, "made-control")
        self.assertEqual(self.wait_binary_call(doc, clicked)["filename"], "control.bin")

    def test_script_made_anchors_to_files_and_other_hosts_go_to_the_browser(self):
        doc = self.open_page("/links.html")
        origin = self.site.origin
        self.make_anchor(doc, "made-zip", json.dumps(origin + "/files/archive.zip"))
        clicked = self.click_link(doc, "made-zip")
        # Seen by both listeners: a download and the system browser.
        self.assertEqual(downloads(clicked), [("download_file", {"params": {
            "url": origin + "/files/archive.zip", "filename": "archive.zip"}})])
        self.app.wait_opened(origin + "/files/archive.zip")

        self.make_anchor(doc, "made-other", json.dumps(self.other.origin + "/landing.html"))
        clicked = self.click_link(doc, "made-other")
        self.assertTrue(clicked["prevented"])
        self.app.wait_opened(self.other.origin + "/landing.html")

        # A blob address made elsewhere was never recorded, and has no host.
        unrecorded = "blob:" + origin + "/0badc0de-0000-4000-8000-000000000000"
        self.make_anchor(doc, "made-unrecorded", json.dumps(unrecorded))
        clicked = self.click_link(doc, "made-unrecorded")
        # The shell itself opens only http and https addresses: the call is
        # what the page decides.
        self.assertTrue(clicked["prevented"])
        self.assertEqual([(c["call"], c.get("url")) for c in clicked["calls"]],
                         [("open", unrecorded)])

        # Only exactly "a" gets the listener.
        doc.eval("""const anchor = document.createElement("A");
                    anchor.id = "made-capital"; anchor.textContent = "capital";
                    anchor.href = "/files/capital.html";
                    document.body.appendChild(anchor);""")
        clicked = self.click_link(doc, "made-capital")
        self.assertEqual((clicked["prevented"], clicked["calls"]), (False, []))

    def test_window_open(self):
        doc = self.open_page("/dir/popups.html?q=1#top")
        origin = self.site.origin
        # Without a size: the system browser, against the page's path only.
        self.assertEqual(doc.eval('return window.open("rel/target.html?x=1")'),
                         "previous result")
        self.app.wait_opened(origin + "/dir/rel/target.html?x=1")
        doc.eval('window.open("")')
        # The sign-in pop-up is left to the previous window.open alone.
        doc.eval('window.open("/auth.html", "AppleAuthentication", "width=500")')
        self.assertEqual(doc.eval("return previousOpen"), [
            ["rel/target.html?x=1", None, None], ["", None, None],
            ["/auth.html", "AppleAuthentication", "width=500"]])
        self.assertNotIn(origin + "/auth.html", self.app.opened_urls())
        self.assertNotIn(origin + "/dir/popups.html", self.app.opened_urls())
        self.assertIs(self.current(), doc)
        # With a size: the main window goes there.
        doc.eval('setTimeout(() => window.open("/popup.html", "pop", "height=300"), 0);')
        self.site.wait_document("/popup.html", after=doc)
        self.assertNotIn(origin + "/popup.html", self.app.opened_urls())
        self.assertNotIn(origin + "/auth.html", self.app.opened_urls())

    def test_window_open_without_an_address_takes_the_address_given_later(self):
        doc = self.open_page("/dir/windows.html?q=1")
        origin = self.site.origin
        doc.eval("window.unsaved = 'work';")
        seen_before = len(self.app.opened_urls())
        cases = [  # how the window is opened, how it is given its address
            ("window.open(undefined, '_blank')", "w.location = url"),
            ("window.open('', '_blank')", "w.location.href = url"),
            ("window.open('about:blank')", "w.location = url"),
            ("window.open()", "w.location.href = url"),
        ]
        for number, (opening, addressing) in enumerate(cases):
            with self.subTest(opening=opening):
                url = f"{origin}/later/{number}.html"
                self.assertEqual(self.on_click(doc, f"(window.w = {opening}) && [w !== null, w.closed]"),
                                 [True, False])
                doc.eval(f"const url = {json.dumps(url)}; {addressing};")
                self.app.wait_opened(url)
                # The window that took the address goes away.
                e2e.wait_until(lambda: doc.eval("return w.closed"), message="the routed window closed")
        # The page closes one that it never gave an address.
        self.assertTrue(self.on_click(doc, "(window.c = window.open('', 'named')) && !c.closed"))
        doc.eval("c.close();")
        e2e.wait_until(lambda: doc.eval("return c.closed"), message="the closed window closed")
        # A window.open of an address into the name of a hidden window.
        self.on_click(doc, "window.open('', 'named') && 0")
        self.on_click(doc, f"window.open({json.dumps(origin + '/named.html')}, 'named') && 0")
        self.app.wait_opened(origin + "/named.html")
        # An address given at once goes to the system browser as before.
        self.on_click(doc, f"window.open({json.dumps(origin + '/at-once.html')}, '_blank') && 0")
        self.app.wait_opened(origin + "/at-once.html")
        # A sized window without an address leaves the main window alone...
        self.assertTrue(self.on_click(
            doc, "(window.sized = window.open('', 'wiki', 'width=500,height=400')) !== null"))
        sentinel = f"{origin}/sentinel.html"
        self.on_click(doc, f"window.open().location = {json.dumps(sentinel)}")
        self.app.wait_opened(sentinel)
        opened = self.app.opened_urls()[seen_before:]
        for url in [f"{origin}/later/{n}.html" for n in range(len(cases))] + [
                origin + "/named.html", origin + "/at-once.html", sentinel]:
            self.assertEqual(opened.count(url), 1, f"{url} in {opened}")
        self.assertEqual(len(opened), len(cases) + 3, opened)
        self.assertIs(self.current(), doc)
        self.assertEqual(doc.eval("return window.unsaved"), "work")
        # ...and the address it gets later takes the main window there.
        doc.eval("sized.location = '/popup.html';")
        self.site.wait_document("/popup.html", after=doc)
        self.assertNotIn(origin + "/popup.html", self.app.opened_urls())
        self.assertEqual(len(e2e.Window.search(pid=self.app.pid)), 1)


if __name__ == "__main__":
    page_site.main()
