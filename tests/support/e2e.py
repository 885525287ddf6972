"""End-to-end harness: the real program in its real window on a virtual
desktop, showing pages of a test site on 127.0.0.1.

Standard library only. The pieces, each usable alone:

- Site: a threaded HTTP server on 127.0.0.1 that serves pages from a dict or
  a folder, takes reports (POST /report with JSON), and serves the driver
  /harness.js. A test page that includes the driver announces itself as a
  Document, in which the test can evaluate JavaScript.
- App: the program started with private HOME and XDG folders, a Downloads
  folder, and a recorder in place of the system browser; stopped with
  everything it started.
- Window: the program's X window found by pid or name, real key presses and
  clicks through xdotool, its geometry, and screenshots.
- enter_private_network(): runs the test in a network namespace of its own
  with loopback only, so that pages of outside host names (served by the
  Site acting as the web view's HTTP proxy) cannot reach anything else.

Every wait has a time-out and polls its condition; there are no fixed sleeps.
See README.md beside this file.
"""

import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid
from collections import deque
from dataclasses import dataclass, field
from pathlib import Path

SUPPORT_DIR = Path(__file__).resolve().parent
DEFAULT_TIMEOUT = 20.0


class HarnessError(AssertionError):
    """A wait that timed out or a page script that failed: a test failure."""


