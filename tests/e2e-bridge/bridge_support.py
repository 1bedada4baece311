"""Pieces shared by the page-bridge end-to-end tests: an HTTPS server whose pages may carry
their own response headers (a content-security policy) and may listen on any port, and a
script prelude the test pages use to drive the bridge and report what happened.

The program is started with the echo test plug-in registered and granted, which gives the
tests a command whose effect they can observe from the page."""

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
# hands back into JSON that survives the trip to the test (an ArrayBuffer becomes its bytes);
# `until` waits for a condition, checking every 20 ms, for at most `ms`.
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
async function until(condition, ms) {
  const deadline = Date.now() + ms;
  while (!condition() && Date.now() < deadline) await sleep(20);
  return condition();
}
// A channel argument whose messages land in `seen`; the echo plug-in's stream command
// writes to it, so a call that really ran leaves a trace here.
function channel() {
  const seen = [];
  const id = bridge.transformCallback((m) => seen.push(m));
  return {seen, id, argument: '__CHANNEL__:' + id};
}
// Whether `seen` holds the end marker and as many messages as it announces. Messages fetched
// from the host may arrive after the end marker.
function ended(seen) {
  const end = seen.find((m) => m.end === true);
  return end !== undefined && seen.filter((m) => !m.end).length >= end.index;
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


class PageServer(harness.ReportingServer):
    """HTTPS server with the development certificate. `pages` maps a path to HTML, to
    (HTML, {header: value}), or to a function of the request handler that returns either or
    answers itself and returns None; POST /report stores the JSON body, from pages of any
    origin."""

    def __init__(self, port, pages):
        self.port = port
        self.pages = pages
        self.requests = []

        class Handler(harness.ReportingHandler):
            cors = True

            def do_GET(self):
                owner = self.owner
                with owner._lock:
                    owner.requests.append(self.headers.get("Host", "") + self.path)
                entry = owner.pages.get(urllib.parse.urlsplit(self.path).path)
                if entry is None:
                    return self.send_empty(404)
                if callable(entry):
                    entry = entry(self)
                    if entry is None:
                        return
                html, headers = entry if isinstance(entry, tuple) else (entry, {})
                self.send_body(html.encode(), "text/html; charset=utf-8", headers.items())

        super().__init__(port, os.path.join(harness.ARGS.certs, "server.pem"),
                         os.path.join(harness.ARGS.certs, "server.key"), Handler)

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

    def report_of(self, server, event, timeout=30, program=None):
        """The page's report `event`, from `program` or from the program started here."""
        program = program or self.launch()
        report = server.wait_report(event, timeout)
        self.assertIsNotNone(report, "no '%s' report; program status %s, %d connections, pages asked for: %s, reports so far: %s; "
                             "program output:\n%s" % (event, program.process.poll(), server.connections, server.requests,
                                                      server.snapshot(), program.output()))
        self.assertNotEqual(report.get("event"), "error", report)
        return program, report

    def wait_output_count(self, program, text, expected, timeout=20):
        """How often `text` stands in the program's output once it stands there `expected`
        times (or the timeout has passed): the output reaches the test some time after the
        host wrote it."""
        wait_for(lambda: program.output().count(text) >= expected, timeout)
        return program.output().count(text)


main = harness.main
