#!/usr/bin/env python3
"""The test site of the harness on its own, without the program: pages,
requests through the proxy form, reports, and the driver's protocol, run by
node in place of a browser where node exists."""

import http.client
import json
import shutil
import subprocess
import unittest
import urllib.request

import e2e
from held_server import HeldServer

DRIVER_HOST = """
const base = process.argv[1];
global.location = {href: base + "/page.html"};
global.window = global;
const nativeFetch = fetch;
window.fetch = (path, options) => nativeFetch(base + path, options);
global.document = {readyState: "complete", title: "node", addEventListener() {}};
window.addEventListener = () => {};
require(process.argv[2]);
"""


class SiteTest(unittest.TestCase):
    def setUp(self):
        self.site = e2e.Site(pages={"/a.html": "<p>a</p>", "//example.net/b.txt": "b"})
        self.addCleanup(self.site.close)

    def get(self, url, proxied=False):
        handlers = [urllib.request.ProxyHandler(
            {"http": self.site.proxy_url} if proxied else {})]
        with urllib.request.build_opener(*handlers).open(url, timeout=10) as response:
            return response.headers.get("Content-Type"), response.read()

    def test_pages_of_the_site_and_of_proxied_hosts(self):
        self.assertEqual(self.get(self.site.url("/a.html")),
                         ("text/html; charset=utf-8", b"<p>a</p>"))
        self.assertEqual(self.get("http://example.net/b.txt", proxied=True)[1], b"b")
        with self.assertRaises(urllib.error.HTTPError):
            self.get(self.site.url("/b.txt"))
        self.assertEqual([(r.host, r.path, r.proxied) for r in self.site.requests],
                         [("127.0.0.1", "/a.html", False), ("example.net", "/b.txt", True),
                          ("127.0.0.1", "/b.txt", False)])

    def test_reports_are_awaited_with_a_time_out(self):
        request = urllib.request.Request(self.site.url("/report"), method="POST",
                                         data=json.dumps({"kind": "x", "n": 1}).encode())
        urllib.request.urlopen(request, timeout=10).close()
        self.assertEqual(self.site.wait_report({"kind": "x"})["n"], 1)
        with self.assertRaises(e2e.HarnessError):
            self.site.wait_report({"kind": "y"}, timeout=0.2)

    @unittest.skipUnless(shutil.which("node"), "node is not installed")
    def test_driver_evaluates_scripts_and_reports_errors(self):
        node = subprocess.Popen(["node", "-e", DRIVER_HOST, self.site.origin,
                                 str(e2e.SUPPORT_DIR / "harness.js")])
        self.addCleanup(node.wait)
        self.addCleanup(node.kill)
        doc = self.site.wait_document("/page.html")
        self.assertEqual(doc.eval("return 6 * 7"), 42)
        self.assertEqual(doc.eval("await new Promise((r) => setTimeout(r, 10)); return [1, 'a']"),
                         [1, "a"])
        with self.assertRaisesRegex(e2e.HarnessError, "boom"):
            doc.eval("throw new Error('boom')")

    def test_held_server_holds_a_transfer_until_released_and_breaks_another_off(self):
        body = bytes(range(256)) * 4
        with HeldServer(body) as held:
            with urllib.request.urlopen(held.url("cut.bin", broken=True), timeout=10) as cut:
                with self.assertRaises(http.client.IncompleteRead) as broken:
                    cut.read()
            self.assertEqual(broken.exception.partial, body[:512])
            with urllib.request.urlopen(held.url("whole.bin"), timeout=10) as whole:
                self.assertEqual(whole.headers["Content-Disposition"],
                                 'attachment; filename="whole.bin"')
                held.wait_started("whole.bin")
                self.assertEqual(whole.read(512), body[:512])
                held.release()
                self.assertEqual(whole.read(), body[512:])


if __name__ == "__main__":
    unittest.main(verbosity=2)