def wait_until(condition, timeout=DEFAULT_TIMEOUT, interval=0.05, message="condition"):
    """Polls condition() until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:.1f} s waiting for {message}")
        time.sleep(interval)


# --------------------------------------------------------------------------
# The test site


@dataclass
class Response:
    body: bytes | str = b""
    content_type: str | None = None
    status: int = 200
    headers: dict = field(default_factory=dict)


@dataclass
class Request:
    method: str
    host: str  # host name as the client asked for it ("127.0.0.1", "example.net")
    path: str  # path and query
    headers: dict
    body: bytes
    proxied: bool  # asked for through the proxy (absolute address)


class Document:
    """One loaded document that runs the driver. Scripts given to eval() are
    the body of an async function: `return` gives the result (anything JSON
    can carry), `await` works, a throw becomes a HarnessError."""

    def __init__(self, site, doc_id, href, title):
        self.site = site
        self.id = doc_id
        self.href = href
        self.title = title
        self.announced_at = time.monotonic()
        # Kept under the site's lock: scripts not yet handed out, the one
        # handed to a poll and not yet taken, and the number of polls.
        self._waiting = deque()
        self._handed = None
        self._polls = 0

    def __repr__(self):
        return f"<Document {self.href}>"

    def eval(self, code, timeout=DEFAULT_TIMEOUT):
        job_id = uuid.uuid4().hex
        waiter = self.site._expect_result(job_id)
        self.site._queue_job(self, {"id": job_id, "code": code})
        if not waiter.wait(timeout):
            raise HarnessError(f"no answer from {self.href} within {timeout} s to:\n{code}")
        reply = self.site._take_result(job_id)
        if not reply.get("ok"):
            raise HarnessError(f"page script failed in {self.href}: {reply.get('error')}\n{code}")
        return reply.get("value")


class Site:
    """The test web site. Pages are keyed by path ("/index.html"); a page of
    another host, reached only through the proxy, by "//host/path". A value is
    a text, bytes, a Response or a callable taking the Request and returning
    one of those. With folder=, files under it are served for the site's own
    host as well. Paths under /__harness/, /harness.js and /report belong to
    the harness on every host."""

    def __init__(self, port=0, pages=None, folder=None):
        self.pages = dict(pages or {})
        self.folder = Path(folder) if folder else None
        self.requests = []
        self.reports = []
        self.documents = []
        self._lock = threading.Condition()
        self._results = {}
        self._server = _QuietServer(("127.0.0.1", port), _make_handler(self))
        self._server.daemon_threads = True
        self.port = self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.port}"

    @property
    def proxy_url(self):
        """For http_proxy: the site answers absolute addresses of any host."""
        return self.origin

    def url(self, path="/", host=None):
        return f"http://{host}{path}" if host else self.origin + path

    def add(self, path, body, content_type=None, host=None):
        key = f"//{host}{path}" if host else path
        self.pages[key] = body if isinstance(body, Response) or callable(body) else Response(
            body, content_type)

    # -- reports

    def wait_report(self, match=None, timeout=DEFAULT_TIMEOUT, after=0):
        """The first report (from index `after` on) for which match(report)
        is true, or whose items include match's when match is a dict."""
        predicate = _matcher(match)
        with self._lock:
            found = self._lock.wait_for(
                lambda: next((r for r in self.reports[after:] if predicate(r)), None), timeout)
        if not found:
            raise HarnessError(f"no report matching {match!r} within {timeout} s; "
                               f"reports: {self.reports[after:]!r}")
        return found

    def reports_matching(self, match=None):
        predicate = _matcher(match)
        with self._lock:
            return [r for r in self.reports if predicate(r)]

    # -- documents

    def wait_document(self, match=None, timeout=DEFAULT_TIMEOUT, after=None):
        """The first document announced (after document `after`, if given)
        whose href matches: a callable on the href, a text that the href ends
        with, or None for any."""
        if isinstance(match, str):
            suffix = match
            match = lambda href: href.endswith(suffix)
        start = 0 if after is None else self.documents.index(after) + 1
        with self._lock:
            found = self._lock.wait_for(
                lambda: next((d for d in self.documents[start:]
                              if match is None or match(d.href)), None), timeout)
        if not found:
            raise HarnessError(f"no document matching {match!r} within {timeout} s; "
                               f"seen: {self.documents!r}")
        return found

    def latest_document(self):
        with self._lock:
            return self.documents[-1] if self.documents else None

    def requests_for(self, path, host=None):
        with self._lock:
            return [r for r in self.requests
                    if r.path.split("?")[0] == path and (host is None or r.host == host)]

    # -- internals

    def _record(self, request):
        with self._lock:
            self.requests.append(request)

    def _add_report(self, report):
        with self._lock:
            self.reports.append(report)
            self._lock.notify_all()

    def _announce(self, doc):
        with self._lock:
            self.documents.append(doc)
            self._lock.notify_all()

    def _find_document(self, doc_id):
        with self._lock:
            return next((d for d in self.documents if d.id == doc_id), None)

    def _queue_job(self, doc, job):
        with self._lock:
            doc._waiting.append(job)
            self._lock.notify_all()

    def _next_job(self, doc, taken, timeout):
        """The script for this poll of `doc`, or None when there is none
        within `timeout`. `taken` is the id of the last script the page
        received. A navigation that turns into a download stops the
        document's fetches under way without a word to either end: the page
        gives such a poll up and polls anew, while the server may still hold
        it or may have answered it into the void. So a script is handed only
        to the document's newest poll, and one handed out that the page says
        it never received is handed again."""
        with self._lock:
            doc._polls += 1
            poll = doc._polls
            if doc._handed is not None and doc._handed["id"] == taken:
                doc._handed = None
            if doc._handed is None:
                self._lock.wait_for(lambda: doc._waiting or doc._polls != poll, timeout)
                if doc._polls != poll or not doc._waiting:
                    return None
                doc._handed = doc._waiting.popleft()
            return doc._handed

    def _expect_result(self, job_id):
        event = threading.Event()
        with self._lock:
            self._results[job_id] = [event, None]
        return event

    def _put_result(self, reply):
        with self._lock:
            entry = self._results.get(reply.get("id"))
            # A page that lost sight of its post sends it again: the first counts.
            if entry and entry[1] is None:
                entry[1] = reply
                entry[0].set()

    def _take_result(self, job_id):
        with self._lock:
            return self._results.pop(job_id)[1]

    def _page_for(self, request):
        own = request.host in ("127.0.0.1", "localhost") and not request.proxied
        path = urllib.parse.unquote(request.path.split("?")[0])
        key = path if own else f"//{request.host}{path}"
        page = self.pages.get(key)
        if page is None and own and self.folder:
            file = (self.folder / path.lstrip("/")).resolve()
            if file.is_file() and self.folder.resolve() in file.parents:
                page = Response(file.read_bytes(), _content_type(file.name))
        if callable(page):
            page = page(request)
        if page is None:
            return Response("not found", "text/plain", 404)
        if not isinstance(page, Response):
            page = Response(page)
        if page.content_type is None:
            page.content_type = _content_type(path)
        return page


