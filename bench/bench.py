#!/usr/bin/env python3
"""Start-up and memory of the program against its peers, on one local site.

    bench.py --tovlen <program> --floor <program> [--runs N] [--downloads FILE]
             [--output results.md]

Runs under a display (scripts/with-desktop). Every program loads the same
page from a server on 127.0.0.1; the page's load event sends a beacon back,
and the time from process start to its arrival is the start-up figure. Each
run starts every program twice, first with a fresh data folder (cold), then
again with the folder the cold start left (warm); the programs take turns
within each run, in an order that rotates from run to run. The summed PSS of
the whole process tree is taken 5 s after the cold start's load event.
"""
import argparse
import http.server
import os
import shutil
import signal
import socketserver
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
# The program's address is compiled in (bench/site/wrapper.json), so the port
# is fixed; every peer loads the same address.
HOST, PORT = "127.0.0.1", 47613
ADDRESS = f"http://{HOST}:{PORT}/"
WIDTH, HEIGHT = 1200, 780
LOAD_TIMEOUT = 30.0
NOTES_HEADING = "## Notes"
SETTLE_SECONDS = 5.0

SITE_FILES = {
    "/": ("index.html", "text/html; charset=utf-8"),
    "/style.css": ("style.css", "text/css"),
    "/app.js": ("app.js", "text/javascript"),
    "/logo.png": (os.path.join(ROOT, "icons", "tovlen-128.png"), "image/png"),
}


class Beacon:
    """The arrival time of the latest load beacon."""

    def __init__(self):
        self._arrived = threading.Event()
        self._time = None

    def reset(self):
        self._arrived.clear()
        self._time = None

    def arrive(self):
        self._time = time.monotonic()
        self._arrived.set()

    def wait(self, timeout):
        return self._time if self._arrived.wait(timeout) else None


