#!/usr/bin/env python3
"""A small HTTPS stand-in for the terminal web application, for demos and manual checks.

Serves one page that shows whether it runs inside the desktop program and has places for
the native services (notifications, updates, restart). The page reports what it sees with
POST /report; GET /status returns the last report as JSON (or 404 before the first one).

Usage: server.py --cert server.pem --key server.key [--port 8443] [--bind 127.0.0.1]"""

import argparse
import http.server
import json
import ssl
import sys
import threading

PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Orvane Terminal</title>
<style>
  :root { color-scheme: dark; --bg: #0f1115; --panel: #171a21; --line: #262b36; --text: #e6e8ee;
          --muted: #8b93a7; --accent: #4f8cff; --good: #35c47c; --warn: #e0a33a; }
  * { box-sizing: border-box; }
  body { margin: 0; font: 15px/1.5 system-ui, "Segoe UI", "Cantarell", sans-serif; background: var(--bg);
         color: var(--text); }
  header { display: flex; align-items: center; gap: 14px; padding: 18px 32px; border-bottom: 1px solid var(--line);
           background: linear-gradient(90deg, #151922, #10131a); }
  .mark { width: 34px; height: 34px; border-radius: 8px; background: #090a0d; display: grid; place-items: center;
          font-weight: 800; letter-spacing: .5px; border: 1px solid var(--line); }
  header h1 { font-size: 19px; margin: 0; font-weight: 600; }
  header .sub { color: var(--muted); font-size: 13px; }
  main { max-width: 1100px; margin: 28px auto; padding: 0 32px; display: grid; gap: 20px;
         grid-template-columns: repeat(auto-fit, minmax(300px, 1fr)); }
  section { background: var(--panel); border: 1px solid var(--line); border-radius: 12px; padding: 20px 22px; }
  section h2 { margin: 0 0 6px; font-size: 16px; }
  section p { margin: 0 0 14px; color: var(--muted); }
  .wide { grid-column: 1 / -1; display: flex; align-items: center; justify-content: space-between; gap: 20px; }
  .badge { display: inline-flex; align-items: center; gap: 8px; padding: 6px 12px; border-radius: 999px;
           font-weight: 600; font-size: 14px; border: 1px solid var(--line); }
  .badge::before { content: ""; width: 9px; height: 9px; border-radius: 50%; background: currentColor; }
  .yes { color: var(--good); } .no { color: var(--warn); }
  button { font: inherit; color: var(--text); background: #222838; border: 1px solid #323a4e; border-radius: 8px;
           padding: 8px 14px; cursor: pointer; }
  button:disabled { opacity: .5; cursor: not-allowed; }
  .note { font-size: 12px; color: var(--muted); margin-top: 10px; }
  dl { display: grid; grid-template-columns: max-content 1fr; gap: 4px 14px; margin: 0; font-size: 13px; }
  dt { color: var(--muted); } dd { margin: 0; font-family: ui-monospace, monospace; }
</style>
</head>
<body>
<header>
  <div class="mark">O</div>
  <div><h1>Orvane Terminal</h1><div class="sub">Local stand-in for the terminal web application</div></div>
</header>
<main>
  <section class="wide">
    <div>
      <h2>Desktop host</h2>
      <p id="hosted-text">Checking whether this page runs inside the desktop program&hellip;</p>
      <dl><dt>Address</dt><dd id="address"></dd><dt>Secure context</dt><dd id="secure"></dd></dl>
    </div>
    <span id="hosted" class="badge no">checking</span>
  </section>
  <section>
    <h2>Notifications</h2>
    <p>Desktop notifications raised by the terminal, delivered by the program.</p>
    <button id="notify" disabled>Send a test notification</button>
    <div class="note">Not connected yet.</div>
  </section>
  <section>
    <h2>Updates</h2>
    <p>Look for a newer release of the desktop program and install it.</p>
    <button id="check-update" disabled>Check for updates</button>
    <div class="note">Not connected yet.</div>
  </section>
  <section>
    <h2>Restart</h2>
    <p>Start the desktop program again, for example after changing settings.</p>
    <button id="restart" disabled>Restart the program</button>
    <div class="note">Not connected yet.</div>
  </section>
</main>
<script>
  const hosted = window.__ORVANE_HOSTED__ === true;
  const badge = document.getElementById('hosted');
  badge.textContent = hosted ? 'Hosted in the desktop program' : 'Running in a browser';
  badge.className = 'badge ' + (hosted ? 'yes' : 'no');
  document.getElementById('hosted-text').textContent = hosted
    ? 'This page runs inside the Orvane Terminal desktop program.'
    : 'This page is not inside the desktop program; native services are unavailable.';
  document.getElementById('address').textContent = location.href;
  document.getElementById('secure').textContent = String(window.isSecureContext);
  fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                    body: JSON.stringify({event: 'loaded', hosted, href: location.href})});
</script>
</body>
</html>
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=8443)
    parser.add_argument("--bind", default="127.0.0.1")
    args = parser.parse_args()

    state = {"report": None}
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, fmt, *values):
            sys.stderr.write("demo-server: " + (fmt % values) + "\n")

        def send_body(self, status, content_type, body):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/status":
                with lock:
                    report = state["report"]
                if report is None:
                    self.send_body(404, "application/json", b"null")
                else:
                    self.send_body(200, "application/json", json.dumps(report).encode())
            elif self.path.split("?")[0] in ("/", "/index.html"):
                self.send_body(200, "text/html; charset=utf-8", PAGE.encode())
            else:
                self.send_body(404, "text/plain", b"not found")

        def do_POST(self):
            if self.path != "/report":
                self.send_body(404, "text/plain", b"not found")
                return
            length = min(int(self.headers.get("Content-Length", "0")), 65536)
            try:
                report = json.loads(self.rfile.read(length))
            except ValueError:
                self.send_body(400, "text/plain", b"not JSON")
                return
            with lock:
                state["report"] = report
            self.send_body(204, "text/plain", b"")

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True
        allow_reuse_address = True

        def handle_error(self, request, client_address):
            if isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
                return
            super().handle_error(request, client_address)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server((args.bind, args.port), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    sys.stderr.write(f"demo-server: serving https://{args.bind}:{args.port}/\n")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