class _QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A document that goes away drops its long poll: nothing to report.
        if not isinstance(sys.exc_info()[1], (ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


def _matcher(match):
    if match is None:
        return lambda report: True
    if isinstance(match, dict):
        return lambda report: all(report.get(k) == v for k, v in match.items())
    return match


def _content_type(name):
    if name.endswith("/") or name.endswith(".html") or "." not in name.rsplit("/", 1)[-1]:
        return "text/html; charset=utf-8"
    import mimetypes
    kind = mimetypes.guess_type(name)[0] or "application/octet-stream"
    return kind + ("; charset=utf-8" if kind.startswith("text/") or kind.endswith("javascript") else "")


# The longest the site holds a poll; the driver asks for less.
POLL_SECONDS = 10


def _make_handler(site):
    driver = (SUPPORT_DIR / "harness.js").read_bytes()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def _request(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            target = self.path
            proxied = target.startswith("http://")
            if proxied:
                parts = urllib.parse.urlsplit(target)
                host = parts.hostname or ""
                target = (parts.path or "/") + (f"?{parts.query}" if parts.query else "")
            else:
                host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
            return Request(self.command, host, target, dict(self.headers), body, proxied)

        def _send(self, status, body=b"", content_type="text/plain", headers=None):
            if isinstance(body, str):
                body = body.encode()
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def _json(self, request):
            try:
                return json.loads(request.body or b"null")
            except ValueError:
                return None

        def _handle(self):
            request = self._request()
            path = request.path.split("?")[0]
            if path == "/harness.js":
                return self._send(200, driver, "text/javascript; charset=utf-8")
            if path == "/report" and request.method == "POST":
                report = self._json(request)
                if not isinstance(report, dict):
                    report = {"value": report}
                report.setdefault("_host", request.host)
                site._add_report(report)
                return self._send(204)
            if path == "/__harness/hello" and request.method == "POST":
                hello = self._json(request) or {}
                site._announce(Document(site, hello.get("doc"), hello.get("href", ""),
                                        hello.get("title", "")))
                return self._send(204)
            if path == "/__harness/poll":
                query = urllib.parse.parse_qs(request.path.partition("?")[2])
                doc = site._find_document(query.get("doc", [""])[0])
                if doc is None:
                    return self._send(404)
                wait = min(float(query.get("wait", [POLL_SECONDS])[0]), POLL_SECONDS)
                job = site._next_job(doc, query.get("taken", [""])[0], wait)
                if job is None:
                    return self._send(204)
                return self._send(200, json.dumps(job), "application/json")
            if path == "/__harness/result" and request.method == "POST":
                site._put_result(self._json(request) or {})
                return self._send(204)
            site._record(request)
            page = site._page_for(request)
            body = page.body.encode() if isinstance(page.body, str) else page.body
            return self._send(page.status, body, page.content_type, page.headers)

        do_GET = do_POST = do_HEAD = _handle

    return Handler


# --------------------------------------------------------------------------
# The program


class App:
    """The program under test, with folders of its own under `root` (a new
    temporary folder unless given): HOME, XDG_DATA_HOME, XDG_CONFIG_HOME,
    XDG_CACHE_HOME, XDG_RUNTIME_DIR (mode 0700) and HOME/Downloads as the
    download folder (user-dirs.dirs). Addresses that the program hands to the
    system browser are recorded (opened_urls) instead of opened.

    proxy: a Site that also answers for outside host names; only inside
    enter_private_network(), so that nothing can leave the machine.
    """

    def __init__(self, program, root=None, env=None, proxy=None):
        self.program = str(program)
        self._own_root = root is None
        self.root = Path(root or tempfile.mkdtemp(prefix="tovlen-e2e-"))
        self.home = self.root / "home"
        self.data_home = self.root / "data"
        self.config_home = self.root / "config"
        self.cache_home = self.root / "cache"
        self.runtime_dir = self.root / "runtime"
        self.downloads = self.home / "Downloads"
        self.opened_log = self.root / "opened.txt"
        self.bin_dir = self.root / "bin"
        for folder in (self.home, self.data_home, self.config_home, self.cache_home,
                       self.downloads, self.bin_dir):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        (self.config_home / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self._write_open_recorder()
        self.extra_env = dict(env or {})
        if proxy is not None:
            if not in_private_network():
                raise HarnessError("an outside host name may only be proxied inside "
                                   "enter_private_network()")
            self.extra_env.update(http_proxy=proxy.proxy_url, HTTP_PROXY=proxy.proxy_url,
                                  no_proxy="127.0.0.1,localhost", NO_PROXY="127.0.0.1,localhost")
        self.process = None
        self.runs = 0

    def _write_open_recorder(self):
        recorder = self.bin_dir / "open-recorder"
        recorder.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{self.opened_log}'\n")
        recorder.chmod(0o755)
        # The shell runs ORVEL_OPEN_COMMAND in place of the system browser;
        # xdg-open covers programs that call it themselves.
        (self.bin_dir / "xdg-open").symlink_to(recorder)

    def environment(self):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k.lower() not in ("http_proxy", "https_proxy")}
        recorder = str(self.bin_dir / "open-recorder")
        env.update(
            HOME=str(self.home),
            XDG_DATA_HOME=str(self.data_home),
            XDG_CONFIG_HOME=str(self.config_home),
            XDG_CACHE_HOME=str(self.cache_home),
            XDG_RUNTIME_DIR=str(self.runtime_dir),
            PATH=f"{self.bin_dir}:{env.get('PATH', '/usr/bin:/bin')}",
            BROWSER=recorder,
            ORVEL_OPEN_COMMAND=recorder,
            NO_AT_BRIDGE="1",
            LANG=env.get("LANG", "C.UTF-8"),
        )
        env.update(self.extra_env)
        return env

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        if self._own_root:
            shutil.rmtree(self.root, ignore_errors=True)

    def start(self):
        if self.running():
            raise HarnessError("the program is already running")
        settle_synthetic_keyboard()
        self.runs += 1
        self._stdout = open(self.root / f"stdout-{self.runs}.txt", "wb")
        self._stderr = open(self.root / f"stderr-{self.runs}.txt", "wb")
        # A session of its own, so that stop() reaches every process it starts.
        self.process = subprocess.Popen([self.program], env=self.environment(), cwd=self.home,
                                        stdin=subprocess.DEVNULL, stdout=self._stdout,
                                        stderr=self._stderr, start_new_session=True)
        return self

    def running(self):
        return self.process is not None and self.process.poll() is None

    @property
    def pid(self):
        return self.process.pid

    def stderr(self):
        path = self.root / f"stderr-{self.runs}.txt"
        return path.read_text(errors="replace") if path.exists() else ""

    def stop(self, timeout=10):
        """Ends the program and every process it started (its whole session
        and any descendant that left it); returns its exit status."""
        if self.process is None:
            return None
        descendants = _descendants(self.process.pid)
        pgid = self.process.pid
        if self.process.poll() is None:
            _signal_group(pgid, signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                _signal_group(pgid, signal.SIGKILL)
                self.process.wait(timeout)
        _signal_group(pgid, signal.SIGKILL)
        for pid in descendants | _descendants(self.process.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        status = self.process.returncode
        self._stdout.close()
        self._stderr.close()
        self.process = None
        return status

    def restart(self):
        self.stop()
        return self.start()

    def window(self, timeout=3 * DEFAULT_TIMEOUT):
        """The program's main window (see Window.find). A start of the web
        view and its processes on a loaded machine takes its time; a window
        that does not come says what the program printed meanwhile."""
        try:
            return Window.find(pid=self.process.pid, timeout=timeout, alive=self.running)
        except HarnessError as error:
            raise HarnessError(f"{error}; the program's standard error:\n{self.stderr()[-4000:]}") from None

    def opened_urls(self):
        if not self.opened_log.exists():
            return []
        return self.opened_log.read_text().splitlines()

    def wait_opened(self, url, timeout=DEFAULT_TIMEOUT):
        """Waits until `url` was handed to the system browser."""
        return wait_until(lambda: url in self.opened_urls(), timeout,
                          message=f"{url} handed to the system browser "
                                  f"(seen: {self.opened_urls()})")


def _children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                ppid = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    return children


def _descendants(pid):
    children = _children_map()
    found, todo = set(), [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            if child not in found:
                found.add(child)
                todo.append(child)
    return found


def _signal_group(pgid, sig):
    try:
        os.killpg(pgid, sig)
    except (ProcessLookupError, PermissionError):
        pass


# --------------------------------------------------------------------------
# The window on the virtual desktop


_keyboard_settled = False


def settle_synthetic_keyboard():
    """Presses a harmless Shift once per desktop, before any program runs.
    The first synthetic key on a fresh display makes the server report a new
    keyboard; a program that holds a global shortcut then lets go of its grab
    and takes it again, and a press that arrives in between is lost."""
    global _keyboard_settled
    if not _keyboard_settled and os.environ.get("DISPLAY"):
        xdotool("key", "shift")
        _keyboard_settled = True


def xdotool(*args, check=True):
    result = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                            timeout=30)
    if check and result.returncode != 0:
        raise HarnessError(f"xdotool {' '.join(map(str, args))} failed: {result.stderr}")
    return result.stdout


class Window:
    """An X window. Coordinates given to click() are relative to the window's
    client area, which in the program is the web view: page coordinates at
    zoom 100%."""

    def __init__(self, window_id):
        self.id = window_id

    @staticmethod
    def search(pid=None, name=None):
        """The visible windows that the window manager manages: tooltips,
        menus and other pop-ups of the toolkit (override-redirect) are left
        out, whatever their pid or name."""
        args = ["search", "--onlyvisible"]
        args += ["--pid", pid] if pid is not None else ["--name", name]
        output = xdotool(*args, check=False)
        windows = [Window(int(line)) for line in output.split()]
        return [window for window in windows if window._managed()]

    @classmethod
    def find(cls, pid=None, name=None, timeout=DEFAULT_TIMEOUT, alive=None):
        """The main window: visible, managed, of the normal type and no
        other window's dialog."""
        def found():
            if alive is not None and not alive():
                raise HarnessError("the program ended before it showed a window")
            return next((window for window in cls.search(pid, name) if window._main()), None)
        return wait_until(found, timeout, message=f"the main window of pid={pid} name={name}")

    def _managed(self):
        # A window gone in the meantime (a tooltip hidden) counts as none.
        output = subprocess.run(["xwininfo", "-id", str(self.id)], capture_output=True,
                                text=True, timeout=30)
        return output.returncode == 0 and "Override Redirect State: no" in output.stdout

    def _main(self):
        output = subprocess.run(["xprop", "-id", str(self.id), "_NET_WM_WINDOW_TYPE",
                                 "WM_TRANSIENT_FOR"], capture_output=True, text=True, timeout=30)
        return (output.returncode == 0 and "_NET_WM_WINDOW_TYPE_NORMAL" in output.stdout
                and "WM_TRANSIENT_FOR(WINDOW)" not in output.stdout)

    def geometry(self):
        """(x, y, width, height) of the client area on the screen."""
        # xwininfo gives the absolute position; xdotool's is off by the frame
        # under a reparenting window manager.
        output = subprocess.run(["xwininfo", "-id", str(self.id)], capture_output=True,
                                text=True, timeout=30)
        if output.returncode != 0:
            raise HarnessError(f"xwininfo failed: {output.stderr}")
        values = {}
        for line in output.stdout.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def activate(self):
        xdotool("windowactivate", "--sync", self.id)
        wait_until(lambda: xdotool("getactivewindow", check=False).strip() == str(self.id),
                   5, message="the window to become active")

    def key(self, *combos):
        """Real key presses (XTEST) in the window, e.g. "ctrl+equal": the
        modifiers go down first and come up after the key, as a person's do
        (xdotool's own "key ctrl+equal" lets go of Ctrl first)."""
        self.activate()
        for combo in combos:
            *modifiers, key = combo.split("+") if combo != "+" else ["+"]
            args = ["key", "--clearmodifiers", key]
            if modifiers:
                args = ["keydown", *modifiers, "key", key, "keyup", *reversed(modifiers)]
            xdotool(*args)

    def type(self, text):
        self.activate()
        xdotool("type", "--clearmodifiers", text)

    def click(self, x, y, button=1, modifiers=(), repeat=1):
        """A real click at (x, y) of the client area, with modifier keys held
        ("ctrl", "shift", "super")."""
        self.activate()
        xdotool("mousemove", "--window", self.id, int(x), int(y))
        for modifier in modifiers:
            xdotool("keydown", modifier)
        try:
            xdotool("click", "--repeat", repeat, "--delay", 80, button)
        finally:
            for modifier in reversed(modifiers):
                xdotool("keyup", modifier)

    def scroll(self, x, y, down=True, clicks=3):
        self.activate()
        xdotool("mousemove", "--window", self.id, int(x), int(y))
        xdotool("click", "--repeat", clicks, 5 if down else 4)

    def screenshot(self, path, whole_screen=False):
        """A PNG of the window's client area (or of the whole screen)."""
        path = str(path)
        subprocess.run(["import", "-window", "root", path], check=True, timeout=60)
        if not whole_screen:
            x, y, width, height = self.geometry()
            subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                            path], check=True, timeout=60)
        return path


def pixel(png_path, x, y):
    """(r, g, b) of one pixel of an image file, read through ImageMagick."""
    output = subprocess.run(["convert", str(png_path), "-format",
                             f"%[fx:int(255*p{{{x},{y}}}.r)],%[fx:int(255*p{{{x},{y}}}.g)],"
                             f"%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                            capture_output=True, text=True, check=True, timeout=60).stdout
    return tuple(int(v) for v in output.split(","))


# --------------------------------------------------------------------------
# A network of its own

_PRIVATE_NET_MARK = "TOVLEN_E2E_PRIVATE_NETWORK"


def in_private_network():
    """True inside a network namespace whose only interface is loopback."""
    return os.environ.get(_PRIVATE_NET_MARK) == "1" and _interfaces() == ["lo"]


def _interfaces():
    # /proc/self/net follows the process's namespace (/sys/class/net would
    # need sysfs mounted again).
    with open("/proc/self/net/dev") as table:
        return sorted(line.split(":")[0].strip() for line in table.readlines()[2:])


def enter_private_network():
    """Re-runs the calling script in a new network namespace with loopback
    only (needs root or unprivileged user namespaces). Returns in the new
    process; the old one is replaced. The X display and the session bus are
    reached through their socket files, which the namespace does not hide."""
    if in_private_network():
        return
    if os.environ.get(_PRIVATE_NET_MARK) == "1":
        raise HarnessError("a private network was entered but other interfaces are present")
    os.environ[_PRIVATE_NET_MARK] = "1"
    command = ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
               sys.executable, *sys.argv]
    if os.getuid() != 0:
        command[1:1] = ["--map-root-user"]
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvp(command[0], command)


def program_from_environment():
    """The program variant that the ctest registration names."""
    program = os.environ.get("TOVLEN_PROGRAM")
    if not program:
        raise HarnessError("TOVLEN_PROGRAM is not set (run the test through ctest)")
    return program


def site_port_from_environment():
    return int(os.environ.get("TOVLEN_SITE_PORT", "0"))