def make_handler(beacon):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            entry = SITE_FILES.get(self.path.split("?")[0])
            if entry is None:
                self.send_error(404)
                return
            name, content_type = entry
            with open(os.path.join(HERE, "site", name), "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "max-age=3600")
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            self.rfile.read(length)
            if self.path == "/beacon":
                beacon.arrive()
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def log_message(self, *args):
            pass

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A program ended between two requests of its keep-alive connection.
        pass


def process_tree(root):
    """The pids of `root` and all its descendants that are still alive."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def summed_pss_kib(root):
    total = 0
    for pid in process_tree(root):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def stop_tree(process):
    """Ends the program and everything it started, and reaps the program."""
    tree = process_tree(process.pid)
    for pid in tree:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=3)
    except subprocess.TimeoutExpired:
        pass
    for pid in tree + process_tree(process.pid):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait()
    # Give the children a moment to be reaped by whoever owns them.
    deadline = time.monotonic() + 3
    while time.monotonic() < deadline and any(os.path.exists(f"/proc/{pid}") for pid in tree):
        time.sleep(0.05)


class Program:
    def __init__(self, name, command):
        self.name = name
        self.command = command  # (data folder) -> argv
        self.cold_ms, self.warm_ms, self.pss_mib, self.failures = [], [], [], 0


def private_environment(data):
    """HOME and the XDG folders inside `data`, so that each start sees only
    the state it is meant to (none for a cold start)."""
    env = dict(os.environ)
    env.update(HOME=data, XDG_DATA_HOME=f"{data}/share", XDG_CONFIG_HOME=f"{data}/config",
               XDG_CACHE_HOME=f"{data}/cache", XDG_STATE_HOME=f"{data}/state", LANG="C.UTF-8")
    env["WEBKIT_DISABLE_DMABUF_RENDERER"] = "1"
    for folder in ("share", "config", "cache", "state"):
        os.makedirs(f"{data}/{folder}", exist_ok=True)
    return env


def launch(program, data, beacon, measure_memory):
    """(start-up ms, PSS MiB or None), or None when the page never loaded."""
    env = private_environment(data)
    beacon.reset()
    started = time.monotonic()
    process = subprocess.Popen(program.command(data), env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        loaded = beacon.wait(LOAD_TIMEOUT)
        if loaded is None:
            return None
        pss = None
        if measure_memory:
            time.sleep(SETTLE_SECONDS - (time.monotonic() - loaded))
            pss = summed_pss_kib(process.pid) / 1024
        return (loaded - started) * 1000, pss
    finally:
        stop_tree(process)


def spread(values, unit):
    if not values:
        return "—"
    return (f"{min(values):.0f} / **{statistics.median(values):.0f}** / "
            f"{max(values):.0f} {unit}")


def ratio(ours, theirs, goal=None, higher_is_better=False):
    if not ours or not theirs:
        return "—"
    value = statistics.median(ours) / statistics.median(theirs)
    text = f"{value:.2f}"
    if goal is not None:
        met = value >= goal if higher_is_better else value <= goal
        text += f" (goal {'≥' if higher_is_better else '≤'} {goal}: {'met' if met else 'MISSED'})"
    return text


def table(programs, runs):
    ours, floor, surf, chromium = (programs[name] for name in ("tovlen", "floor", "surf", "chromium"))
    lines = [
        f"| measure ({runs} runs: min / **median** / max) | tovlen | floor (bare window) | surf "
        "| chromium --app | tovlen ÷ floor | tovlen ÷ surf | tovlen ÷ chromium |",
        "|---|---|---|---|---|---|---|---|",
    ]
    rows = (
        ("start-up to load, cold", "cold_ms", "ms", 1.1, 0.75),
        ("start-up to load, warm", "warm_ms", "ms", 1.1, 0.75),
        ("summed PSS 5 s after load", "pss_mib", "MiB", 1.05, 0.6),
    )
    for label, field, unit, floor_goal, chromium_goal in rows:
        values = {p.name: getattr(p, field) for p in programs.values()}
        lines.append(
            f"| {label} | {spread(values['tovlen'], unit)} | {spread(values['floor'], unit)} "
            f"| {spread(values['surf'], unit)} | {spread(values['chromium'], unit)} "
            f"| {ratio(values['tovlen'], values['floor'], floor_goal)} "
            f"| {ratio(values['tovlen'], values['surf'])} "
            f"| {ratio(values['tovlen'], values['chromium'], chromium_goal)} |")
    failures = {p.name: p.failures for p in (ours, floor, surf, chromium) if p.failures}
    if failures:
        lines.append("")
        lines.append("Starts whose page never loaded (left out of the figures): " +
                     ", ".join(f"{name} {count}" for name, count in failures.items()))
    return "\n".join(lines)


def versions():
    def run(argv):
        try:
            out = subprocess.run(argv, capture_output=True, text=True, timeout=20)
            # The first line, up to any licence note after a comma.
            return (out.stdout or out.stderr).strip().splitlines()[0].split(",")[0]
        except (OSError, IndexError, subprocess.TimeoutExpired):
            return "unknown"
    return {
        "WebKitGTK": run(["pkg-config", "--modversion", "webkit2gtk-4.1"]),
        "surf": run(["surf", "-v"]),
        "chromium": run(["chromium", "--version"]),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tovlen", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--downloads", help="the download benchmark's summary, to append")
    parser.add_argument("--output", default=os.path.join(HERE, "results.md"))
    args = parser.parse_args()
    if args.runs < 7:
        parser.error("at least 7 runs make a median worth reporting")

    chromium_flags = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                      "--disable-background-networking", "--disable-component-update",
                      "--disable-sync", f"--window-size={WIDTH},{HEIGHT}"]
    programs = {p.name: p for p in (
        Program("tovlen", lambda data: [args.tovlen]),
        Program("floor", lambda data: [args.floor, ADDRESS, str(WIDTH), str(HEIGHT)]),
        Program("surf", lambda data: ["surf", ADDRESS]),
        Program("chromium", lambda data: ["chromium", *chromium_flags,
                                          f"--user-data-dir={data}/chromium", f"--app={ADDRESS}"]),
    )}

    beacon = Beacon()
    server = Server((HOST, PORT), make_handler(beacon))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    scratch = tempfile.mkdtemp(prefix="tovlen-bench-")
    try:
        # One start of each first, unrecorded, so that no program pays for
        # reading its files from disk while the others find them cached.
        for program in programs.values():
            launch(program, os.path.join(scratch, f"warmup-{program.name}"), beacon, False)
        order = list(programs.values())
        for run in range(args.runs):
            rotated = order[run % len(order):] + order[:run % len(order)]
            for program in rotated:
                data = os.path.join(scratch, f"{program.name}-{run}")
                cold = launch(program, data, beacon, True)
                warm = launch(program, data, beacon, False) if cold else None
                if cold is None or warm is None:
                    program.failures += 1
                    continue
                program.cold_ms.append(cold[0])
                program.pss_mib.append(cold[1])
                program.warm_ms.append(warm[0])
                shutil.rmtree(data, ignore_errors=True)
            print(f"run {run + 1}/{args.runs} done", file=sys.stderr)
    finally:
        server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)

    result = table(programs, args.runs)
    print(result)
    info = versions()
    report = [
        "# Benchmark results",
        "",
        f"Machine: {os.cpu_count()} cores; Xvfb with WEBKIT_DISABLE_DMABUF_RENDERER=1; "
        f"WebKitGTK {info['WebKitGTK']}; {info['surf']}; {info['chromium']}.",
        f"Generated by `bench/run` on {time.strftime('%Y-%m-%d')}; the page is bench/site/ served "
        "from 127.0.0.1; programs interleaved run by run.",
        "",
        result,
    ]
    if args.downloads and os.path.isfile(args.downloads):
        with open(args.downloads, encoding="utf-8") as f:
            summary = f.read().strip()
        report += ["", "## Downloads (bench/downloads/download_e2e.py, same machine)", "",
                   "```", summary, "```"]
    # The hand-written notes on where time and memory go outlive each run.
    notes = ""
    if os.path.isfile(args.output):
        with open(args.output, encoding="utf-8") as f:
            previous = f.read()
        if NOTES_HEADING in previous:
            notes = previous[previous.index(NOTES_HEADING):].strip()
    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(report + ([""] + [notes] if notes else [])) + "\n")
    incomplete = [p.name for p in programs.values() if len(p.cold_ms) < args.runs]
    if incomplete:
        print(f"incomplete figures for: {', '.join(incomplete)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
