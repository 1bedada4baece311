"""The update helper reached through pkexec by a user who is not root. In a private mount
namespace the test starts a system bus and polkitd with a rule of its own (granting or
refusing the program's polkit actions to `nobody`), then, as `nobody`, either runs the
updater's own install routine (pkexec_probe) or starts the helper itself and writes to it
what a hostile local process would. Needs root to set that up (CI runs as root); it
installs and purges the package on the machine it runs on.

Package A is the build's package; B is the same build packed at the next version. Both are
signed with the build's test key, which the packaged helper trusts."""

import argparse
import base64
import contextlib
import glob
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PACKAGE = "orvane-terminal"
HELPER = f"/usr/lib/{PACKAGE}/{PACKAGE}-update-helper"
WORK = f"/var/lib/{PACKAGE}"
STATUS = "/var/lib/dpkg/status"
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
OPTIONS = None

RULE = """polkit.addRule(function(action, subject) {
  if (subject.user != "nobody") return;
  if (action.id == "com.veltrax.orvane-terminal.update") return polkit.Result.%s;
  if (action.id == "com.veltrax.orvane-terminal.downgrade") return polkit.Result.%s;
  if (action.id == "org.freedesktop.policykit.exec") return polkit.Result.NO;
});
"""

# Run as `nobody` against the helper's copy while it exists: every way of changing the file
# the package manager is given must fail. Prints one line per attempt that succeeded.
TAMPER = r"""
import os, sys
work, folder, copy = sys.argv[1:4]
attempts = {
    "write the copy": lambda: open(copy, "r+b").write(b"x"),
    "truncate the copy": lambda: os.truncate(copy, 0),
    "remove the copy": lambda: os.unlink(copy),
    "rename the copy": lambda: os.rename(copy, copy + ".old"),
    "add a file beside it": lambda: open(os.path.join(folder, "other.deb"), "wb").close(),
    "link a file beside it": lambda: os.symlink("/tmp", os.path.join(folder, "link")),
    "rename its folder": lambda: os.rename(folder, folder + ".old"),
    "add a folder to the work folder": lambda: os.mkdir(os.path.join(work, "update-mine")),
    "change the copy's mode": lambda: os.chmod(copy, 0o666),
    "change its folder's mode": lambda: os.chmod(folder, 0o777),
}
for name, attempt in attempts.items():
    try:
        attempt()
        print("succeeded:", name)
    except PermissionError:
        pass
"""


