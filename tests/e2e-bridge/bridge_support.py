"""Pieces shared by the page-bridge end-to-end tests: an HTTPS server whose pages may carry
their own response headers (a content-security policy) and may listen on any port, and a
script prelude the test pages use to drive the bridge and report what happened.

The program is started with the echo test plug-in registered and granted, which gives the
tests a command whose effect they can observe from the page."""

import http.server
import json
import os
import socket
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import E2ETest, wait_for  # noqa: E402,F401

# Read by the program at start-up; Program.start copies this process's environment.
os.environ["ORVANE_TEST_ECHO_PLUGIN"] = "1"

# Script every test page starts with. `report` posts to the page's own server; `settle`
# waits for a promise for at most `ms` and says how it ended; `plain` turns what the bridge
# hands back into JSON that survives the trip to the test (an ArrayBuffer becomes its bytes).
PRELUDE = r"""
const bridge = window.__ORVANE_BRIDGE__;
function report(body) {
  return fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                           body: JSON.stringify(body)});
}
function plain(value) {
  if (value instanceof ArrayBuffer) return {arrayBuffer: Array.from(new Uint8Array(value))};
  return value === undefined ? null : value;
}
function settle(promise, ms) {
  return new Promise((done) => {
    const timer = setTimeout(() => done({state: 'pending'}), ms);
    Promise.resolve(promise).then(
      (value) => { clearTimeout(timer); done({state: 'resolved', value: plain(value)}); },
      (reason) => { clearTimeout(timer); done({state: 'rejected', value: plain(reason)}); });
  });
}
function sleep(ms) { return new Promise((done) => setTimeout(done, ms)); }
// A channel argument whose messages land in `seen`; the echo plug-in's stream command
// writes to it, so a call that really ran leaves a trace here.
function channel() {
  const seen = [];
  const id = bridge.transformCallback((m) => seen.push(m));
  return {seen, id, argument: '__CHANNEL__:' + id};
}
"""


def page(script, head=""):
    """An HTML page that runs `script` (inside an async function, after the prelude) and
    reports {error} when it throws."""
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>bridge</title>{head}</head>
<body><main>bridge end-to-end page</main>
<script>
{PRELUDE}
(async () => {{
  try {{
{script}
  }} catch (e) {{
    await report({{event: 'error', error: String(e), stack: e && e.stack}});
  }}
}})();
</script></body></html>
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PageServer(harness.TlsServer):
    """HTTPS server with the development certificate. `pages` maps a path to HTML or to
    (HTML, {header: value}); POST /report stores the JSON body."""

    def __init__(self, port, pages):
        self.port = port
        self.pages = pages
        self.reports = []
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                with owner._lock:
                    owner.requests.append(self.headers.get("Host", "") + self.path)
                entry = owner.pages.get(urllib.parse.urlsplit(self.path).path)
                if entry is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                html, headers = entry if isinstance(entry, tuple) else (entry, {})
                body = html.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Cache-Control", "no-store")
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                data = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                if self.path == "/report":
                    with owner._lock:
                        owner.reports.append(json.loads(data))
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()

            def do_OPTIONS(self):
                # Pages on other origins post their reports here as well.
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()

        super().__init__(port, os.path.join(harness.ARGS.certs, "server.pem"),
                         os.path.join(harness.ARGS.certs, "server.key"), Handler)

    def snapshot(self):
        with self._lock:
            return list(self.reports)

    def wait_report(self, event, timeout=30):
        return wait_for(lambda: next((r for r in self.snapshot() if r.get("event") in (event, "error")), None),
                        timeout)


class BridgeTest(E2ETest):
    """Serves pages on the terminal port (and optionally another), starts the program on
    the terminal address and waits for the page's report."""

    def serve_pages(self, pages, port=None):
        server = PageServer(self.port if port is None else port, pages)
        server.__enter__()
        self.addCleanup(server.__exit__, None, None, None)
        return server

    def report_of(self, server, event, timeout=30):
        program = self.launch()
        report = server.wait_report(event, timeout)
        self.assertIsNotNone(report, "no '%s' report; program status %s, %d connections, pages asked for: %s, reports so far: %s; "
                             "program output:\n%s" % (event, program.process.poll(), server.connections, server.requests,
                                                      server.snapshot(), program.output()))
        self.assertNotEqual(report.get("event"), "error", report)
        return program, report


main = harness.main
