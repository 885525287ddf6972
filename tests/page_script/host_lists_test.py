#!/usr/bin/env python3
"""Pages of the two listed hosts, example.org (every link to the system
browser) and example.net (no link ever a download). The test site serves
them as the web view's HTTP proxy, inside a network namespace with loopback
only, so that no request can leave the machine."""

import e2e
import page_site
from page_site import ProgramTestCase, page

RECORDER = """<script>
    window.bridgeCalls = [];
    document.addEventListener("orvel:call", (event) => bridgeCalls.push(harness.decodeBridgeCall(event.detail)));
    document.addEventListener("click", (event) => {
        harness.report("click", {prevented: event.defaultPrevented, calls: bridgeCalls.splice(0)});
    });
</script>"""

LINKS = "<a id='same' href='/next.html'>same</a> <a id='zip' href='/files/archive.zip'>zip</a>"


class HostListsTest(ProgramTestCase):
    proxied = True
    pages = {
        "//example.org/links.html": page(LINKS, RECORDER),
        "//example.net/links.html": page(LINKS, RECORDER),
        "//example.net/next.html": page("next"),
        "//example.net/files/archive.zip": page("not really a zip"),
    }

    def test_every_link_on_the_target_host_goes_to_the_system_browser(self):
        doc = self.open_page("http://example.org/links.html")
        count = len(self.site.reports)
        self.click(doc, "#same")
        clicked = self.site.wait_report({"kind": "click"}, after=count)["data"]
        self.assertTrue(clicked["prevented"])
        self.assertEqual([(c["call"], c.get("url")) for c in clicked["calls"]],
                         [("open", "http://example.org/next.html")])
        self.app.wait_opened("http://example.org/next.html")
        self.assertIs(self.current(), doc)

    def test_no_download_on_the_download_host(self):
        for link, modifiers, followed in (("same", ["ctrl"], "/next.html"),
                                          ("zip", [], "/files/archive.zip")):
            with self.subTest(link=link):
                doc = self.open_page("http://example.net/links.html")
                count = len(self.site.reports)
                self.click(doc, f"#{link}", modifiers=modifiers)
                clicked = self.site.wait_report({"kind": "click"}, after=count)["data"]
                self.assertEqual((clicked["prevented"], clicked["calls"]), (False, []))
                if link == "same":
                    self.site.wait_document("http://example.net" + followed, after=doc)
                else:
                    e2e.wait_until(lambda: self.site.requests_for(followed, host="example.net"),
                                   message="the link followed in the web view")


if __name__ == "__main__":
    page_site.main(private_network=True)
