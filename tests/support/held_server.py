"""A download server on 127.0.0.1 whose transfers the test holds in the
middle: a transfer that is still under way when the test acts (a quit, a
kill, a second instance), or one that breaks off.

    with HeldServer(body) as held:
        url = held.url("report.bin")              # held until release()
        broken = held.url("cut.bin", broken=True)  # breaks off half-way
        held.wait_started("report.bin")
        ...
        held.release()

Every answer is an attachment of the name in its address, with the whole
body's Content-Length; its first half is sent at once. A held transfer sends
the rest once release() is called (close() releases too); a broken one closes
its connection instead.
"""

import http.server
import threading

import e2e

HOLD_SECONDS = 120


class HeldServer:
    def __init__(self, body):
        self.body = bytes(body)
        self._released = threading.Event()
        self._started = set()
        self._lock = threading.Condition()
        self._httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _make_handler(self))
        self._httpd.daemon_threads = True
        self.origin = f"http://127.0.0.1:{self._httpd.server_address[1]}"
        threading.Thread(target=self._httpd.serve_forever, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def url(self, name, broken=False):
        return f"{self.origin}/{'broken' if broken else 'held'}/{name}"

    def has_started(self, name):
        """True once the first half of `name` has been sent."""
        with self._lock:
            return name in self._started

    def wait_started(self, name, timeout=e2e.DEFAULT_TIMEOUT):
        with self._lock:
            if not self._lock.wait_for(lambda: name in self._started, timeout):
                raise e2e.HarnessError(f"the transfer of {name} did not start within {timeout} s")

    def release(self):
        self._released.set()

    def close(self):
        self.release()
        self._httpd.shutdown()
        self._httpd.server_close()

    def _sent_first_half(self, name):
        with self._lock:
            self._started.add(name)
            self._lock.notify_all()


def _make_handler(server):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            kind, _, name = self.path.strip("/").partition("/")
            if kind not in ("held", "broken") or not name:
                self.send_error(404)
                return
            body = server.body
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", f'attachment; filename="{name}"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.close_connection = True
            try:
                self.wfile.write(body[:len(body) // 2])
                self.wfile.flush()
                server._sent_first_half(name)
                if kind == "held" and server._released.wait(HOLD_SECONDS):
                    self.wfile.write(body[len(body) // 2:])
            except ConnectionError:
                pass  # the program under test went away mid-transfer, as tests make it

    return Handler
