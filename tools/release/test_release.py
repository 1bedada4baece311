"""The release tool: what it publishes the program's own checker accepts, and what the
program would refuse it does not publish at all (no folder, nothing left behind)."""

import argparse
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "make-release.py")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from harness import running_under_ci  # noqa: E402
CHECKER = None


def debian_package(folder, name="orvane-terminal", version="0.1.5", architecture="amd64"):
    root = tempfile.mkdtemp(dir=folder)
    os.makedirs(os.path.join(root, "DEBIAN"))
    with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
        f.write(f"Package: {name}\nVersion: {version}\nArchitecture: {architecture}\n"
                "Maintainer: Test <test@example.com>\nDescription: test package\n test\n")
    path = os.path.join(folder, f"{name}_{version}_{architecture}.deb")
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", root, path], check=True, capture_output=True)
    return path


class ReleaseTool(unittest.TestCase):
    def setUp(self):
        if shutil.which("minisign") is None:
            if running_under_ci():
                self.fail("minisign is missing (tools/install-deps.sh installs it)")
            self.skipTest("SKIPPED: minisign is missing")
        self.folder = tempfile.mkdtemp(prefix="orvane-release-test-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.keys = {}
        for name in ("maker", "other"):
            key, pub = (os.path.join(self.folder, f"{name}.{ext}") for ext in ("key", "pub"))
            subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", key], check=True, capture_output=True)
            self.keys[name] = (key, pub)
        self.deb = debian_package(self.folder)
        self.nsis = os.path.join(self.folder, "Orvane Terminal_0.1.5_x64-setup.exe")
        with open(self.nsis, "wb") as f:
            f.write(b"MZ\x90\x00 an installer")
        self.out = os.path.join(self.folder, "out")

    def release(self, *extra, version="0.1.5", key="maker", pubkey="maker", deb=None,
                base_url="https://updates.example.com/orvane-terminal/"):
        command = [sys.executable, "-B", TOOL, "--checker", CHECKER, "--version", version,
                   "--key", self.keys[key][0], "--pubkey", self.keys[pubkey][1], "--base-url", base_url,
                   "--out", self.out, "--deb", deb or self.deb, *extra]
        return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60)

    def test_publishes_signed_packages_and_a_manifest_the_program_reads(self):
        result = self.release("--nsis", self.nsis, "--notes", "Faster start-up.", "--pub-date", "2026-12-16T09:00:00Z")
        self.assertEqual(result.returncode, 0, result.stderr)
        folder = os.path.join(self.out, "0.1.5")
        self.assertEqual(result.stdout.strip(), folder)
        deb, nsis = os.path.basename(self.deb), os.path.basename(self.nsis)
        self.assertEqual(sorted(os.listdir(folder)), sorted([deb, deb + ".sig", nsis, nsis + ".sig", "latest.json"]))
        self.assertEqual(sorted(os.listdir(self.out)), ["0.1.5"])
        with open(os.path.join(folder, "latest.json")) as f:
            manifest = json.load(f)
        base = "https://updates.example.com/orvane-terminal/0.1.5/"
        self.assertEqual(manifest["version"], "0.1.5")
        self.assertEqual(manifest["notes"], "Faster start-up.")
        self.assertEqual(manifest["pub_date"], "2026-12-16T09:00:00Z")
        self.assertEqual(sorted(manifest["platforms"]), ["linux-x86_64-deb", "windows-x86_64", "windows-x86_64-nsis"])
        self.assertEqual(manifest["platforms"]["linux-x86_64-deb"]["url"], base + deb)
        self.assertEqual(manifest["platforms"]["windows-x86_64-nsis"]["url"], base + "Orvane%20Terminal_0.1.5_x64-setup.exe")
        # A Windows copy that cannot tell how it was installed is offered the setup program too.
        self.assertEqual(manifest["platforms"]["windows-x86_64"], manifest["platforms"]["windows-x86_64-nsis"])
        # The signatures are minisign's own, for the published bytes, in the manifest as base64.
        # Their trusted comment is the one the program holds a package to: the program's name,
        # the version and the file name (spaces and all), one space apart.
        for name, key in ((deb, "linux-x86_64-deb"), (nsis, "windows-x86_64-nsis")):
            path = os.path.join(folder, name)
            subprocess.run(["minisign", "-V", "-p", self.keys["maker"][1], "-m", path, "-x", path + ".sig"],
                           check=True, capture_output=True)
            with open(path + ".sig", "rb") as f:
                signature = f.read()
            self.assertEqual(base64.b64decode(manifest["platforms"][key]["signature"]), signature)
            self.assertEqual(signature.decode().split("\n")[2], f"trusted comment: orvane-terminal 0.1.5 {name}")

    def test_publishes_nothing_the_program_would_refuse(self):
        not_an_installer = os.path.join(self.folder, "setup.exe")
        with open(not_an_installer, "wb") as f:
            f.write(b"#!/bin/sh\necho not a Windows installer\n")
        cases = [
            # Refused by the program's own code, through the checker.
            ("KeyOtherThanTheProgramsOwn", dict(key="other"),
             "The signature was created with a different key than the one provided"),
            ("DateNotRfc3339", dict(extra=("--pub-date", "2026-13-01T09:00:00Z")), "invalid value for `pub_date`"),
            ("VersionNotSemantic", dict(version="01.2.3", deb=debian_package(self.folder, version="01.2.3")),
             "the program would refuse the manifest"),
            ("BaseUrlNotAUrl", dict(base_url="updates.example.com"), "the program would refuse the manifest"),
            ("NotAWindowsInstaller", dict(extra=("--nsis", not_an_installer)), "invalid updater binary format"),
            # Refused before signing: the update helper would not install these.
            ("DebianVersionDiffers", dict(deb=debian_package(self.folder, version="0.1.4")),
             "its Version is `0.1.4`, not `0.1.5`"),
            ("OtherPackage", dict(deb=debian_package(self.folder, name="orvane-terminal-beta")),
             "its Package is `orvane-terminal-beta`, not `orvane-terminal`"),
            ("OtherArchitecture", dict(deb=debian_package(self.folder, architecture="arm64")),
             "its Architecture is `arm64`, not `amd64`"),
        ]
        for name, arguments, reason in cases:
            with self.subTest(name):
                extra = arguments.pop("extra", ())
                result = self.release(*extra, **arguments)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(reason, result.stderr)
                self.assertEqual(os.listdir(self.out) if os.path.exists(self.out) else [], [])

    def test_never_replaces_a_published_release(self):
        self.assertEqual(self.release().returncode, 0)
        folder = os.path.join(self.out, "0.1.5")
        before = {name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in os.listdir(folder)}
        result = self.release("--notes", "again")
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("a published release is never replaced", result.stderr)
        self.assertEqual({name: os.stat(os.path.join(folder, name)).st_mtime_ns for name in os.listdir(folder)}, before)

    def sign_by_hand(self, path, comment=None):
        """The package's signature as minisign makes it, with its own trusted comment
        ("timestamp:… file:…") when none is given."""
        signature = os.path.join(self.folder, "by-hand.sig")
        command = ["minisign", "-S", "-s", self.keys["maker"][0], "-m", path, "-x", signature]
        subprocess.run(command + (["-t", comment] if comment else []), check=True, capture_output=True,
                       stdin=subprocess.DEVNULL)
        with open(signature, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def test_the_checker_refuses_a_manifest_written_by_hand(self):
        # Without the tool in front: the checker alone turns down what the program turns down.
        manifest = os.path.join(self.folder, "latest.json")
        with open(self.keys["maker"][1], "rb") as f:
            pubkey = base64.b64encode(f.read()).decode()
        deb = os.path.basename(self.deb)
        offered = f"offers it as `orvane-terminal 0.1.5 {deb}`; the package was refused"
        cases = [
            ({"version": "0.1.5", "url": "https://example.com/x.deb"},
             "the `signature` field was not set on the updater response"),
            ({"version": "0.1.5",
              "platforms": {"windows-x86_64-nsis": {"url": "https://example.com/x.exe", "signature": "x"}}},
             "None of the fallback platforms"),
            # Signed by the right key, but not as a release: minisign's own comment, and the
            # comment of another version, which the program takes for another release.
            ({"version": "0.1.5", "url": "https://example.com/" + deb, "signature": self.sign_by_hand(self.deb)},
             "the update package was signed as `timestamp:"),
            ({"version": "0.1.5", "url": "https://example.com/" + deb,
              "signature": self.sign_by_hand(self.deb, f"orvane-terminal 0.1.4 {deb}")},
             f"the update package was signed as `orvane-terminal 0.1.4 {deb}`, but the update server " + offered),
        ]
        for content, reason in cases:
            with self.subTest(reason):
                with open(manifest, "w") as f:
                    json.dump(content, f)
                url = content.get("url", "https://example.com/x.deb")
                result = subprocess.run([CHECKER, "validate", manifest, pubkey, "0.1.5", "deb", self.deb, url],
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertIn(reason, result.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--checker", required=True)
    options, rest = parser.parse_known_args()
    CHECKER = options.checker
    sys.argv[1:] = rest
    unittest.main(verbosity=2)
