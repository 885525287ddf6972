#!/usr/bin/env python3
"""The downloads in the real program, from the page's click to the file.

    scripts/with-desktop bench/downloads/download_e2e.py \
        --tovlen build/tovlen-download-bench [--mib 1024] [--runs 3] [--blob-mib 16] \
        [--heap-mib 200]

The program (the variant built from bench/downloads/site) loads a page from
a server on 127.0.0.1:21631. For each run the page clicks a download link to
a large file, and the time from the click to the file under its own name in
the Downloads folder is set against `curl -o` of the same file in the same
run; the program's peak resident memory growth is taken over the download.
Then, for each blob size (--blob-mib, 16 and 64 by default), the page saves
a blob of its own bytes through download_file_by_binary. Measured: the time
the page itself needs to build and post such a message (read the blob, make
the argument, hand it to the bridge, until the bridge's answer; timed in the
page with a command name that is refused, so nothing is saved); the time
from the click to the command's own file, that is to its success toast,
which comes once the file has its name (a copy that the web view may save of
the same blob does not count); the longest gap between the ticks of a page
timer set every 10 ms over the same stretch, which is how long the page
stood still; the longest delay of a tray-menu call over the session bus made
every 50 ms during the whole call, which is how long the window's main loop
stood still (set against the same probe's longest delay while idle); and the
peak resident memory growth of the UI process and of the web process from
the click on. Each step the page is handed has an id, and each figure waits
for the success toast of its own step. --blobs-only leaves out the large
link download. With --heap-mib the page first makes and keeps that many MB
of small objects, as a large web application holds, which every collection
of its heap must walk. Everything lives in a temporary home.
"""
import argparse
import http.server
import json
import os
import queue
import shutil
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from tray_bus import TrayItem  # noqa: E402
sys.path.insert(0, os.path.join(HERE, ".."))
from bench import process_tree  # noqa: E402

TRAY_ITEM_PATH = "/org/ayatana/NotificationItem/app_tovlen_desktop"
HOST, PORT = "127.0.0.1", 21631  # compiled into the variant (site/wrapper.json)
PIECE = 1 << 20


def pattern_piece(size):
    return bytes((i * 131 + 7) & 0xFF for i in range(size))


class Site:
    """The page, the large file, and the steps handed to the page."""

    def __init__(self, large_path):
        self.large_path = large_path
        self.steps = queue.Queue()
        self.clicks = queue.Queue()
        self.toasts = queue.Queue()
        self.built = queue.Queue()
        self.heaped = queue.Queue()
        self.page_ready = threading.Event()
        self.step_ids = iter(range(1, 1 << 30))
        # Called when the page reports a click, before it is answered and
        # the page clicks.
        self.before_click = lambda: None

    def step(self, action, **fields):
        """Hands the page a step; its id."""
        step_id = next(self.step_ids)
        self.steps.put(dict(fields, action=action, id=step_id))
        return step_id

    def toast(self, step_id, timeout):
        """The success toast of the step: (time, the page's longest gap
        between timer ticks from the click on, in seconds)."""
        end = time.monotonic() + timeout
        while True:
            try:
                arrived, step, longest = self.toasts.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                sys.exit(f"no success toast for step {step_id}")
            if step == step_id:
                return arrived, longest

    def handler(self):
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def send_body(self, body, content_type):
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                if self.path == "/":
                    with open(os.path.join(HERE, "site", "index.html"), "rb") as page:
                        self.send_body(page.read(), "text/html; charset=utf-8")
                elif self.path == "/next":
                    site.page_ready.set()
                    self.send_body(json.dumps(site.steps.get()).encode(), "application/json")
                elif self.path == "/large.bin":
                    size = os.path.getsize(site.large_path)
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Length", str(size))
                    self.end_headers()
                    self.wfile.flush()
                    with open(site.large_path, "rb") as large:
                        self.connection.sendfile(large)
                else:
                    self.send_error(404)

            def do_POST(self):
                now = time.monotonic()
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                if self.path == "/toast":
                    toast = json.loads(body)
                    longest = toast["longest"]
                    site.toasts.put((now, toast["step"], None if longest is None else longest / 1000.0))
                elif self.path == "/built":
                    site.built.put(json.loads(body)["ms"] / 1000.0)
                elif self.path == "/heaped":
                    site.heaped.put(now)
                else:
                    site.before_click()
                    site.clicks.put(now)
                self.send_body(b"", "text/plain")

        return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as refs:
        refs.write("5")


