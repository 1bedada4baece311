"""The Windows setup program under wine: built and signed from this build
(tools/windows/make-installer.sh) with a certificate authority made for the run, installed
silently or passively into a fresh wine prefix of the run's own, read back (files,
signatures, the Start-menu shortcut with its application id, the uninstall entry) and
uninstalled; and an update in place that waits for the running program to end and starts
the new one with the arguments after /ARGS.

Run inside tests/e2e/with-x.sh (the passive mode shows its progress window). The update cases
install a build whose program is a stand-in that records how it was started
(program_stand_in.cpp), packed by the same script and setup program as the real one."""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

APP_ID = "com.veltrax.orvane-terminal"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + APP_ID
PROGRAM_FILES = {"orvane-terminal.exe", "WebView2Loader.dll", "WebView2Loader-LICENSE.txt",
                 "WebView2Loader-NOTICE.txt", "uninstall.exe"}
SIGNED = ("orvane-terminal.exe", "uninstall.exe")

ARGS = None


def app_id_in_link(data):
    """The System.AppUserModel.ID a shell link file carries in its property store block, read
    as the shell-link and property-store formats lay it out; None when it carries none."""
    size, = struct.unpack_from("<I", data, 0)
    assert size == 0x4C, "not a shell link"
    flags, = struct.unpack_from("<I", data, 0x14)
    at = 0x4C
    if flags & 0x01:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    if flags & 0x02:
        at += struct.unpack_from("<I", data, at)[0]
    unit = 2 if flags & 0x80 else 1
    for flag in (0x04, 0x08, 0x10, 0x20, 0x40):
        if flags & flag:
            at += 2 + unit * struct.unpack_from("<H", data, at)[0]
    while True:
        size, = struct.unpack_from("<I", data, at)
        if size < 4:
            assert data[at + 4:] == b"", "bytes after the terminal block"
            return None
        signature, = struct.unpack_from("<I", data, at + 4)
        if signature == 0xA0000009:
            break
        at += size
    store, end = at + 8, at + size
    while store < end:
        storage_size, version = struct.unpack_from("<II", data, store)
        if storage_size == 0:
            return None
        assert version == 0x53505331
        fmtid = data[store + 8:store + 24]
        if fmtid == bytes.fromhex("55284C9F799F394BA8D0E1D42DE1D5F3"):
            value = store + 24
            while True:
                value_size, pid = struct.unpack_from("<II", data, value)
                if value_size == 0:
                    break
                if pid == 5:
                    vt, _, count = struct.unpack_from("<HHI", data, value + 9)
                    assert vt == 0x1F, f"the id has variant type {vt}"
                    text = data[value + 17:value + 17 + 2 * count].decode("utf-16-le")
                    assert text.endswith("\0")
                    return text[:-1]
                value += value_size
        store += storage_size
    return None


