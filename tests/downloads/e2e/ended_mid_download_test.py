"""A program ended by SIGTERM in the middle of a download leaves nothing in
the Downloads folder: neither a file under the wanted name nor a temporary
one, for both page commands, on file systems with unnamed temporary files
and on those without them.

The disk is stood in for by a preloaded library (first argument, see
stalling_disk.c): every write into the Downloads folder stops answering
after the first 64 KiB, so the download is surely under way when the signal
comes; and unnamed files can be refused, as some file systems do.
"""
import os
import signal
import sys

import e2e

STALLING_DISK = sys.argv[1]
BODY = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(1 << 20))

START = """<!doctype html><meta charset="utf-8"><script src="/harness.js"></script>
<p>downloads</p>"""

# Each starts a command without waiting for it: the write never ends.
CALLS = {
    "download_file": """
        window.__ORVEL__.orvel.invoke("download_file", {params: {
            url: location.origin + "/body.bin", filename: "wanted.bin"}});
        return true;""",
    "download_file_by_binary": """
        const bytes = new Uint8Array(1 << 20);
        for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 9)) & 0xFF;
        window.__ORVEL__.orvel.invoke("download_file_by_binary", {params: {
            filename: "wanted.bin", binary: Array.from(bytes)}});
        return true;""",
}


def run_case(site, command, unnamed_files, after):
    with e2e.App(e2e.program_from_environment()) as app:
        mark = app.root / "stalled"
        env = {
            "LD_PRELOAD": STALLING_DISK,
            "TOVLEN_TEST_STALL_IN": str(app.downloads),
            "TOVLEN_TEST_STALL_MARK": str(mark),
            "TOVLEN_TEST_NO_UNNAMED_FILES": "0" if unnamed_files else "1",
        }
        app.extra_env.update(env)
        app.start()
        doc = site.wait_document("/start.html", after=after)
        doc.eval(CALLS[command])
        e2e.wait_until(mark.exists, timeout=60, message=f"{command}: the write to stall")
        during = sorted(os.listdir(app.downloads))
        if not unnamed_files:
            # The fallback really is in use: a temporary file in a private
            # folder, and nothing under the wanted name yet.
            assert len(during) == 1 and during[0].startswith(".download-") and \
                "download.part" in os.listdir(app.downloads / during[0]), f"{command}: {during}"
        else:
            assert during == [], f"{command}: {during}"

        app.process.send_signal(signal.SIGTERM)
        status = app.process.wait(timeout=e2e.DEFAULT_TIMEOUT)
        assert status == -signal.SIGTERM, f"{command}: ended with {status}: {app.stderr()}"
        left = sorted(os.listdir(app.downloads))
        assert left == [], f"{command} (unnamed files {unnamed_files}): left {left}"
        return doc


def main():
    with e2e.Site(port=e2e.site_port_from_environment(),
                  pages={"/start.html": START, "/body.bin": BODY}) as site:
        last = None
        for command in CALLS:
            for unnamed_files in (True, False):
                print(f"{command}, unnamed files {'on' if unnamed_files else 'off'}", flush=True)
                last = run_case(site, command, unnamed_files, last)
    print("ok")


if __name__ == "__main__":
    main()
