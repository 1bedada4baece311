"""The Debian package end to end, as root: package A (this build) is installed with apt-get;
release B is published with tools/release; the installed program's page checks for an
update on a local HTTPS server, is refused a tampered package B, then installs the signed
package B through the update helper and comes back as B, which dpkg reports installed. The
package is purged at the end.

The installed program is /usr/bin/orvane-terminal; it runs under the test's X server with a
private profile, and its successors are told apart by an environment marker they inherit."""

import argparse
import base64
import contextlib
import json
import os
import signal
import subprocess
import sys
import unittest
import unittest.mock
import urllib.parse
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e-updater"))

import harness  # noqa: E402
from harness import E2ETest, Program, find_window, wait_for, x  # noqa: E402
import update_server  # noqa: E402

PACKAGE = "orvane-terminal"
APP_ID = "com.veltrax.orvane-terminal"
INSTALLED = "/usr/bin/orvane-terminal"
MARKER = "ORVANE_E2E_PACKAGE_MARKER"
ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
OPTIONS = None

# The first run (version A) is refused a tampered package, waits for the test's go-ahead,
# then installs the real one. Any later run only reports what its check says.
SCRIPT = """
    const meta = await bridge.invoke('plugin:updater|check', {});
    await report({phase: 'checked', meta});
    if (!meta || meta.currentVersion !== '__FIRST__') return;
    const tampered = openChannel();
    try {
      await bridge.invoke('plugin:updater|download_and_install', {rid: meta.rid, onEvent: tampered.argument});
      await report({phase: 'tampered-installed'});
    } catch (e) {
      await report({phase: 'tampered-refused', error: errorText(e)});
    }
    while ((await fetch('/go', {cache: 'no-store'})).status !== 200)
      await new Promise((resume) => setTimeout(resume, 100));
    const again = await bridge.invoke('plugin:updater|check', {});
    const channel = openChannel();
    try {
      const answer = await bridge.invoke('plugin:updater|download_and_install', {rid: again.rid, onEvent: channel.argument});
      await report({phase: 'installed', answer});
    } catch (e) {
      await report({phase: 'install-failed', error: errorText(e)});
    }
"""


def run(*command, check=True, timeout=300):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout, stdin=subprocess.DEVNULL)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result


def installed_version():
    result = run("dpkg-query", "-W", "-f=${Status} ${Version}", PACKAGE, check=False)
    if result.returncode != 0 or not result.stdout.startswith("install ok installed"):
        return None
    return result.stdout.split()[-1]


