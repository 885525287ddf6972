"""Downloads folders that are no local disk, each a mount of our own
pass-through FUSE file system (first argument, see passthrough_fs.c) over
the program's Downloads folder:

- one with 143-byte names and no unnamed temporary files, as an encrypted
  home folder has: both page commands save names that fit there, and what a
  killed run left of its transfer is gone after the next start, while a
  user's look-alikes stay;
- one with the file system's defaults, where a file deleted while open is
  kept under a hidden name: a finished web-view download, a killed one, one
  ended by SIGTERM and one whose folder could not be emptied at its end
  leave no private folder behind after the next start.

A killed run is caught mid-transfer with the stalling disk (second argument,
see stalling_disk.c): every write into the Downloads folder stops answering
after its first 64 KiB. Skips (exit 77) when FUSE cannot be mounted here.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import e2e
from held_server import HeldServer

PASSTHROUGH_FS = sys.argv[1]
STALLING_DISK = sys.argv[2]
SKIPPED = 77

BODY = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(1 << 20))
START = """<!doctype html><meta charset="utf-8"><script src="/harness.js"></script>
<p>downloads</p>"""
NAME_LIMIT = 143
# The file that marks a private folder as the program's.
MARK = "orvel-download.lock"
# 132 bytes: too long for the part file's former name on such a disk.
LONG_NAMES = {"download_file": "f" * 128 + ".bin", "download_file_by_binary": "b" * 128 + ".bin"}

CALLS = {
    "download_file": """
        const call = window.__ORVEL__.orvel.invoke("download_file", {params: {
            url: location.origin + "/body.bin", filename: NAME}});""",
    "download_file_by_binary": """
        const bytes = new Uint8Array(1 << 20);
        for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 9)) & 0xFF;
        const call = window.__ORVEL__.orvel.invoke("download_file_by_binary", {params: {
            filename: NAME, binary: bytes}});""",
}


class Mount:
    """The pass-through file system over the Downloads folder of `app`, its
    files in `source`; at the end the program is stopped and the file system
    unmounted, whatever happened."""

    def __init__(self, app, source, *options):
        source.mkdir()
        self.app = app
        self.point = point = app.downloads
        self.process = subprocess.Popen([PASSTHROUGH_FS, str(source), str(point), *options],
                                        stderr=subprocess.PIPE)
        e2e.wait_until(lambda: os.path.ismount(point) or self.process.poll() is not None,
                       message=f"the mount on {point}")
        if not os.path.ismount(point):
            raise e2e.HarnessError(f"the file system did not mount: {self.process.stderr.read()!r}")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.app.stop()
        if subprocess.run(["fusermount3", "-u", str(self.point)], check=False).returncode != 0:
            # Still busy (a process that outlived the program): detached all the same.
            subprocess.run(["fusermount3", "-u", "-z", str(self.point)], check=False)
        try:
            self.process.wait(timeout=e2e.DEFAULT_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def why_fuse_is_unusable():
    if not os.path.exists("/dev/fuse"):
        return "there is no /dev/fuse"
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse is not open to this user"
    if not shutil.which("fusermount3"):
        return "fusermount3 is not installed"
    # Mounting may still be refused (a container without the right to mount).
    scratch = Path(tempfile.mkdtemp(prefix="fuse-probe-"))
    try:
        (scratch / "point").mkdir()
        probe = subprocess.Popen([PASSTHROUGH_FS, str(scratch), str(scratch / "point")],
                                 stderr=subprocess.PIPE)
        e2e.wait_until(lambda: os.path.ismount(scratch / "point") or probe.poll() is not None,
                       message="the probe mount")
        if probe.poll() is not None:
            return f"a mount was refused: {probe.stderr.read().decode(errors='replace').strip()}"
        subprocess.run(["fusermount3", "-u", str(scratch / "point")], check=False)
        probe.wait(timeout=e2e.DEFAULT_TIMEOUT)
        return None
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def names(folder):
    return sorted(os.listdir(folder))


def private_folders(folder):
    return [name for name in names(folder) if name.startswith(".download-")]


def killed_mid_transfer(app, site, doc, start_transfer):
    """Starts the program on the stalling disk, sets a transfer going with
    `start_transfer(doc)`, and kills the program once the transfer's write
    has stalled. Gives the new run's document."""
    mark = app.root / "stalled"
    app.extra_env.update({
        "LD_PRELOAD": STALLING_DISK,
        "TOVLEN_TEST_STALL_IN": str(app.downloads),
        "TOVLEN_TEST_STALL_MARK": str(mark),
    })
    app.start()
    doc = site.wait_document("/start.html", after=doc)
    start_transfer(doc)
    e2e.wait_until(mark.exists, timeout=60, message="the write to stall")
    os.killpg(app.pid, signal.SIGKILL)
    app.process.wait(timeout=e2e.DEFAULT_TIMEOUT)
    app.stop()
    for key in ("LD_PRELOAD", "TOVLEN_TEST_STALL_IN", "TOVLEN_TEST_STALL_MARK"):
        del app.extra_env[key]
    return doc