class Setup(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = ARGS.out
        shutil.rmtree(cls.out, ignore_errors=True)
        os.makedirs(cls.out)
        prefix = os.path.join(cls.out, "wine-prefix")
        os.makedirs(prefix)
        cls.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEARCH="win64",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        for name in ("ORVANE_TEST_LAUNCH_RECORD", "ORVANE_TEST_HOLD"):
            cls.env.pop(name, None)
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=cls.env, capture_output=True, timeout=60)
        subprocess.run(["wineboot", "-i"], env=cls.env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        cls.settle()
        cls.make_certificates()
        cls.local = cls.unix_path(cls.windows_env("LOCALAPPDATA"))
        cls.programs = cls.unix_path(cls.windows_env("APPDATA")) + "/Microsoft/Windows/Start Menu/Programs"
        cls.folder = os.path.join(cls.local, "Programs", "Orvane Terminal")
        cls.shortcut = os.path.join(cls.programs, "Orvane Terminal.lnk")
        cls.profile = os.path.join(cls.local, APP_ID)
        cls.setup = cls.make_installer("real")
        cls.setup_a = cls.make_installer("a", "--replace", f"orvane-terminal.exe={ARGS.stand_in_a}")
        cls.setup_b = cls.make_installer("b", "--version", ARGS.next_version,
                                         "--replace", f"orvane-terminal.exe={ARGS.stand_in_b}")

    @classmethod
    def make_certificates(cls):
        """A certificate authority and a code-signing certificate it issued, for this run."""
        certs = os.path.join(cls.out, "certs")
        os.makedirs(certs)

        def openssl(*args):
            subprocess.run(["openssl", *args], cwd=certs, check=True, capture_output=True, timeout=120)

        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                "-subj", "/CN=Orvane Test Authority", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
                "-subj", "/CN=Orvane Test Signer")
        with open(os.path.join(certs, "signer.ext"), "w") as f:
            f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
        openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "signer.pem", "-days", "2", "-extfile", "signer.ext")
        cls.ca = os.path.join(certs, "ca.pem")
        cls.sign_env = dict(os.environ, ORVANE_AUTHENTICODE_CERT=os.path.join(certs, "signer.pem"),
                            ORVANE_AUTHENTICODE_KEY=os.path.join(certs, "signer.key"))
        for name in ("ORVANE_AUTHENTICODE_PKCS12", "ORVANE_AUTHENTICODE_PASSWORD_FILE",
                     "ORVANE_AUTHENTICODE_TIMESTAMP_URL"):
            cls.sign_env.pop(name, None)

    @classmethod
    def make_installer(cls, name, *options):
        done = subprocess.run([ARGS.make_installer, ARGS.build, os.path.join(cls.out, "setup-" + name), *options],
                              env=cls.sign_env, capture_output=True, text=True, timeout=600)
        assert done.returncode == 0, done.stderr
        return done.stdout.strip()

    @classmethod
    def wine(cls, *args, env=None, timeout=300):
        # Output through files, not pipes: a wine server or desktop process started by the
        # command would inherit the pipes and hold them open after the command ended.
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            done = subprocess.run(["wine", *args], env=env or cls.env, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())

    @classmethod
    def settle(cls):
        """Waits until every program of the prefix has ended: the uninstaller runs on from a
        copy of itself after the one started has returned, and setup programs start the
        program in their last step."""
        subprocess.run(["wineserver", "-w"], env=cls.env, check=True, capture_output=True, timeout=300)

    @classmethod
    def windows_env(cls, name):
        return cls.wine("cmd", "/c", "echo", f"%{name}%").stdout.strip()

    @classmethod
    def unix_path(cls, path):
        return subprocess.run(["winepath", "-u", path], env=cls.env, check=True, capture_output=True, text=True,
                              timeout=60).stdout.strip().rstrip("/")

    def windows_path(self, path):
        return subprocess.run(["winepath", "-w", path], env=self.env, check=True, capture_output=True, text=True,
                              timeout=60).stdout.strip()

    def uninstall_entry(self):
        done = self.wine("reg", "query", UNINSTALL_KEY)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.splitlines():
            parts = line.strip().split("    ")
            if len(parts) == 3:
                values[parts[0]] = (parts[1], parts[2])
        return values

    def install(self, setup, *options):
        done = self.wine(setup, *options)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.settle()

    def uninstall(self, *options):
        done = self.wine(os.path.join(self.folder, "uninstall.exe"), *options)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.settle()

    def assert_nothing_installed(self):
        self.assertFalse(os.path.exists(self.folder), os.listdir(self.folder) if os.path.isdir(self.folder) else "")
        self.assertFalse(os.path.exists(self.shortcut))
        self.assertIsNone(self.uninstall_entry())

    def verify_signature(self, path):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", self.ca, "-in", path], capture_output=True,
                              text=True, timeout=120)

    def test_install_read_back_and_uninstall(self):
        # Each mode installs the same; the uninstaller keeps the profile unless told to purge it.
        cases = [
            ("silent", ["/S"], ["/S"], True),
            ("passive, purging the profile", ["/P"], ["/S", "/PURGE"], False),
        ]
        for name, install, uninstall, profile_kept in cases:
            with self.subTest(name):
                self.assert_nothing_installed()
                self.install(self.setup, *install)
                self.assertEqual(set(os.listdir(self.folder)), PROGRAM_FILES)
                shipped = os.path.join(ARGS.build, "app", "WebView2Loader.dll")
                with open(shipped, "rb") as a, open(os.path.join(self.folder, "WebView2Loader.dll"), "rb") as b:
                    self.assertEqual(a.read(), b.read())

                program = self.windows_path(os.path.join(self.folder, "orvane-terminal.exe"))
                self.check_shortcut(program)
                self.check_uninstall_entry(program, ARGS.version)

                # The person's profile, as the program would have made it.
                os.makedirs(os.path.join(self.profile, "EBWebView"), exist_ok=True)
                with open(os.path.join(self.profile, "EBWebView", "Cookies"), "w") as f:
                    f.write("kept")
                self.uninstall(*uninstall)
                self.assert_nothing_installed()
                self.assertEqual(os.path.exists(os.path.join(self.profile, "EBWebView", "Cookies")), profile_kept)
                shutil.rmtree(self.profile, ignore_errors=True)

    def check_shortcut(self, program):
        probe = self.wine(ARGS.probe, self.windows_path(self.shortcut))
        self.assertEqual(probe.returncode, 0, probe.stderr)
        lines = probe.stdout.splitlines()
        self.assertIn(f"target {program}", lines)
        self.assertIn(f"folder {self.windows_path(self.folder)}", lines)
        self.assertIn(f"icon {program},0", lines)
        # Where the system reads properties of links (Windows), it reads our id; wine's link
        # object keeps none, so the file's property store is read here directly.
        self.assertTrue(f"app-id {APP_ID}" in lines or "app-id-unsupported" in lines, lines)
        with open(self.shortcut, "rb") as f:
            self.assertEqual(app_id_in_link(f.read()), APP_ID)

    def check_uninstall_entry(self, program, version):
        entry = self.uninstall_entry()
        self.assertIsNotNone(entry)
        uninstaller = self.windows_path(os.path.join(self.folder, "uninstall.exe"))
        expected = {
            "DisplayName": ("REG_SZ", "Orvane Terminal"),
            "DisplayVersion": ("REG_SZ", version),
            "Publisher": ("REG_SZ", "Veltrax"),
            "DisplayIcon": ("REG_SZ", f'"{program}",0'),
            "InstallLocation": ("REG_SZ", self.windows_path(self.folder)),
            "UninstallString": ("REG_SZ", f'"{uninstaller}"'),
            "QuietUninstallString": ("REG_SZ", f'"{uninstaller}" /S'),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }
        self.assertEqual({name: entry.get(name) for name in expected}, expected)
        kind, size = entry["EstimatedSize"]
        self.assertEqual(kind, "REG_DWORD")
        on_disk = sum(os.path.getsize(os.path.join(self.folder, name)) for name in os.listdir(self.folder))
        self.assertAlmostEqual(int(size, 16), on_disk / 1024, delta=len(PROGRAM_FILES))

    def test_signatures(self):
        # The setup program, and what it installs: the program and the uninstaller, which was
        # signed before it was packed.
        self.install(self.setup, "/S")
        try:
            for path in [self.setup] + [os.path.join(self.folder, name) for name in SIGNED]:
                with self.subTest(os.path.basename(path)):
                    done = self.verify_signature(path)
                    self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                    self.assertIn("Signature verification: ok", done.stdout)
                    self.assertIn("/CN=Orvane Test Signer", done.stdout)
        finally:
            self.uninstall("/S")

    def start_holding(self, record, hold):
        """Starts the installed release, which holds its program file until `hold` goes and
        writes its starts and ends to `record`; returns the environment that records them."""
        launch_env = dict(self.env, ORVANE_TEST_LAUNCH_RECORD=self.windows_path(record))
        with open(hold, "w"):
            pass
        running = subprocess.Popen(["wine", os.path.join(self.folder, "orvane-terminal.exe")],
                                   env=dict(launch_env, ORVANE_TEST_HOLD=self.windows_path(hold)),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: running.poll() is None and running.kill())
        deadline = time.monotonic() + 120
        while not os.path.exists(record) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(record), "release a did not start")
        return launch_env

    def test_update_waits_for_the_program_and_starts_the_new_one(self):
        record = os.path.join(self.out, "launches.txt")
        hold = os.path.join(self.out, "hold")
        if os.path.exists(record):
            os.remove(record)
        self.install(self.setup_a, "/S")
        self.addCleanup(self.settle)
        self.addCleanup(lambda: os.path.exists(hold) and os.remove(hold))
        launch_env = self.start_holding(record, hold)

        # The updater's command line in quiet mode, with the arguments the program had.
        update = subprocess.Popen(["wine", self.setup_b, "/S", "/R", "/UPDATE", "/ARGS", "a", "b c", 'q"uote'],
                                  env=launch_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: update.poll() is None and update.kill())
        # Long enough for a setup program that did not wait to have replaced the files and
        # started release b; one that waits is still waiting.
        time.sleep(5)
        self.assertIsNone(update.poll(), "the setup program ended while the program still ran")
        os.remove(hold)
        self.assertEqual(update.wait(timeout=120), 0)
        self.settle()

        with open(record, encoding="utf-8") as f:
            launches = [line.split("\t") for line in f.read().splitlines()]
        # Release b started after release a ended, with every argument after /ARGS as given.
        self.assertEqual(launches,
                         [["a", "started"], ["a", "ended"], ["b", "started", "a", "b c", 'q"uote'], ["b", "ended"]])
        program = self.windows_path(os.path.join(self.folder, "orvane-terminal.exe"))
        self.check_uninstall_entry(program, ARGS.next_version)
        self.check_shortcut(program)
        self.uninstall("/S")
        self.assert_nothing_installed()

    def test_update_gives_up_on_a_program_that_keeps_running(self):
        # The wait is bounded: a program that does not end leaves its install as it was, and
        # the setup program ends with status 2 instead of waiting for ever.
        record = os.path.join(self.out, "launches-held.txt")
        hold = os.path.join(self.out, "hold-on")
        self.install(self.setup_a, "/S")
        self.addCleanup(self.settle)
        self.addCleanup(lambda: os.path.exists(hold) and os.remove(hold))
        with open(os.path.join(self.folder, "orvane-terminal.exe"), "rb") as f:
            installed = f.read()
        launch_env = self.start_holding(record, hold)

        done = self.wine(self.setup_b, "/S", "/R", "/UPDATE", "/ARGS", env=launch_env, timeout=300)
        self.assertEqual(done.returncode, 2)
        with open(os.path.join(self.folder, "orvane-terminal.exe"), "rb") as f:
            self.assertEqual(f.read(), installed)
        program = self.windows_path(os.path.join(self.folder, "orvane-terminal.exe"))
        self.check_uninstall_entry(program, ARGS.version)
        os.remove(hold)
        self.settle()
        with open(record, encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), ["a\tstarted", "a\tended"])
        self.uninstall("/S")
        self.assert_nothing_installed()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--make-installer", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--stand-in-a", required=True)
    parser.add_argument("--stand-in-b", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--next-version", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
