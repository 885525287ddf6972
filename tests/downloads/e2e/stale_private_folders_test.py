"""The web view's private download folders that a killed program left in
the Downloads folder are removed by the next start, while a second running
instance (folders of its own, the same Downloads folder) keeps its folder
and its transfer completes. Nothing else is touched: a user's folder of a
similar name, nor what a link inside a stale folder points at."""
import http.server
import os
import signal
import threading
from pathlib import Path

import e2e

BODY = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(1 << 20))
START = """<!doctype html><meta charset="utf-8"><script src="/harness.js"></script>
<p>downloads</p>"""


class HeldServer:
    """/<name>: an attachment of BODY whose second half waits for release()."""

    def __init__(self):
        self.released = threading.Event()
        self.started = set()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", f'attachment; filename="{self.path[1:]}"')
                self.send_header("Content-Length", str(len(BODY)))
                self.end_headers()
                self.wfile.write(BODY[:len(BODY) // 2])
                self.wfile.flush()
                server.started.add(self.path[1:])
                if server.released.wait(120):
                    self.wfile.write(BODY[len(BODY) // 2:])
                self.close_connection = True

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.origin = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.released.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def private_folders(downloads):
    return {p.name for p in downloads.iterdir() if p.name.startswith(".download-")}


def start_download(app, site, held, name, after):
    app.start()
    doc = site.wait_document("/start.html", after=after)
    doc.eval(f"setTimeout(() => {{ location.href = {held.origin + '/' + name!r}; }}, 0); return 1;")
    e2e.wait_until(lambda: name in held.started, message=f"the transfer of {name} under way")
    return doc


def main():
    held = HeldServer()
    with e2e.Site(port=e2e.site_port_from_environment(), pages={"/start.html": START}) as site, \
            e2e.App(e2e.program_from_environment()) as first, \
            e2e.App(e2e.program_from_environment()) as second:
        downloads = first.downloads
        # The second instance saves into the first one's Downloads folder.
        (second.config_home / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
        users = downloads / ".download-Keep01"
        users.mkdir()
        (users / "lock").write_text("the user's own")
        precious = Path(first.root) / "precious"
        precious.mkdir()
        (precious / "kept.txt").write_text("kept")

        doc = start_download(first, site, held, "first.bin", None)
        ours = e2e.wait_until(lambda: private_folders(downloads) - {users.name} or None,
                              message="the first instance's private folder")
        (downloads / next(iter(ours)) / "link").symlink_to(precious)
        doc = start_download(second, site, held, "second.bin", doc)
        seconds = e2e.wait_until(lambda: private_folders(downloads) - {users.name} - ours or None,
                                 message="the second instance's private folder")

        os.killpg(first.pid, signal.SIGKILL)
        first.process.wait(timeout=e2e.DEFAULT_TIMEOUT)
        assert private_folders(downloads) == ours | seconds | {users.name}, private_folders(downloads)

        first.start()
        site.wait_document("/start.html", after=doc)
        e2e.wait_until(lambda: private_folders(downloads) == seconds | {users.name},
                       message=f"only the live and the user's folders (now {private_folders(downloads)})")
        assert (precious / "kept.txt").read_text() == "kept"
        assert (users / "lock").read_text() == "the user's own"

        held.released.set()
        e2e.wait_until(lambda: (downloads / "second.bin").is_file()
                       and (downloads / "second.bin").read_bytes() == BODY,
                       message="the second instance's whole file")
        e2e.wait_until(lambda: sorted(p.name for p in downloads.iterdir())
                       == [users.name, "second.bin"],
                       message=f"nothing more (now {sorted(p.name for p in downloads.iterdir())})")
    held.close()
    print("ok")


if __name__ == "__main__":
    main()