def run(*command, check=True, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result


def installed_version():
    result = run("dpkg-query", "-W", "-f=${Status} ${Version}", PACKAGE, check=False)
    if result.returncode != 0 or not result.stdout.startswith("install ok installed"):
        return None
    return result.stdout.split()[-1]


def database():
    with open(STATUS, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def sign(key, path):
    run("minisign", "-S", "-s", key, "-m", path, "-x", path + ".minisig", "-t", "pkexec test")
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def frame_head(release, signature, size):
    """What the program writes before the package's bytes (updater/helper/frame.hpp)."""
    return f"orvane-update 1\nrelease {release}\nsignature {len(signature)}\n{signature}package {size}\n".encode()


class Packages:
    """Packages A and B and their signatures, made once for all cases."""

    def __init__(self, folder):
        found = glob.glob(os.path.join(OPTIONS.package_dir, "*.deb"))
        assert len(found) == 1, found
        self.a = os.path.join(folder, os.path.basename(found[0]))
        shutil.copyfile(found[0], self.a)
        made = run(os.path.join(ROOT, "tools", "package", "make-deb.sh"), OPTIONS.build, folder,
                   "--version", OPTIONS.next_version)
        self.b = made.stdout.strip().splitlines()[-1]
        key = os.path.join(OPTIONS.key_dir, "test-updates.key")
        self.a_signature = sign(key, self.a)
        self.b_signature = sign(key, self.b)
        other_key = os.path.join(folder, "other.key")
        run("minisign", "-G", "-W", "-p", os.path.join(folder, "other.pub"), "-s", other_key)
        self.b_signed_by_other_key = sign(other_key, self.b)
        with open(self.b, "rb") as f:
            self.b_bytes = f.read()
        with open(self.a, "rb") as f:
            self.a_bytes = f.read()
        for path in (folder, self.a, self.b, self.a + ".minisig", self.b + ".minisig"):
            os.chmod(path, 0o755 if os.path.isdir(path) else 0o644)


class HelperThroughPkexec(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvane-pkexec-")
        try:
            cls.packages = Packages(cls.folder)
        except BaseException:
            shutil.rmtree(cls.folder, True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def setUp(self):
        if os.geteuid() != 0:
            # Asked for (tests/e2e-package/system-test.sh) but unable to do it.
            self.fail("the pkexec test sets up a system bus and installs packages: run it as root")
        for tool in ("/usr/bin/pkexec", "/usr/lib/polkit-1/polkitd", "/usr/bin/dbus-daemon", "/usr/bin/unshare",
                     "/usr/bin/setpriv", "/usr/bin/minisign"):
            self.assertTrue(os.access(tool, os.X_OK), f"{tool} is missing (tools/install-deps.sh installs it)")
        self.assertIsNone(installed_version(),
                          f"{PACKAGE} is already installed here; the test installs and purges it, so it stops")
        self.addCleanup(self.purge)
        # A, as a person installs it: with it come the helper and the polkit actions.
        run("apt-get", "install", "--yes", "--quiet", self.packages.a)
        self.assertEqual(installed_version(), OPTIONS.version)
        self.assertTrue(os.access(HELPER, os.X_OK))

    def purge(self):
        if installed_version() is not None:
            run("dpkg", "--purge", PACKAGE)
        self.assertFalse(os.path.exists(WORK), "the helper left its work folder behind")

    def as_nobody(self, command, update="YES", downgrade="NO", **kwargs):
        """Starts `command` as nobody inside the namespace with its own bus and polkit."""
        rule = os.path.join(self.folder, "rule.js")
        with open(rule, "w") as f:
            f.write(RULE % (update, downgrade))
        return subprocess.Popen(
            ["unshare", "-m", "--propagation", "private", os.path.join(HERE, "pkexec-namespace.sh"), rule, "nobody",
             "--", *command], stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)

    def probe(self, package, signature, release, *extra, **rule):
        signature_file = os.path.join(self.folder, "signature.txt")
        with open(signature_file, "w") as f:
            f.write(signature)
        os.chmod(signature_file, 0o644)
        process = self.as_nobody([OPTIONS.probe, package, signature_file, release, *extra], stdin=subprocess.DEVNULL,
                                 **rule)
        out, err = process.communicate(timeout=300)
        return process.returncode, out.decode(), err.decode()

    def hand_helper(self, mode, release, signature, package_bytes, **rule):
        """A caller that writes the helper's input itself."""
        process = self.as_nobody(["/usr/bin/pkexec", HELPER, mode], stdin=subprocess.PIPE, **rule)
        out, err = process.communicate(frame_head(release, signature, len(package_bytes)) + package_bytes, timeout=300)
        return process.returncode, out.decode(), err.decode()

    def test_the_updaters_install_routine_installs_signed_b(self):
        status, out, err = self.probe(self.packages.b, self.packages.b_signature, OPTIONS.next_version)
        self.assertEqual((status, out), (0, "installed\n"), err)
        self.assertEqual(installed_version(), OPTIONS.next_version)

    def test_refused_authorisation_installs_nothing(self):
        before = database()
        status, out, err = self.probe(self.packages.b, self.packages.b_signature, OPTIONS.next_version, update="NO")
        self.assertEqual(status, 1, err)
        self.assertEqual(out, "the authorisation to install the update was refused or could not be obtained (Error "
                              "executing command as another user: Not authorized); the installed version is "
                              "unchanged\n")
        self.assertEqual(database(), before)

    def test_the_package_manager_reads_a_copy_the_caller_cannot_change(self):
        """The helper's copy of B is checked while it is written and while it is installed.

        The caller streams B and stops halfway: by then the helper has made its copy, which is
        checked from outside (owner, modes, every folder above it) and attacked as `nobody`.
        Then the rest of B goes in, and while the package manager runs (its command line names
        the copy) the same file, by inode, is checked again."""
        package = self.packages.b_bytes
        half = len(package) // 2
        process = self.as_nobody(["/usr/bin/pkexec", HELPER, "--update"], stdin=subprocess.PIPE)
        with contextlib.ExitStack() as stack:
            # On a failure the helper gets the end of its input, refuses and ends; the
            # namespace script then stops its bus and polkit.
            stack.callback(lambda: (process.stdin.closed or process.stdin.close(), process.wait(120)))
            process.stdin.write(frame_head(OPTIONS.next_version, self.packages.b_signature, len(package)))
            process.stdin.write(package[:half])
            process.stdin.flush()
            copy = self.wait_for_copy(process, half)
            folder = os.path.dirname(copy)
            first = os.stat(copy)
            self.check_only_root_can_write(copy)
            tamper = run("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                         sys.executable, "-c", TAMPER, WORK, folder, copy)
            self.assertEqual(tamper.stdout, "", "nobody changed the helper's copy")
            self.assertEqual(os.stat(copy).st_size, half, "the copy changed while nobody tried")

            process.stdin.write(package[half:])
            process.stdin.close()
            seen = None
            deadline = time.monotonic() + 240
            while process.poll() is None and time.monotonic() < deadline:
                if seen is None and self.package_manager_reading(copy):
                    seen = os.stat(copy)
                    self.check_only_root_can_write(copy)
                time.sleep(0.01)
            process.wait(60)
            stack.pop_all()
        # What it writes fits in the pipes, so reading after the end cannot hold it up.
        with process.stdout, process.stderr:
            out, err = process.stdout.read().decode(), process.stderr.read().decode()
        self.assertEqual((process.returncode, out), (0, f"installed {PACKAGE} {OPTIONS.next_version}\n"), err)
        self.assertIsNotNone(seen, "the package manager was never seen reading the copy")
        self.assertEqual((seen.st_ino, seen.st_dev, seen.st_size), (first.st_ino, first.st_dev, len(package)))
        self.assertEqual(installed_version(), OPTIONS.next_version)
        self.assertFalse(os.path.exists(folder), "the copy's folder was left behind")

    def wait_for_copy(self, process, size):
        """The helper's copy, once it holds `size` bytes."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            copies = glob.glob(os.path.join(WORK, "update-*", "update.deb"))
            if copies and os.stat(copies[0]).st_size == size:
                self.assertEqual(len(copies), 1, copies)
                return copies[0]
            self.assertIsNone(process.poll(), "the helper ended early")
            time.sleep(0.01)
        self.fail(f"the helper's copy did not reach {size} bytes")

    def check_only_root_can_write(self, copy):
        info = os.stat(copy)
        self.assertEqual((info.st_uid, info.st_mode & 0o7777), (0, 0o644), copy)
        path = os.path.dirname(copy)
        while True:
            info = os.lstat(path)
            self.assertEqual(info.st_uid, 0, path)
            self.assertEqual(info.st_mode & 0o022, 0, f"{path} is writable by others: {oct(info.st_mode)}")
            if path == "/":
                break
            path = os.path.dirname(path)

    @staticmethod
    def package_manager_reading(copy):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            with contextlib.suppress(OSError):
                with open(f"/proc/{entry}/cmdline", "rb") as f:
                    argv = f.read().split(b"\0")
                if argv[0].endswith(b"apt-get") and copy.encode() in argv:
                    return True
        return False

    def test_a_caller_is_refused_anything_the_release_key_did_not_sign_or_that_goes_back(self):
        # B is installed, so A is the older signed package.
        run("apt-get", "install", "--yes", "--quiet", self.packages.b)
        self.assertEqual(installed_version(), OPTIONS.next_version)
        tampered = bytearray(self.packages.b_bytes)
        tampered[len(tampered) // 2] ^= 0x01
        b, a = self.packages.b_bytes, self.packages.a_bytes
        nothing = "; nothing was installed\n"
        cases = [
            ("tampered B", "--update", OPTIONS.next_version, self.packages.b_signature, bytes(tampered), 1,
             "the update package was refused: The signature verification failed" + nothing),
            ("B signed by another key", "--update", OPTIONS.next_version, self.packages.b_signed_by_other_key, b, 1,
             "the update package was refused: The signature was created with a different key than the one "
             "provided" + nothing),
            ("unsigned B", "--update", OPTIONS.next_version, base64.b64encode(b"no signature").decode(), b, 1,
             "the update package was refused: Invalid encoding in minisign data" + nothing),
            ("signed A announced as a newer release", "--update", "9.0.0", self.packages.a_signature, a, 1,
             f"the update package is version `{OPTIONS.version}`, but the release is version `9.0.0`" + nothing),
            ("signed A as an update", "--update", OPTIONS.version, self.packages.a_signature, a, 1,
             f"the update package's version `{OPTIONS.version}` is not newer than the installed version "
             f"`{OPTIONS.next_version}`; an older or equal version is installed only when the update allows "
             "downgrades and going back was authorised" + nothing),
            # The downgrade action is not granted: pkexec itself refuses.
            ("signed A as a downgrade", "--downgrade", OPTIONS.version, self.packages.a_signature, a, 127,
             "Error executing command as another user: Not authorized"),
            # Any other first argument is no action of the program's: pkexec's generic one,
            # which the rule refuses.
            ("signed B under another argument", "--Update", OPTIONS.next_version, self.packages.b_signature, b, 127,
             "Error executing command as another user: Not authorized"),
        ]
        before = database()
        for name, mode, release, signature, package, status, said in cases:
            with self.subTest(name):
                code, out, err = self.hand_helper(mode, release, signature, package)
                self.assertEqual(code, status, out + err)
                self.assertIn(said, out + err)
                self.assertEqual(database(), before, "dpkg's database changed")
                self.assertEqual(installed_version(), OPTIONS.next_version)
                self.assertFalse(os.path.exists(WORK), "the helper left its work folder behind")

    def test_going_back_takes_the_downgrade_action(self):
        run("apt-get", "install", "--yes", "--quiet", self.packages.b)
        status, out, err = self.probe(self.packages.a, self.packages.a_signature, OPTIONS.version, "--downgrade",
                                      downgrade="YES")
        self.assertEqual((status, out), (0, "installed\n"), err)
        self.assertEqual(installed_version(), OPTIONS.version)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("--probe", "--package-dir", "--version", "--build", "--next-version", "--key-dir"):
        parser.add_argument(name, required=True)
    OPTIONS, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    unittest.main(verbosity=2)
