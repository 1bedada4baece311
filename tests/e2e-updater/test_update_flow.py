"""The update flow in the real web view: the page checks for an update, downloads the signed
package from the local update server with progress over a channel, and has it installed;
the installer start is written to the opener's log instead of running anything.

Needs a development build whose updater endpoint is https://127.0.0.1:<terminal port>/latest.json
and whose updater public key is the one given with --pubkey-file (see make-test-key.sh)."""

import argparse
import base64
import datetime
import json
import os
import re
import select
import socket
import socketserver
import sys
import threading
import time
import unittest.mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import E2ETest, Program, wait_for  # noqa: E402
import update_server  # noqa: E402
from update_server import PACKAGE_PATH, UpdateServer  # noqa: E402

KEY = None
PACKAGE_SIZE = 300 * 1024  # many pieces, so Progress is sent more than once
INSTALLER_FOLDER = re.compile(r"^Orvane Terminal-0\.2\.0-updater-[A-Za-z0-9]{6}$")
INSTALLER_FILE = "Orvane Terminal-0.2.0-installer.exe"

# Check, then a plain download whose every message is reported, then download_and_install,
# whose messages are reported one by one as they come: the program ends at once after a
# successful installation, so what is still on its way to the page then is lost.
SUCCESS_SCRIPT = """
    const meta = await bridge.invoke('plugin:updater|check', {});
    await report({phase: 'checked', meta});
    const first = openChannel();
    let downloaded = null, downloadError = null;
    try {
      downloaded = await bridge.invoke('plugin:updater|download', {rid: meta.rid, onEvent: first.argument});
    } catch (e) { downloadError = errorText(e); }
    const firstEnded = await first.ended(5000);
    await report({phase: 'downloaded', rid: downloaded, error: downloadError, messages: first.messages,
                  end: firstEnded ? first.end : null});
    const second = openChannel((m) => { report({phase: 'install-message', message: m}); });
    try {
      await bridge.invoke('plugin:updater|download_and_install', {rid: meta.rid, onEvent: second.argument});
      await report({phase: 'install-answered'});
    } catch (e) {
      await report({phase: 'install-failed', error: errorText(e)});
    }
"""

# A failing installation leaves the program running, so every message and the end marker
# arrive; a second check afterwards shows that the bridge still answers.
FAILURE_SCRIPT = """
    const meta = await bridge.invoke('plugin:updater|check', {});
    const channel = openChannel();
    let error = null;
    try {
      await bridge.invoke('plugin:updater|download_and_install', {rid: meta.rid, onEvent: channel.argument});
    } catch (e) { error = errorText(e); }
    const ended = await channel.ended(5000);
    await report({phase: 'install-failed', error, messages: channel.messages, end: ended ? channel.end : null});
    const again = await bridge.invoke('plugin:updater|check', {});
    await report({phase: 'checked-again', version: again && again.version});
"""


CHECK_SCRIPT = """
    const meta = await bridge.invoke('plugin:updater|check', {});
    await report({phase: 'checked', version: meta && meta.version});
"""


class TunnelProxy(socketserver.ThreadingTCPServer):
    """An HTTP proxy on loopback that only tunnels (CONNECT); anything else is answered 407.
    `upstream_ports` holds the local port of every connection it made on a client's behalf,
    so a server can tell what came through it."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        self.upstream_ports = set()
        self.refused = 0
        self.lock = threading.Lock()
        owner = self

        class Handler(socketserver.StreamRequestHandler):
            def handle(self):
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = self.connection.recv(4096)
                    if not chunk:
                        return
                    head += chunk
                lines = head.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
                method, target, _ = lines[0].split(" ", 2)
                if method != "CONNECT":
                    with owner.lock:
                        owner.refused += 1
                    self.connection.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                            b"Proxy-Authenticate: Basic realm=\"office\"\r\n"
                                            b"Content-Length: 0\r\nConnection: close\r\n\r\n")
                    return
                host, port = target.rsplit(":", 1)
                upstream = socket.create_connection((host, int(port)), timeout=30)
                with owner.lock:
                    owner.upstream_ports.add(upstream.getsockname()[1])
                self.connection.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                ends = [self.connection, upstream]
                try:
                    while True:
                        readable, _, _ = select.select(ends, [], [], 30)
                        if not readable:
                            return
                        for end in readable:
                            data = end.recv(65536)
                            if not data:
                                return
                            (upstream if end is self.connection else self.connection).sendall(data)
                finally:
                    upstream.close()

        super().__init__(("127.0.0.1", 0), Handler)
        self.port = self.server_address[1]

    def __enter__(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exc):
        self.shutdown()
        self.server_close()


def desktop_proxy_settings(home, proxy_port):
    """The desktop's settings (a keyfile the settings store reads) of a person whose company
    proxy takes every address, loopback included."""
    folder = os.path.join(home, "config", "glib-2.0", "settings")
    os.makedirs(folder)
    with open(os.path.join(folder, "keyfile"), "w") as f:
        f.write(f"""[system/proxy]
