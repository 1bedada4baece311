#!/usr/bin/env python3
"""A small HTTPS stand-in for the terminal web application, for demos and manual checks.

Serves one page that shows whether it runs inside the desktop program and has buttons for
the native services (notifications, updates, restart). The page reports what it sees with
POST /report; GET /status returns the last report as JSON (or 404 before the first one).

With --update-key (a folder made by tests/e2e-updater/make-test-key.sh) it is also the
update server of a demo build: GET /latest.json offers release 0.2.0 for
windows-x86_64-nsis, and the package it names is a stand-in NSIS installer made and signed
with that demo key when the server starts. The package is sent at a limited rate so that
the page's progress bar has something to show.

Usage: server.py --cert server.pem --key server.key [--port 8443] [--bind 127.0.0.1]
                 [--update-key DIR] [--package-mib 8]"""

import argparse
import base64
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time

PACKAGE_PATH = "/updates/orvane-terminal-0.2.0-setup.exe"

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
  .row { display: flex; gap: 10px; flex-wrap: wrap; }
  progress { width: 100%; margin-top: 12px; accent-color: var(--accent); }
  #update-meta { margin-top: 12px; } #update-meta dd { white-space: pre-wrap; }
  .error { color: #ff7a7a; }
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
    <button id="notify" disabled>Notify me</button>
    <div class="note" id="notify-note">Not connected yet.</div>
  </section>
  <section>
    <h2>Updates</h2>
    <p>Look for a newer release of the desktop program and install it.</p>
    <div class="row">
      <button id="check-update" disabled>Check for updates</button>
      <button id="install-update" disabled>Download and install</button>
    </div>
    <progress id="update-progress" max="1" value="0" hidden></progress>
    <dl id="update-meta" hidden></dl>
    <div class="note" id="update-note">Not connected yet.</div>
  </section>
  <section>
    <h2>Restart</h2>
    <p>Start the desktop program again, for example after changing settings.</p>
    <button id="restart" disabled>Restart</button>
    <div class="note" id="restart-note">Not connected yet.</div>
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

  const $ = (id) => document.getElementById(id);
  const errorText = (e) => (typeof e === 'string' ? e : String(e && e.message ? e.message : e));
  function note(id, text, isError) {
    $(id).textContent = text;
    $(id).className = 'note' + (isError ? ' error' : '');
  }
  function showMetadata(meta) {
    const list = $('update-meta');
    list.replaceChildren();
    for (const [label, value] of [['Version', meta.version], ['Installed', meta.currentVersion],
                                  ['Published', meta.date || 'unknown'], ['Notes', meta.body || '']]) {
      const dt = document.createElement('dt');
      dt.textContent = label;
      const dd = document.createElement('dd');
      dd.textContent = value;
      list.append(dt, dd);
    }
    list.hidden = false;
  }

  if (hosted) {
    const bridge = window.__ORVANE_BRIDGE__;
    let update = null;
    for (const [button, noteId] of [['notify', 'notify-note'], ['check-update', 'update-note'],
                                    ['restart', 'restart-note']]) {
      $(button).disabled = false;
      note(noteId, 'Ready.');
    }

    $('notify').addEventListener('click', () => {
      new Notification('Orvane Terminal', {body: 'A test notification from the terminal page.'});
      note('notify-note', 'Notification sent at ' + new Date().toLocaleTimeString() + '.');
    });

    $('check-update').addEventListener('click', async () => {
      $('check-update').disabled = true;
      $('install-update').disabled = true;
      $('update-meta').hidden = true;
      note('update-note', 'Checking\u2026');
      try {
        update = await bridge.invoke('plugin:updater|check', {});
        if (update) {
          showMetadata(update);
          note('update-note', 'Release ' + update.version + ' is available.');
          $('install-update').disabled = false;
        } else {
          note('update-note', 'This is the newest release.');
        }
      } catch (e) {
        note('update-note', 'The check failed: ' + errorText(e), true);
      } finally {
        $('check-update').disabled = false;
      }
    });

    $('install-update').addEventListener('click', async () => {
      if (!update) return;
      $('install-update').disabled = true;
      $('check-update').disabled = true;
      const bar = $('update-progress');
      let received = 0;
      bar.hidden = false;
      bar.removeAttribute('value');
      note('update-note', 'Downloading\u2026');
      const id = bridge.transformCallback((data) => {
        if (!data || data.end) return;
        const event = data.message;
        if (event.event === 'Started' && event.data.contentLength) {
          bar.max = event.data.contentLength;
          bar.value = 0;
        } else if (event.event === 'Progress') {
          received += event.data.chunkLength;
          if (bar.hasAttribute('value')) bar.value = received;
          note('update-note', 'Downloading\u2026 ' + (received / 1048576).toFixed(1) + ' MiB');
        } else if (event.event === 'Finished') {
          note('update-note', 'Downloaded; checking the signature\u2026');
        }
      });
      try {
        // A successful installation ends the program, so this call only ever settles with
        // an error.
        await bridge.invoke('plugin:updater|download_and_install', {rid: update.rid, onEvent: '__CHANNEL__:' + id});
      } catch (e) {
        note('update-note', 'The update failed: ' + errorText(e), true);
        bar.hidden = true;
        $('install-update').disabled = false;
        $('check-update').disabled = false;
      }
    });

    $('restart').addEventListener('click', async () => {
      note('restart-note', 'Restarting\u2026');
      try {
        await bridge.invoke('plugin:process|restart');
      } catch (e) {
        note('restart-note', 'Restart failed: ' + errorText(e), true);
      }
    });
  } else {
    for (const id of ['notify-note', 'update-note', 'restart-note'])
      note(id, 'Available only inside the desktop program.');
  }
</script>
</body>
</html>
"""


def make_release(key_folder, origin, size):
    """The manifest and package of the demo release: a stand-in NSIS installer ("MZ" and
    random bytes) signed with the demo key, with the trusted comment the release tool writes
    (the program takes no other). Nothing of it is kept after the server ends."""
    package = b"MZ" + os.urandom(size - 2)
    with tempfile.TemporaryDirectory(prefix="orvane-demo-release-") as folder:
        path = os.path.join(folder, "package.exe")
        with open(path, "wb") as f:
            f.write(package)
        subprocess.run(["minisign", "-S", "-s", os.path.join(key_folder, "test-updates.key"), "-m", path,
                        "-t", "orvane-terminal 0.2.0 " + PACKAGE_PATH.rsplit("/", 1)[-1]],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=60)
        with open(path + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
    manifest = {
        "version": "0.2.0",
        "notes": "Demo release: a faster start and a clearer status bar.",
        "pub_date": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()),
        "platforms": {"windows-x86_64-nsis": {"url": origin + PACKAGE_PATH, "signature": signature}},
    }
    return json.dumps(manifest, indent=2).encode(), package


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=8443)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--update-key", help="folder with the demo signing key (test-updates.key)")
    parser.add_argument("--package-mib", type=int, default=8, help="size of the demo package")
    args = parser.parse_args()

    release = None
    if args.update_key:
        release = make_release(args.update_key, f"https://{args.bind}:{args.port}", args.package_mib << 20)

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

        def send_package(self, package):
            # About two seconds for the whole package, in 64 pieces, so the page's progress
            # bar moves visibly.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(package)))
            self.end_headers()
            piece = max(1, len(package) // 64)
            for start in range(0, len(package), piece):
                self.wfile.write(package[start:start + piece])
                time.sleep(2 / 64)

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
            elif release and self.path.split("?")[0] == "/latest.json":
                self.send_body(200, "application/json", release[0])
            elif release and self.path.split("?")[0] == PACKAGE_PATH:
                self.send_package(release[1])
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
    if release:
        sys.stderr.write(f"demo-server: release 0.2.0 at https://{args.bind}:{args.port}/latest.json\n")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
