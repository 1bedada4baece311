"""Pieces of the update-flow end-to-end tests: packages signed with the build's test key, a
release manifest, and an HTTPS server on the terminal's port that serves the test page, the
manifest and the package side by side, and collects what the page reports.

Standard library only (and the minisign tool for signing)."""

import base64
import os
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402

PACKAGE_PATH = "/packages/orvane-terminal-0.2.0-setup.exe"


def release_comment(version, path):
    """The trusted comment the release tool signs a package with, for the package served at
    `path` (its last segment, percent-decoded, is the file name)."""
    return f"orvane-terminal {version} {urllib.parse.unquote(path.rsplit('/', 1)[-1])}"


def installer_like_package(size):
    """Bytes the updater takes for an NSIS installer ("MZ" first) with content that no
    accidental truncation or reordering could leave intact."""
    return b"MZ" + os.urandom(size - 2)


def sign(secret_key, content, comment=release_comment("0.2.0", PACKAGE_PATH)):
    """Base64 of the whole minisign signature file for `content`, as a manifest carries it;
    signed by default as the release tool signs release 0.2.0 served at PACKAGE_PATH."""
    with tempfile.TemporaryDirectory(prefix="orvane-sign-") as folder:
        path = os.path.join(folder, "package")
        with open(path, "wb") as f:
            f.write(content)
        subprocess.run(["minisign", "-S", "-s", secret_key, "-m", path, "-x", path + ".minisig", "-t", comment],
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=30)
        with open(path + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()


def manifest(package_url, signature, version="0.2.0", notes="Faster start-up and a new theme.",
             pub_date="2025-03-01T09:30:00Z", platform="windows-x86_64-nsis"):
    return {"version": version, "notes": notes, "pub_date": pub_date,
            "platforms": {platform: {"url": package_url, "signature": signature}}}


# Script helpers every page of these tests starts with: `report` posts one JSON object to the
# server, `openChannel` makes a channel whose messages are kept with their index in the order
# they arrive, and `ended` waits for the host's end-of-channel marker.
_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>update e2e</title></head>
<body><main>update end-to-end page</main>
<script>
const bridge = window.__ORVANE_BRIDGE__;
function report(fields) {
  return fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                           body: JSON.stringify(fields)});
}
function errorText(e) { return typeof e === 'string' ? e : String(e); }
function openChannel(onMessage) {
  const channel = {messages: [], end: null};
  let wake = null;
  const id = bridge.transformCallback((data) => {
    if (data && data.end === true) {
      channel.end = data.index;
      if (wake) wake();
      return;
    }
    channel.messages.push(data);
    if (onMessage) onMessage(data);
  });
  channel.argument = '__CHANNEL__:' + id;
  channel.ended = (ms) => new Promise((resolve) => {
    if (channel.end !== null) return resolve(true);
    wake = () => resolve(true);
    setTimeout(() => resolve(channel.end !== null), ms);
  });
  return channel;
}
(async () => {
  try {
__SCRIPT__
  } catch (e) {
    await report({phase: 'page-error', error: errorText(e)});
  }
})();
</script></body></html>
"""


def page(script):
    return _PAGE.replace("__SCRIPT__", script)


class UpdateServer(harness.ReportingServer):
    """HTTPS server on the terminal's port. `files` maps a path to (bytes, content type) and
    may be changed while the server runs; POST /report appends the JSON body to `reports`."""

    def __init__(self, port, cert, key, files):
        self.files = dict(files)
        self.requests = []

        class Handler(harness.ReportingHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                owner = self.owner
                path = urllib.parse.urlsplit(self.path).path
                with owner._lock:
                    owner.requests.append({"path": path, "headers": dict(self.headers.items()),
                                           "peer_port": self.client_address[1]})
                    entry = owner.files.get(path)
                if entry is None:
                    return self.send_empty(404)
                body, content_type = entry
                self.send_body(body, content_type)

        super().__init__(port, cert, key, Handler)

    def requested(self, path):
        with self._lock:
            return [r for r in self.requests if r["path"] == path]

    def report(self, phase):
        return next((r for r in self.snapshot() if r.get("phase") == phase), None)
