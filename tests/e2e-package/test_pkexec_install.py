"""The package manager reached through pkexec, as a user who is not root: the updater's own
install routine (pkexec_probe) runs as `nobody` in a private mount namespace whose system bus
and polkit daemon the test starts, with a polkit rule that grants or refuses running
programs as root. Needs root to set that up (CI runs as root); it installs and purges the
package on the machine it runs on."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PACKAGE = "orvane-terminal"
HERE = os.path.dirname(os.path.abspath(__file__))
OPTIONS = None

RULE = """polkit.addRule(function(action, subject) {
  if (action.id == "org.freedesktop.policykit.exec" && subject.user == "nobody"
      && action.lookup("program") == "/usr/bin/apt-get") return polkit.Result.%s;
});
"""


def installed_version():
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", PACKAGE], capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout.startswith("install ok installed"):
        return None
    return result.stdout.split()[-1]


class PkexecInstall(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            if os.environ.get("CI") == "true":
                self.fail("the pkexec test sets up a system bus and installs packages: it must run as root in CI")
            self.skipTest("needs root")
        for tool in ("/usr/bin/pkexec", "/usr/lib/polkit-1/polkitd", "/usr/bin/dbus-daemon", "/usr/bin/unshare",
                     "/usr/bin/setpriv"):
            self.assertTrue(os.access(tool, os.X_OK), f"{tool} is missing (tools/install-deps.sh installs it)")
        self.assertIsNone(installed_version(),
                          f"{PACKAGE} is already installed here; the test installs and purges it, so it stops")
        self.folder = tempfile.mkdtemp(prefix="orvane-pkexec-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(self.purge)
        os.chmod(self.folder, 0o755)
        packages = [p for p in os.listdir(OPTIONS.package_dir) if p.endswith(".deb")]
        self.assertEqual(len(packages), 1, packages)
        self.package = os.path.join(self.folder, packages[0])
        shutil.copyfile(os.path.join(OPTIONS.package_dir, packages[0]), self.package)
        os.chmod(self.package, 0o644)
        self.architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True,
                                           check=True).stdout.strip()

    def purge(self):
        if installed_version() is not None:
            subprocess.run(["dpkg", "--purge", PACKAGE], check=True, capture_output=True)

    def install_as_nobody(self, verdict):
        rule = os.path.join(self.folder, "rule.js")
        with open(rule, "w") as f:
            f.write(RULE % verdict)
        return subprocess.run(
            ["unshare", "-m", "--propagation", "private", os.path.join(HERE, "pkexec-namespace.sh"), rule, "nobody",
             "--", OPTIONS.probe, self.package, PACKAGE, self.architecture],
            capture_output=True, text=True, timeout=240, stdin=subprocess.DEVNULL)

    def test_granted_authorisation_installs_the_package(self):
        result = self.install_as_nobody("YES")
        self.assertEqual((result.returncode, result.stdout), (0, "installed\n"), result.stderr)
        self.assertEqual(installed_version(), OPTIONS.version)

    def test_refused_authorisation_installs_nothing(self):
        result = self.install_as_nobody("NO")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout,
                         "the authorisation to install the update was refused or could not be obtained (Error executing "
                         "command as another user: Not authorized); the installed version is unchanged\n")
        self.assertIsNone(installed_version())


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("--probe", "--package-dir", "--version"):
        parser.add_argument(name, required=True)
    OPTIONS, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    unittest.main(verbosity=2)