def short_names_disk(site, doc):
    with e2e.App(e2e.program_from_environment()) as app, \
            Mount(app, app.root / "disk", f"--name-max={NAME_LIMIT}"):
        assert os.pathconf(app.downloads, "PC_NAME_MAX") == NAME_LIMIT
        # A user's own files of the names that the program uses or used.
        users = [".download-Keep01", ".wanted.bin.0123456789abcdef.part"]
        (app.downloads / users[0]).mkdir()
        (app.downloads / users[1]).write_bytes(b"the user's")

        app.start()
        doc = site.wait_document("/start.html", after=doc)
        for command, name in LONG_NAMES.items():
            outcome = doc.eval(f"const NAME = {name!r};" + CALLS[command] +
                               " try { await call; return 'saved'; } catch (e) { return String(e); }",
                               timeout=60)
            assert outcome == "saved", f"{command}: {outcome}"
            assert (app.downloads / name).read_bytes() == BODY, command
        assert names(app.downloads) == sorted(users + list(LONG_NAMES.values())), names(app.downloads)
        app.stop()

        doc = killed_mid_transfer(app, site, doc, lambda d: d.eval(
            "const NAME = 'killed.bin';" + CALLS["download_file"] + " return true;"))
        left = set(names(app.downloads)) - set(users) - set(LONG_NAMES.values())
        assert left, "the killed run's transfer left nothing to sweep"
        app.start()
        doc = site.wait_document("/start.html", after=doc)
        e2e.wait_until(lambda: names(app.downloads) == sorted(users + list(LONG_NAMES.values())),
                       message=f"only the saved and the user's files (now {names(app.downloads)})")
        assert (app.downloads / users[1]).read_bytes() == b"the user's"
        app.stop()
    return doc


def hidden_files_disk(site, doc):
    def web_view_download(d, name):
        d.eval(f"setTimeout(() => {{ location.href = '/attach/{name}'; }}, 0); return 1;")

    with e2e.App(e2e.program_from_environment()) as app, Mount(app, app.root / "disk"):
        app.start()
        doc = site.wait_document("/start.html", after=doc)
        web_view_download(doc, "web.bin")
        e2e.wait_until(lambda: names(app.downloads) == ["web.bin"],
                       message=f"the finished download alone (now {names(app.downloads)})")
        assert (app.downloads / "web.bin").read_bytes() == BODY
        app.stop()

        doc = killed_mid_transfer(app, site, doc, lambda d: web_view_download(d, "killed.bin"))
        assert private_folders(app.downloads), names(app.downloads)
        app.start()
        doc = site.wait_document("/start.html", after=doc)
        e2e.wait_until(lambda: names(app.downloads) == ["web.bin"],
                       message=f"no private folder (now {names(app.downloads)})")

        # A file in the private folder that another process holds open when
        # the download ends: the file system keeps it under a hidden name,
        # so the folder cannot go yet; it keeps its mark for the next start.
        with HeldServer(BODY) as held:
            doc.eval(f"setTimeout(() => {{ location.href = {held.url('held.bin')!r}; }}, 0); return 1;")
            held.wait_started("held.bin")
            folder = app.downloads / e2e.wait_until(lambda: (private_folders(app.downloads) or [None])[0],
                                                    message="the held download's private folder")
            with open(folder / "held-open", "wb"):
                held.release()
                e2e.wait_until(lambda: (app.downloads / "held.bin").is_file()
                               and not (folder / "held-open").exists(),
                               message=f"the download ended (now {names(app.downloads)})")
                assert MARK in names(folder), names(folder)
        app.stop()
        app.start()
        doc = site.wait_document("/start.html", after=doc)
        e2e.wait_until(lambda: names(app.downloads) == ["held.bin", "web.bin"],
                       message=f"no private folder (now {names(app.downloads)})")
        assert (app.downloads / "held.bin").read_bytes() == BODY

        # SIGTERM in the middle of a download, while the engine holds its
        # body open: nothing is left after the next start either.
        with HeldServer(BODY) as held:
            doc.eval(f"setTimeout(() => {{ location.href = {held.url('ended.bin')!r}; }}, 0); return 1;")
            held.wait_started("ended.bin")
            e2e.wait_until(lambda: private_folders(app.downloads), message="the private folder")
            app.process.send_signal(signal.SIGTERM)
            app.process.wait(timeout=e2e.DEFAULT_TIMEOUT)
            app.stop()
        app.start()
        site.wait_document("/start.html", after=doc)
        e2e.wait_until(lambda: names(app.downloads) == ["held.bin", "web.bin"],
                       message=f"no private folder after SIGTERM (now {names(app.downloads)})")
        app.stop()
    return doc


def main():
    reason = why_fuse_is_unusable()
    if reason:
        print(f"skipped: FUSE is not available ({reason})")
        sys.exit(SKIPPED)
    pages = {
        "/start.html": START,
        "/body.bin": e2e.Response(BODY, "application/octet-stream"),
    }
    for name in ("web.bin", "killed.bin"):
        pages[f"/attach/{name}"] = e2e.Response(
            BODY, "application/octet-stream",
            headers={"Content-Disposition": f'attachment; filename="{name}"'})
    with e2e.Site(port=e2e.site_port_from_environment(), pages=pages) as site:
        print("143-byte names, no unnamed files", flush=True)
        doc = short_names_disk(site, None)
        print("hidden files of deleted open files", flush=True)
        hidden_files_disk(site, doc)
    print("ok")


if __name__ == "__main__":
    main()
