"""Shared pieces of the end-to-end tests: a local HTTPS server whose pages report what
they see, a runner for the program with a private profile, and X window queries.

Standard library only. Every test runs inside tests/e2e/with-x.sh (a private X server
with a window manager)."""

import argparse
import contextlib
import http.server
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

TITLE = "Orvane Terminal"

# A page that tells the server what the program shows it. `extra` is script run before
# the report is sent; it may set fields on `report` and may be asynchronous. `after` runs
# once the report has arrived.
_REPORT_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>e2e</title></head>
<body><main>end-to-end page</main>
<script>
(async () => {{
  const report = {{event: 'loaded', href: location.href,
                  hosted: window.__ORVANE_HOSTED__ === true}};
  try {{ {extra} }} catch (e) {{ report.error = String(e); }}
  await fetch('/report', {{method: 'POST', headers: {{'Content-Type': 'application/json'}},
                          body: JSON.stringify(report)}});
  {after}
}})();
</script></body></html>
"""


def report_page(extra="", after=""):
    return _REPORT_PAGE.format(extra=extra, after=after)


def options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--url", required=True, help="the terminal address the program was built with")
    parser.add_argument("--certs", required=True, help="folder made by tools/devcert/make-dev-certs.sh")
    args, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return args


ARGS = None


def main():
    global ARGS
    ARGS = options()
    unittest.main(verbosity=2)


def running_under_ci():
    """Whether this run is continuous integration's: CI set, and not empty, "false" or "0".
    A test that lacks a tool or data fails there instead of skipping. The C++ tests
    (tests/support/missing_input.hpp) and CMake (orvane_missing_tool) follow the same rule."""
    return os.environ.get("CI", "") not in ("", "false", "0")


def wait_for(predicate, timeout, interval=0.05):
    """The predicate's first true value, or None after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


class TlsServer:
    """HTTPS server on 127.0.0.1:`port` with the certificate `cert` / `key`, answering with
    `handler` in a thread of its own while used as a context manager. `connections` counts
    the connections accepted; `_lock` guards it and whatever a subclass's handler records.

    A subclass sets up what its handler uses, then calls this __init__ with the handler."""

    def __init__(self, port, cert, key, handler):
        self.connections = 0
        self._lock = threading.Lock()
        owner = self

        class Server(http.server.ThreadingHTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def process_request(self, request, client_address):
                with owner._lock:
                    owner.connections += 1
                super().process_request(request, client_address)

            def handle_error(self, request, client_address):
                # A client that refuses the certificate ends the connection during the
                # handshake, and a program may end in the middle of a connection; those are
                # outcomes under test here, not server faults.
                if isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
                    return
                super().handle_error(request, client_address)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self._server = Server(("127.0.0.1", port), handler)
        # The handshake runs in the request's thread, so a client that refuses the
        # certificate cannot stop the server.
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True,
                                                  do_handshake_on_connect=False)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()


