"""The web view's private download folders that a killed program left in
the Downloads folder are removed by the next start, while a second running
instance (folders of its own, the same Downloads folder) keeps its folder
and its transfer completes. Nothing else is touched: a user's folder of a
similar name, nor what a link inside a stale folder points at."""
import os
import signal
from pathlib import Path

import e2e
from held_server import HeldServer

BODY = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(1 << 20))
START = """<!doctype html><meta charset="utf-8"><script src="/harness.js"></script>
<p>downloads</p>"""


def private_folders(downloads):
    return {p.name for p in downloads.iterdir() if p.name.startswith(".download-")}


def start_download(app, site, held, name, after):
    app.start()
    doc = site.wait_document("/start.html", after=after)
    doc.eval(f"setTimeout(() => {{ location.href = {held.url(name)!r}; }}, 0); return 1;")
    held.wait_started(name)
    return doc


def main():
    held = HeldServer(BODY)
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

        held.release()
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
