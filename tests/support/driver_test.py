#!/usr/bin/env python3
"""The driver in the real program's page: a document whose own navigation
turned into a download stays where it was, and the scripts a test sends it
afterwards answer, each run once. The engine stops the document's fetches
under way when the navigation becomes a download, the driver's long poll
among them, without a word to the page or to the site."""

import unittest

import e2e
from held_server import HeldServer

PAGE = "<script src='/harness.js'></script><p>stays</p>"
BODY = bytes(range(256)) * 256
# Counts its own runs: a script handed twice would show it.
COUNTED = "window.runs = (window.runs || 0) + 1; return [location.pathname, runs];"


class DriverTest(unittest.TestCase):
    def test_scripts_answer_after_the_documents_navigation_became_a_download(self):
        site = e2e.Site(port=e2e.site_port_from_environment(), pages={"/": PAGE})
        self.addCleanup(site.close)
        held = HeldServer(BODY)
        self.addCleanup(held.close)
        with e2e.App(e2e.program_from_environment()) as app:
            app.start()
            doc = site.wait_document("/")
            doc.eval(f"setTimeout(() => {{ location.href = {held.url('held.bin')!r}; }}, 0);"
                     " return 1;")
            held.wait_started("held.bin")
            e2e.wait_until(lambda: any(app.downloads.iterdir()),
                           message="the download under way in the Downloads folder")
            self.assertEqual(doc.eval(COUNTED), ["/", 1])

            held.release()
            saved = app.downloads / "held.bin"
            e2e.wait_until(lambda: saved.is_file() and saved.read_bytes() == BODY,
                           message="the whole file saved")
            self.assertEqual(doc.eval(COUNTED), ["/", 2])

            # A blob address of the page's own, saved at once.
            blob_id = doc.eval("""const address = URL.createObjectURL(new Blob(["blob bytes"]));
                setTimeout(() => { location.href = address; }, 0);
                return address.slice(address.lastIndexOf("/") + 1);""")
            e2e.wait_until(lambda: (app.downloads / blob_id).is_file()
                           and (app.downloads / blob_id).read_bytes() == b"blob bytes",
                           message="the blob saved")
            self.assertEqual(doc.eval(COUNTED), ["/", 3])
            self.assertEqual(doc.eval("return document.querySelector('p').textContent"), "stays")
            self.assertIs(site.latest_document(), doc)


if __name__ == "__main__":
    unittest.main()