mode='manual'
ignore-hosts=@as []

[system/proxy/https]
host='127.0.0.1'
port={proxy_port}

[system/proxy/http]
host='127.0.0.1'
port={proxy_port}
""")
    return {"XDG_CONFIG_HOME": os.path.join(home, "config"), "GSETTINGS_BACKEND": "keyfile",
            "XDG_CURRENT_DESKTOP": "GNOME"}


def check_download_messages(test, messages, size, end):
    """All messages of a download that the page saw to its end: Started (with the size),
    Progress pieces adding up to the size, then Finished, indexed in arrival order, and the
    end marker counting them."""
    test.assertTrue(messages, "no channel message arrived")
    test.assertEqual([m["index"] for m in messages], list(range(len(messages))),
                     "messages arrived out of order or with gaps")
    events = [m["message"] for m in messages]
    test.assertEqual(events[0], {"event": "Started", "data": {"contentLength": size}})
    test.assertEqual(events[-1], {"event": "Finished"})
    progress = events[1:-1]
    test.assertGreaterEqual(len(progress), 2, "the package arrived in one piece; the size is too small")
    for event in progress:
        test.assertEqual(list(event), ["event", "data"])
        test.assertEqual(event["event"], "Progress")
        test.assertGreater(event["data"]["chunkLength"], 0)
    test.assertEqual(sum(e["data"]["chunkLength"] for e in progress), size)
    test.assertEqual(end, len(messages), "the end marker does not count the messages")


def check_partial_download_messages(test, messages, size):
    """Messages of a download cut short by the end of the program, each reported on its own
    (any report may be lost): whatever arrived must still fit the order."""
    messages = sorted(messages, key=lambda m: m["index"])
    indices = [m["index"] for m in messages]
    test.assertEqual(len(indices), len(set(indices)), "a message was delivered twice")
    for m in messages:
        event = m["message"]
        if m["index"] == 0:
            test.assertEqual(event, {"event": "Started", "data": {"contentLength": size}})
        elif event["event"] == "Finished":
            test.assertEqual(m, messages[-1], "Finished came before a later message")
        else:
            test.assertEqual(event["event"], "Progress")
    test.assertLessEqual(sum(m["message"]["data"]["chunkLength"] for m in messages
                             if m["message"]["event"] == "Progress"), size)


class UpdateFlow(E2ETest):
    def setUp(self):
        super().setUp()
        self.tmp = os.path.join(self.home, "tmp")
        os.mkdir(self.tmp)
        self.opener_log = os.path.join(self.home, "opener.log")
        environment = unittest.mock.patch.dict(os.environ, {"TMPDIR": self.tmp,
                                                            "ORVANE_TEST_OPENER_LOG": self.opener_log})
        environment.start()
        self.addCleanup(environment.stop)

    def serve_update(self, script, package, signed_content=None):
        origin = harness.ARGS.url.rstrip("/")
        release = update_server.manifest(origin + PACKAGE_PATH,
                                         update_server.sign(KEY.secret_key, signed_content or package))
        files = {
            "/": (update_server.page(script).encode(), "text/html; charset=utf-8"),
            "/latest.json": (json.dumps(release).encode(), "application/json"),
            PACKAGE_PATH: (package, "application/octet-stream"),
        }
        server = UpdateServer(self.port, os.path.join(harness.ARGS.certs, "server.pem"),
                              os.path.join(harness.ARGS.certs, "server.key"), files)
        return server, release

    def wait_phase(self, server, program, phase, timeout=30):
        found = wait_for(lambda: server.report(phase) or server.report("page-error")
                         or program.process.poll() is not None, timeout)
        error = server.report("page-error")
        self.assertIsNone(error, f"the page failed: {error}")
        report = server.report(phase)
        self.assertIsNotNone(report, f"no '{phase}' report (found {found!r}); program output:\n{program.output()}")
        return report

    def test_verified_package_is_installed_and_the_program_ends(self):
        package = update_server.installer_like_package(PACKAGE_SIZE)
        server, release = self.serve_update(SUCCESS_SCRIPT, package)
        with server:
            program = self.launch()

            meta = self.wait_phase(server, program, "checked")["meta"]
            self.assertEqual(list(meta), ["rid", "currentVersion", "version", "date", "body", "rawJson"])
            self.assertIsInstance(meta["rid"], int)
            self.assertEqual(meta["currentVersion"], "0.1.4")
            self.assertEqual(meta["version"], "0.2.0")
            self.assertEqual(meta["body"], release["notes"])
            self.assertEqual(datetime.datetime.fromisoformat(meta["date"]),
                             datetime.datetime(2025, 3, 1, 9, 30, tzinfo=datetime.timezone.utc))
            self.assertEqual(meta["rawJson"], release)

            downloaded = self.wait_phase(server, program, "downloaded")
            self.assertIsNone(downloaded["error"])
            self.assertIsInstance(downloaded["rid"], int)
            check_download_messages(self, downloaded["messages"], len(package), downloaded["end"])

            status = program.wait(30)
            self.assertEqual(status, 0, f"program output:\n{program.output()}")
            self.assertIsNone(server.report("install-failed"))
            self.assertIsNone(server.report("install-answered"), "a successful installation answered the page")
            check_partial_download_messages(
                self, [r["message"] for r in server.snapshot() if r.get("phase") == "install-message"], len(package))

        # One new folder in TMPDIR, holding exactly the verified package under the
        # installer's name, and the opener was asked to start that file.
        folders = os.listdir(self.tmp)
        self.assertEqual(len(folders), 1, folders)
        self.assertRegex(folders[0], INSTALLER_FOLDER)
        installer = os.path.join(self.tmp, folders[0], INSTALLER_FILE)
        self.assertEqual(os.listdir(os.path.join(self.tmp, folders[0])), [INSTALLER_FILE])
        with open(installer, "rb") as f:
            self.assertEqual(f.read(), package)
        with open(self.opener_log) as f:
            started = [json.loads(line) for line in f]
        self.assertEqual(started, [{"program": installer, "parameters": "/P /R /UPDATE /ARGS"}])
        # The check asked for JSON; both downloads asked for the package as bytes.
        self.assertEqual([r["headers"].get("Accept") for r in server.requested("/latest.json")], ["application/json"])
        self.assertEqual([r["headers"].get("Accept") for r in server.requested(PACKAGE_PATH)],
                         ["application/octet-stream"] * 2)

    def test_tampered_package_is_refused_and_the_program_keeps_running(self):
        package = update_server.installer_like_package(PACKAGE_SIZE)
        tampered = bytearray(package)
        tampered[len(tampered) // 2] ^= 0x01
        server, _ = self.serve_update(FAILURE_SCRIPT, bytes(tampered), signed_content=package)
        with server:
            program = self.launch()
            failed = self.wait_phase(server, program, "install-failed")
            self.assertEqual(failed["error"], "The signature verification failed")
            check_download_messages(self, failed["messages"], len(package), failed["end"])
            self.assertEqual(self.wait_phase(server, program, "checked-again")["version"], "0.2.0")
            time.sleep(0.5)
            self.assertIsNone(program.process.poll(), "the program ended after a refused package")
        self.assertFalse(os.path.exists(self.opener_log), "an installer start was recorded")
        self.assertEqual(os.listdir(self.tmp), [], "something was written before the package verified")


class DesktopProxy(E2ETest):
    def test_the_check_goes_through_the_desktops_proxy(self):
        origin = harness.ARGS.url.rstrip("/")
        release = update_server.manifest(origin + PACKAGE_PATH, update_server.sign(KEY.secret_key, b"unused"))
        files = {
            "/": (update_server.page(CHECK_SCRIPT).encode(), "text/html; charset=utf-8"),
            "/latest.json": (json.dumps(release).encode(), "application/json"),
        }
        server = UpdateServer(self.port, os.path.join(harness.ARGS.certs, "server.pem"),
                              os.path.join(harness.ARGS.certs, "server.key"), files)
        with TunnelProxy() as proxy, server:
            environment = desktop_proxy_settings(self.home, proxy.port)
            program = Program(self.home, environment=environment).start()
            self.programs.append(program)
            checked = wait_for(lambda: server.report("checked") or server.report("page-error"), 30)
            self.assertEqual(checked, {"phase": "checked", "version": "0.2.0"}, program.output())
            manifests = server.requested("/latest.json")
            self.assertEqual(len(manifests), 1)
            self.assertIn(manifests[0]["peer_port"], proxy.upstream_ports,
                          "the check did not come through the proxy; program output:\n" + program.output())
            self.assertEqual(proxy.refused, 0)


class Key:
    def __init__(self, secret_key, public_key):
        self.secret_key = secret_key
        self.public_key = public_key


def main():
    global KEY
    parser = argparse.ArgumentParser()
    parser.add_argument("--key-dir", required=True, help="folder made by make-test-key.sh")
    parser.add_argument("--pubkey", required=True, help="the public key the program was built with (base64)")
    args, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    KEY = Key(os.path.join(args.key_dir, "test-updates.key"), os.path.join(args.key_dir, "test-updates.pub"))
    with open(KEY.public_key, "rb") as f:
        if base64.b64encode(f.read()).decode() != args.pubkey:
            sys.exit("the key in --key-dir is not the one the program was built with")
    harness.main()


if __name__ == "__main__":
    main()