class ReportingHandler(http.server.BaseHTTPRequestHandler):
    """Request handler of the test servers: POST /report appends the JSON body to the
    server's `reports`; subclasses add their own GET. `owner` is the server; set `cors`
    to let pages of other origins post their reports too."""

    owner = None
    cors = False

    def log_message(self, *args):
        pass

    def send_body(self, body, content_type, headers=()):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_empty(self, status, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/report":
            with self.owner._lock:
                self.owner.reports.append(json.loads(data))
        self.send_empty(204, [("Access-Control-Allow-Origin", "*")] if self.cors else [])

    def do_OPTIONS(self):
        if not self.cors:
            return self.send_empty(405)
        self.send_empty(204, [("Access-Control-Allow-Origin", "*"), ("Access-Control-Allow-Headers", "*")])


class ReportingServer(TlsServer):
    """TlsServer whose handler derives from ReportingHandler; `reports` holds what pages
    posted, `snapshot` a copy of it."""

    def __init__(self, port, cert, key, handler):
        self.reports = []
        handler.owner = self
        super().__init__(port, cert, key, handler)

    def snapshot(self):
        with self._lock:
            return list(self.reports)


class ReportServer(ReportingServer):
    """HTTPS server on the terminal's port. `pages` maps a path to HTML; POST /report
    stores the JSON body in `reports`. `requests` holds the path of every GET, `headers`
    its request headers (names in lower case)."""

    def __init__(self, port, cert, key, pages):
        self.pages = pages
        self.requests = []
        self.headers = []

        class Handler(ReportingHandler):
            def do_GET(self):
                owner = self.owner
                path = urllib.parse.urlsplit(self.path).path
                with owner._lock:
                    owner.requests.append(path)
                    owner.headers.append({name.lower(): value for name, value in self.headers.items()})
                page = owner.pages.get(path)
                if page is None:
                    return self.send_empty(404)
                self.send_body(page.encode(), "text/html; charset=utf-8")

        super().__init__(port, cert, key, Handler)

    def wait_report(self, timeout=20, where=lambda r: True):
        return wait_for(lambda: next((r for r in self.snapshot() if where(r)), None), timeout)


class Program:
    """The program under test in its own process group with a private profile folder
    (XDG_DATA_HOME / XDG_CACHE_HOME), which survives until the test's `home` is removed.
    By default the program of the command line, without arguments; `environment` is added to
    this process's own."""

    def __init__(self, home, executable=None, arguments=(), environment=None):
        self.home = home
        self.executable = executable
        self.arguments = list(arguments)
        self.environment = dict(environment or {})
        self.process = None

    def start(self):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = os.path.join(self.home, "data")
        env["XDG_CACHE_HOME"] = os.path.join(self.home, "cache")
        env["NO_AT_BRIDGE"] = "1"
        env.update(self.environment)
        self.log = open(os.path.join(self.home, "program.log"), "ab")
        self.process = subprocess.Popen([self.executable or ARGS.program, *self.arguments], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        return self

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        """Ends the program and every helper process it started, whatever state it is in."""
        if self.process is None:
            return
        for sig, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, sig)
            if self.wait(grace) is not None:
                break
        # Web content processes live in the same group; make sure none is left behind.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.process.pid, signal.SIGKILL)
        self.log.close()

    def output(self):
        with open(os.path.join(self.home, "program.log"), "rb") as f:
            return f.read().decode(errors="replace")


class E2ETest(unittest.TestCase):
    """Base class: a fresh home folder per test, the terminal port, and clean-up of every
    program started through `launch`."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="orvane-e2e-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.port = urllib.parse.urlsplit(ARGS.url).port or 443
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.stop()

    def launch(self):
        program = Program(self.home).start()
        self.programs.append(program)
        return program

    def serve(self, pages, trusted=True):
        name = "server" if trusted else "untrusted"
        return ReportServer(self.port, os.path.join(ARGS.certs, name + ".pem"),
                            os.path.join(ARGS.certs, name + ".key"), pages)


def x(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=10).stdout


def find_window(title=TITLE, timeout=20):
    """X id of the top-level client window whose name is exactly `title`."""
    pattern = "^" + re.escape(title) + "$"

    def search():
        ids = x("xdotool", "search", "--onlyvisible", "--name", pattern).split()
        return ids[0] if ids else None

    return wait_for(search, timeout)


def free_port():
    """A loopback port nothing listens on now: a second server's, for a page of another origin."""
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def json_lines(path):
    """The records of a file the program writes one JSON record a line to (its development
    recorders), or none when it has written nothing. A line the program is still writing is
    not one yet."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.endswith("\n")]


def save_screenshot(name):
    """Keeps a picture of the whole X screen as a test artefact,
    <build>/test-artefacts/<name>.png (beside the program's folder), and returns its path."""
    folder = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(ARGS.program))), "test-artefacts")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".png")
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30)
    return path


def window_geometry(window):
    info = x("xwininfo", "-id", window)
    values = {}
    for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
        match = re.search(re.escape(key) + r":\s+(-?\d+)", info)
        values[key] = int(match.group(1)) if match else None
    return values


def screen_size():
    info = x("xwininfo", "-root")
    return (int(re.search(r"Width:\s+(\d+)", info).group(1)), int(re.search(r"Height:\s+(\d+)", info).group(1)))


def active_window():
    """X id of the window the window manager has made active (as find_window gives ids), or
    None."""
    match = re.search(r"window id # (0x[0-9a-fA-F]+)", x("xprop", "-root", "_NET_ACTIVE_WINDOW"))
    return str(int(match.group(1), 16)) if match and int(match.group(1), 16) else None


def focus_another_window(test, title="another program"):
    """Opens a window of another program titled `title`, makes it the active one and returns
    its id; it is closed when `test` ends."""
    other = subprocess.Popen(["xmessage", "-title", title, "-geometry", "+0+0", "another program"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    test.addCleanup(lambda: (other.kill(), other.wait()))
    window = find_window(title)
    test.assertIsNotNone(window, "the other program's window did not appear")
    x("xdotool", "windowactivate", "--sync", window)
    test.assertEqual(wait_for(lambda: active_window() == window and window, 10), window,
                     "the other program's window did not become active")
    return window