def web_process(program_pid):
    """The pid of the program's web process (a descendant of it)."""
    for pid in process_tree(program_pid):
        try:
            with open(f"/proc/{pid}/comm") as comm:
                if comm.read().strip().startswith("WebKitWebProces"):
                    return pid
        except OSError:
            pass
    sys.exit("the program has no web process")


def wait_for_file(path, size, limit=600.0):
    """The moment `path` holds `size` bytes."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            if os.path.getsize(path) == size:
                return time.monotonic()
        except OSError:
            pass
        time.sleep(0.002)
    sys.exit(f"{path} did not arrive whole")


class StallProbe:
    """Calls the tray menu's GetLayout every 50 ms over one session-bus
    connection (stall_probe.c, built here) and keeps each call's delay: a
    call waits as long as the main loop that answers it stands still."""

    def __init__(self, tray, folder):
        probe = os.path.join(folder, "stall_probe")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gio-2.0"], check=True,
                               capture_output=True, text=True).stdout.split()
        subprocess.run(["cc", "-O2", os.path.join(HERE, "stall_probe.c"), "-o", probe, *flags],
                       check=True)
        self.process = subprocess.Popen([probe, tray.bus_name, tray.menu_path],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.delays = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        # The probe's clock is this one's: both are CLOCK_MONOTONIC.
        for line in self.process.stdout:
            start, delay = map(float, line.split())
            with self.lock:
                self.delays.append((start, delay))

    def longest(self, begin, end):
        """The longest delay of a call that was running between `begin` and `end`."""
        with self.lock:
            return max((d for s, d in self.delays if s + d >= begin and s <= end), default=0.0)

    def stop(self):
        self.process.stdin.close()
        self.process.wait()
        self.thread.join()


def find_tray(pid):
    end = time.monotonic() + 30
    while time.monotonic() < end:
        tray = TrayItem.find(pid, TRAY_ITEM_PATH)
        if tray and tray.menu():
            return tray
        time.sleep(0.2)
    sys.exit("the tray item did not appear")


def measure_blob(site, program, downloads, probe, mib):
    size = mib * PIECE
    site.step("build", size=size)
    built = site.built.get(timeout=600)
    time.sleep(2)  # the refused call's traces settle
    web = web_process(program.pid)
    before = {}

    def reset():
        # Once the page has made its blob: what the click costs is measured.
        for pid in (program.pid, web):
            before[pid] = status_kib(pid, "VmRSS")
            reset_peak(pid)

    site.before_click = reset
    name = f"blob-{mib}.bin"
    step = site.step("blob", size=size, name=name)
    clicked = site.clicks.get(timeout=120)
    toasted, page_longest = site.toast(step, timeout=600)
    growth, web_growth = ((status_kib(pid, "VmHWM") - before[pid]) / 1024 for pid in (program.pid, web))
    site.before_click = lambda: None
    stall = probe.longest(clicked, toasted)
    whole = [entry for entry in os.listdir(downloads)
             if os.path.getsize(os.path.join(downloads, entry)) == size]
    if not whole:
        sys.exit(f"no file of {size} bytes in Downloads after the success toast")
    for entry in os.listdir(downloads):
        os.remove(os.path.join(downloads, entry))
    return {"mib": mib, "built": built, "to_file": toasted - clicked, "stall": stall,
            "growth": growth, "page_longest": page_longest, "web_growth": web_growth}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tovlen", required=True)
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--blob-mib", type=int, nargs="+", default=[16, 64])
    parser.add_argument("--blobs-only", action="store_true")
    parser.add_argument("--heap-mib", type=int, default=0)
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="tovlen-download-e2e-")
    program = None
    server = None
    try:
        home = os.path.join(root, "home")
        downloads = os.path.join(home, "Downloads")
        config = os.path.join(root, "config")
        os.makedirs(downloads)
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as dirs:
            dirs.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        large = os.path.join(root, "large.bin")
        piece = pattern_piece(PIECE)
        with open(large, "wb") as out:
            for _ in range(0 if args.blobs_only else args.mib):
                out.write(piece)
        size = args.mib * PIECE

        site = Site(large)
        server = Server((HOST, PORT), site.handler())
        threading.Thread(target=server.serve_forever, daemon=True).start()

        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(root, "data"), XDG_CACHE_HOME=os.path.join(root, "cache"))
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(name, None)
        program = subprocess.Popen([args.tovlen], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        # Start-up is not what is measured: let the page load and settle.
        if not site.page_ready.wait(60):
            sys.exit("the page did not load")
        time.sleep(3)

        if not args.blobs_only:
            link_runs(args, site, program, env, root, downloads, size)

        heap = ""
        if args.heap_mib:
            web = web_process(program.pid)
            before = status_kib(web, "VmRSS")
            # About 80 bytes an object, its name included.
            site.step("heap", count=args.heap_mib * 1000 * 1000 // 80)
            site.heaped.get(timeout=600)
            time.sleep(3)  # the collections that making it set going settle
            heap = f"; the page holds {(status_kib(web, 'VmRSS') - before) / 1024:.0f} MiB of objects"

        probe = StallProbe(find_tray(program.pid), root)
        time.sleep(2)
        idle = probe.longest(time.monotonic() - 2, time.monotonic())
        results = [measure_blob(site, program, downloads, probe, mib) for mib in args.blob_mib]
        probe.stop()
        print(f"\nblobs through download_file_by_binary (tray-menu call every 50 ms; "
              f"its longest delay while idle: {idle * 1000:.0f} ms{heap}):")
        print(f"(load average at the end: {' / '.join(f'{v:.1f}' for v in os.getloadavg())})")
        print("| payload | page reads and sends | click → file (success toast) | ratio (goal ≤ 2) "
              "| page's longest blocked stretch (goal ≤ 100 ms) "
              "| longest main-loop stall (goal ≤ 50 ms) | UI peak growth (goal ≤ 3×) "
              "| web process peak growth (goal ≤ 3×) |")
        print("|---|---|---|---|---|---|---|---|")
        for r in results:
            print(f"| {r['mib']} MiB | {r['built']:.2f} s | {r['to_file']:.2f} s | "
                  f"{r['to_file'] / r['built']:.2f} | {r['page_longest'] * 1000:.0f} ms | "
                  f"{r['stall'] * 1000:.0f} ms | "
                  f"{r['growth']:.0f} MiB ({r['growth'] / r['mib']:.1f}×) | "
                  f"{r['web_growth']:.0f} MiB ({r['web_growth'] / r['mib']:.1f}×) |")
    finally:
        if program:
            program.terminate()
            try:
                program.wait(timeout=10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        if server:
            server.shutdown()
            server.server_close()
        shutil.rmtree(root, ignore_errors=True)


def link_runs(args, site, program, env, root, downloads, size):
    """The large file by download_file against curl -o, run by run."""
    curl_output = os.path.join(root, "curl.bin")
    url = f"http://{HOST}:{PORT}/large.bin"
    subprocess.run(["curl", "-sS", "-o", curl_output, url], check=True, env=env)  # warm the cache
    os.remove(curl_output)

    curl_times, our_times, growths = [], [], []
    saved = os.path.join(downloads, "large.bin")
    for run in range(args.runs):
        start = time.monotonic()
        subprocess.run(["curl", "-sS", "-o", curl_output, url], check=True, env=env)
        curl_times.append(time.monotonic() - start)
        os.remove(curl_output)

        before = status_kib(program.pid, "VmRSS")
        reset_peak(program.pid)
        step = site.step("link")
        clicked = site.clicks.get(timeout=120)
        # The file takes its name only once the whole body is there.
        arrived = wait_for_file(saved, size)
        site.toast(step, timeout=120)
        our_times.append(arrived - clicked)
        growths.append((status_kib(program.pid, "VmHWM") - before) / 1024)
        os.remove(saved)
        print(f"run {run + 1}: curl {curl_times[-1]:.3f} s, download_file {our_times[-1]:.3f} s, "
              f"peak memory growth {growths[-1]:.1f} MiB", flush=True)

    curl_median, our_median = statistics.median(curl_times), statistics.median(our_times)
    print(f"\n{args.mib} MiB, click to file, median of {args.runs} runs:")
    print(f"  curl -o        {curl_median:.3f} s ({args.mib / curl_median:.0f} MiB/s)")
    print(f"  download_file  {our_median:.3f} s ({args.mib / our_median:.0f} MiB/s)")
    print(f"  throughput against curl: {curl_median / our_median:.3f} (goal >= 0.95)")
    print(f"  peak resident memory growth: {max(growths):.1f} MiB at most (goal < 32 MiB)")


if __name__ == "__main__":
    main()