def marked_processes(marker):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            with open(f"/proc/{entry}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[-1].split()[0]
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        if f"{MARKER}={marker}".encode() in environ and state != b"Z":
            found.append((int(entry), argv0))
    return found


class UpdateServer(harness.ReportingServer):
    """The terminal page, the release manifest and the packages on the terminal's port.
    Once the real package B has been fetched the manifest offers a later release, so the
    program that comes back can show, through its own check, which version it is."""

    def __init__(self, port, cert, key, page, manifests, packages):
        self.page = page
        self.manifests = manifests  # before and after B was fetched
        self.packages = dict(packages)
        self.go = False
        self.fetched_b = False
        self.b_path = None

        class Handler(harness.ReportingHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                owner = self.owner
                path = urllib.parse.urlsplit(self.path).path
                with owner._lock:
                    if path == "/":
                        return self.send_body(owner.page.encode(), "text/html; charset=utf-8")
                    if path == "/go":
                        return self.send_empty(200 if owner.go else 404)
                    if path == "/latest.json":
                        manifest = owner.manifests[1 if owner.fetched_b else 0]
                        return self.send_body(json.dumps(manifest).encode(), "application/json")
                    body = owner.packages.get(path)
                    if body is None:
                        return self.send_empty(404)
                    # The tampered package is served from the same path before the go-ahead.
                    if path == owner.b_path and owner.go:
                        owner.fetched_b = True
                self.send_body(body, "application/octet-stream")

        super().__init__(port, cert, key, Handler)

    def report(self, phase, where=lambda r: True):
        return next((r for r in self.snapshot() if r.get("phase") == phase and where(r)), None)


class PackageUpdate(E2ETest):
    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            # Asked for (tests/e2e-package/system-test.sh) but unable to do it.
            self.fail("the package test installs packages on this machine: run it as root")
        self.assertIsNone(installed_version(),
                          f"{PACKAGE} is already installed here; the test installs and purges it, so it stops")
        self.marker = uuid.uuid4().hex
        self.addCleanup(self.purge)
        self.addCleanup(self.kill_marked)
        self.tmp = os.path.join(self.home, "tmp")
        os.mkdir(self.tmp)
        environment = unittest.mock.patch.dict(os.environ, {"TMPDIR": self.tmp})
        environment.start()
        self.addCleanup(environment.stop)

    def kill_marked(self):
        for pid, _ in marked_processes(self.marker):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not marked_processes(self.marker), 10)

    def purge(self):
        if installed_version() is not None:
            run("dpkg", "--purge", PACKAGE)
        self.assertIsNone(installed_version())
        self.assertFalse(os.path.exists(INSTALLED))

    def make_package_b(self):
        out = os.path.join(self.home, "package-b")
        made = run(os.path.join(ROOT, "tools", "package", "make-deb.sh"), OPTIONS.build, out,
                   "--version", OPTIONS.next_version,
                   "--replace", f"bin/{PACKAGE}={OPTIONS.next_program}",
                   "--replace", f"share/metainfo/{APP_ID}.metainfo.xml={OPTIONS.next_metainfo}")
        return made.stdout.strip().splitlines()[-1]

    def wait_phase(self, server, program, phase, where=lambda r: True, timeout=60):
        wait_for(lambda: server.report(phase, where) or server.report("page-error"), timeout)
        self.assertIsNone(server.report("page-error"), f"the page failed; program output:\n{program.output()}")
        report = server.report(phase, where)
        self.assertIsNotNone(report, f"no '{phase}' report; program output:\n{program.output()}")
        return report

    def test_installed_program_updates_itself_through_the_package_manager(self):
        packages = [p for p in os.listdir(OPTIONS.package_dir) if p.endswith(".deb")]
        self.assertEqual(len(packages), 1, packages)
        package_a = os.path.join(OPTIONS.package_dir, packages[0])
        package_b = self.make_package_b()
        with open(package_b, "rb") as f:
            b_bytes = f.read()
        tampered = bytearray(b_bytes)
        tampered[len(tampered) // 2] ^= 0x01

        # A, as a person installs it.
        run("apt-get", "install", "--yes", "--quiet", package_a)
        self.assertEqual(installed_version(), OPTIONS.version)
        for path in (INSTALLED, f"/usr/share/applications/{APP_ID}.desktop", f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
                     f"/usr/share/icons/hicolor/32x32/apps/{APP_ID}.png",
                     f"/usr/share/icons/hicolor/256x256/apps/{APP_ID}.png",
                     f"/usr/share/doc/{PACKAGE}/copyright", f"/usr/share/man/man1/{PACKAGE}.1.gz"):
            self.assertTrue(os.path.exists(path), path)

        # B is published as a maker publishes a release, with a Windows installer beside it so
        # that the Debian install has to take its own entry.
        origin = harness.ARGS.url.rstrip("/")
        decoy = os.path.join(self.home, "Orvane Terminal_setup.exe")
        with open(decoy, "wb") as f:
            f.write(b"MZ\x90\x00 not for a Debian install")
        released = run(sys.executable, "-B", os.path.join(ROOT, "tools", "release", "make-release.py"),
                       "--checker", OPTIONS.release_check, "--version", OPTIONS.next_version,
                       "--key", os.path.join(OPTIONS.key_dir, "test-updates.key"),
                       "--pubkey", os.path.join(OPTIONS.key_dir, "test-updates.pub"),
                       "--base-url", origin + "/releases", "--out", os.path.join(self.home, "releases"),
                       "--deb", package_b, "--nsis", decoy, "--notes", "B", "--pub-date", "2026-12-16T09:00:00Z")
        release = released.stdout.strip()
        with open(os.path.join(release, "latest.json")) as f:
            manifest_b = json.load(f)
        self.assertEqual(sorted(manifest_b["platforms"]), ["linux-x86_64-deb", "windows-x86_64", "windows-x86_64-nsis"])
        b_path = urllib.parse.urlsplit(manifest_b["platforms"]["linux-x86_64-deb"]["url"]).path
        with open(decoy, "rb") as f:
            decoy_bytes = f.read()
        decoy_path = urllib.parse.urlsplit(manifest_b["platforms"]["windows-x86_64-nsis"]["url"]).path
        manifest_later = dict(manifest_b, version="99.0.0")
        server = UpdateServer(self.port, os.path.join(harness.ARGS.certs, "server.pem"),
                              os.path.join(harness.ARGS.certs, "server.key"),
                              update_server.page(SCRIPT.replace("__FIRST__", OPTIONS.version)),
                              [manifest_b, manifest_later], {b_path: bytes(tampered), decoy_path: decoy_bytes})
        server.b_path = b_path

        with server:
            program = Program(self.home, INSTALLED, ["--kept-argument"], {MARKER: self.marker})
            self.programs.append(program.start())

            checked = self.wait_phase(server, program, "checked")["meta"]
            self.assertEqual(checked["currentVersion"], OPTIONS.version)
            self.assertEqual(checked["version"], OPTIONS.next_version)

            window = find_window()
            self.assertIsNotNone(window, "the installed program shows no window")
            self.assertEqual(x("xprop", "-id", window, "WM_CLASS").strip(),
                             f'WM_CLASS(STRING) = "{APP_ID}", "{APP_ID}"')

            # A tampered B: refused before anything reaches the package manager.
            refused = self.wait_phase(server, program, "tampered-refused")
            self.assertEqual(refused["error"], "The signature verification failed")
            self.assertEqual(installed_version(), OPTIONS.version)
            self.assertEqual(os.listdir(self.tmp), [])
            self.assertIsNone(program.process.poll(), "the program ended after a refused package")

            # The real B: verified, checked, installed, and the program restarts.
            with server._lock:
                server.packages[b_path] = b_bytes
                server.go = True
            status = program.wait(240)
            self.assertEqual(status, 0, f"the first program did not end after the install:\n{program.output()}")
            self.assertIsNone(server.report("install-failed"), program.output())
            self.assertEqual(installed_version(), OPTIONS.next_version)

            again = self.wait_phase(server, program, "checked",
                                    where=lambda r: r["meta"] and r["meta"]["currentVersion"] != OPTIONS.version)
            self.assertEqual(again["meta"]["currentVersion"], OPTIONS.next_version)
            successors = [(pid, argv0) for pid, argv0 in marked_processes(self.marker)
                          if pid != program.process.pid and argv0 == INSTALLED]
            self.assertEqual(len(successors), 1, marked_processes(self.marker))
            with open(f"/proc/{successors[0][0]}/cmdline", "rb") as f:
                self.assertEqual(f.read().split(b"\0")[:-1], [INSTALLED.encode(), b"--kept-argument"])

        # The program wrote nothing of the package where its user's processes could change it,
        # and the helper took its own copy with it.
        self.assertEqual(os.listdir(self.tmp), [])
        self.assertFalse(os.path.exists(f"/var/lib/{PACKAGE}"))


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    for name in ("--build", "--package-dir", "--version", "--next-program", "--next-version", "--next-metainfo",
                 "--key-dir", "--pubkey", "--release-check"):
        parser.add_argument(name, required=True)
    OPTIONS, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    with open(os.path.join(OPTIONS.key_dir, "test-updates.pub"), "rb") as f:
        if base64.b64encode(f.read()).decode() != OPTIONS.pubkey:
            sys.exit("the key in --key-dir is not the one the program was built with")
    harness.main()


if __name__ == "__main__":
    main()
