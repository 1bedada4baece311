"""The update helper program as its caller starts it, through the real spawn path: the caller
sets tight limits, another working folder, umask 077, a blocked and an ignored signal, then
hands the helper a package signed with the build's test key. In a private mount namespace a
recording stand-in is mounted over /usr/bin/apt-get; it writes down what the package manager
would have been given (its arguments, working folder, umask, signal mask and ignored signals,
and its limits). Nothing is installed. Needs root, as the helper does.

  clean_slate_test.py --helper PATH --key-dir DIR"""

import argparse
import base64
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

OPTIONS = None
PACKAGE = "orvane-terminal"
VERSION = "999.0.0"

RECORDER = """#!/bin/sh
{{
  echo "argv $*"
  echo "cwd $(pwd)"
  echo "umask $(umask)"
  # Read by the shell itself: it blocks signals while it waits for a child of its own.
  while read -r line; do
    case "$line" in SigBlk:* | SigIgn:*) echo "$line" ;; esac
  done < /proc/$$/status
  cat /proc/$$/limits
}} > {record}
"""


def running_under_ci():
    return os.environ.get("CI", "") not in ("", "false", "0")


def run(*command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120, **kwargs)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def make_frame(folder):
    """A real Debian package of the program's name for this system, signed with the test key,
    framed as the program hands it to the helper."""
    root = os.path.join(folder, "package")
    os.makedirs(os.path.join(root, "DEBIAN"))
    os.makedirs(os.path.join(root, "usr", "share", "doc", PACKAGE))
    architecture = run("dpkg", "--print-architecture").strip()
    with open(os.path.join(root, "DEBIAN", "control"), "w") as control:
        control.write(f"Package: {PACKAGE}\nVersion: {VERSION}\nArchitecture: {architecture}\n"
                      "Maintainer: Test <test@example.invalid>\nDescription: clean slate test package\n")
    # Larger than the caller's file-size limit, so that a helper that keeps that limit fails.
    with open(os.path.join(root, "usr", "share", "doc", PACKAGE, "filler"), "wb") as filler:
        filler.write(os.urandom(64 * 1024))
    deb = os.path.join(folder, "update.deb")
    run("dpkg-deb", "--build", "--root-owner-group", "-Znone", root, deb)
    run("minisign", "-S", "-s", os.path.join(OPTIONS.key_dir, "test-updates.key"), "-m", deb, "-x", deb + ".sig",
        "-t", f"{PACKAGE} {VERSION} update.deb")
    with open(deb + ".sig", "rb") as sig:
        signature = base64.b64encode(sig.read())
    with open(deb, "rb") as package:
        body = package.read()
    frame = os.path.join(folder, "frame")
    with open(frame, "wb") as out:
        out.write(b"orvane-update 1\nrelease " + VERSION.encode() + b"\n")
        out.write(b"signature %d\n" % len(signature) + signature)
        out.write(b"package %d\n" % len(body) + body)
    return frame


# What a hostile caller sets before it starts the helper: `ulimit -S` lowers soft limits only,
# `ulimit -f 2` and `ulimit -n 12` the hard ones too.
HOSTILE_LIMITS = {
    resource.RLIMIT_FSIZE: 2 * 1024,
    resource.RLIMIT_NOFILE: 12,
    resource.RLIMIT_STACK: 1 << 20,
    resource.RLIMIT_NPROC: 64,
    resource.RLIMIT_AS: 4 << 30,
    resource.RLIMIT_CPU: 60,
}


def hostile_caller(elsewhere, hard):
    def prepare():
        for limit, value in HOSTILE_LIMITS.items():
            lower_hard = hard and limit in (resource.RLIMIT_FSIZE, resource.RLIMIT_NOFILE)
            resource.setrlimit(limit, (value, value if lower_hard else resource.getrlimit(limit)[1]))
        resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.getrlimit(resource.RLIMIT_CORE)[1]))
        os.chdir(elsewhere)
        os.umask(0o077)
        signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
    return prepare


def inside(record_folder, frame, hard):
    """Runs in the private mount namespace: mounts the stand-in, starts the helper as a
    hostile caller would and prints the helper's status and line, then the record."""
    record = os.path.join(record_folder, "record")
    recorder = os.path.join(record_folder, "apt-get")
    with open(recorder, "w") as script:
        script.write(RECORDER.format(record=record))
    os.chmod(recorder, 0o755)
    run("mount", "--bind", recorder, "/usr/bin/apt-get")
    elsewhere = os.path.join(record_folder, "elsewhere")
    os.mkdir(elsewhere)
    with open(frame, "rb") as stdin:
        helper = subprocess.run([OPTIONS.helper, "--update"], stdin=stdin, capture_output=True, text=True,
                                timeout=120, preexec_fn=hostile_caller(elsewhere, hard == "hard"))
    print(f"status {helper.returncode}")
    print(f"line {helper.stdout.strip()} {helper.stderr.strip()}")
    if os.path.exists(record):
        with open(record) as seen:
            sys.stdout.write(seen.read())


def limits_of(record):
    """The soft and hard limits the stand-in had, by the names /proc/PID/limits gives them."""
    limits = {}
    for line in record.splitlines():
        if line.startswith("Max "):
            limits[line[:26].strip()] = tuple(line[26:].split()[:2])
    return limits


def may_raise_hard_limits():
    """Whether this process has the right to raise hard limits (CAP_SYS_RESOURCE), which a
    container may withhold even from root. The helper, started from here, has it or not alike."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("CapEff:"):
                return bool(int(line.split()[1], 16) & (1 << 24))
    return False


class CleanSlate(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            message = "the update helper runs as root, and so must this test"
            if running_under_ci():
                self.fail(message)
            self.skipTest(message)
        for tool in ("unshare", "mount", "dpkg-deb", "minisign"):
            if shutil.which(tool) is None:
                self.fail(f"{tool} is missing (tools/install-deps.sh installs it)")
        folder = tempfile.TemporaryDirectory(prefix="orvane-clean-slate-")
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        os.chmod(self.folder, 0o755)
        self.frame = make_frame(self.folder)

    def run_helper(self, hard):
        record = tempfile.mkdtemp(prefix="run-", dir=self.folder)
        os.chmod(record, 0o755)
        result = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", sys.executable, "-B", os.path.abspath(__file__),
             "--helper", OPTIONS.helper, "--key-dir", OPTIONS.key_dir, "--inside", record, self.frame, hard],
            capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        output = result.stdout
        lines = dict(line.split(" ", 1) for line in output.splitlines()
                     if line.split(" ", 1)[0] in ("status", "line", "argv", "cwd", "umask"))
        return output, lines

    def assert_clean_slate(self, output, lines):
        self.assertEqual(lines.get("status"), "0", output)
        self.assertEqual(lines["line"].strip(), f"installed {PACKAGE} {VERSION}", output)
        argv = lines["argv"].split()
        self.assertEqual(argv[:4], ["install", "--yes", "--no-remove", "--quiet"], output)
        self.assertRegex(argv[4], rf"^/var/lib/{PACKAGE}/update-[A-Za-z0-9]{{6}}/update\.deb$")
        self.assertEqual(lines["cwd"], "/")
        self.assertEqual(lines["umask"], "0022")
        signals = dict(line.split(":", 1) for line in output.splitlines() if line.startswith(("SigBlk:", "SigIgn:")))
        self.assertEqual(int(signals["SigBlk"], 16), 0, output)
        # Signals 32 and 33 are the C library's own: no program may set them, and its spawn
        # hands them on ignored until the started program's C library takes them.
        self.assertEqual(int(signals["SigIgn"], 16) & ~(0b11 << 31), 0, output)
        with open("/proc/sys/kernel/threads-max") as threads:
            share = str(int(threads.read()) // 2)
        expected = {
            "Max file size": ("unlimited", "unlimited"),
            "Max open files": ("1024", "4096"),
            "Max processes": (share, share),
            "Max address space": ("unlimited", "unlimited"),
            "Max core file size": ("0", "unlimited"),
            "Max stack size": (str(8 << 20), "unlimited"),
            "Max cpu time": ("unlimited", "unlimited"),
        }
        limits = limits_of(output)
        self.assertEqual({name: limits.get(name) for name in expected}, expected, output)

    def test_the_package_manager_gets_default_limits_in_the_root_folder_whatever_the_caller_set(self):
        self.assert_clean_slate(*self.run_helper("soft"))

    def test_a_lowered_hard_limit_is_reset_or_nothing_is_installed(self):
        output, lines = self.run_helper("hard")
        if may_raise_hard_limits():
            self.assert_clean_slate(output, lines)
            return
        # Without the right to raise it, the caller's hard limit would reach the package
        # manager: the helper installs nothing instead.
        self.assertEqual(lines.get("status"), "1", output)
        self.assertEqual(lines["line"].strip(), "the update helper could not reset the file size limit it was "
                         "started with (Operation not permitted); nothing was installed", output)
        self.assertNotIn("argv", lines, output)


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--helper", required=True)
    parser.add_argument("--key-dir", required=True)
    parser.add_argument("--inside", nargs=3)
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.helper = os.path.abspath(OPTIONS.helper)
    OPTIONS.key_dir = os.path.abspath(OPTIONS.key_dir)
    if OPTIONS.inside:
        inside(*OPTIONS.inside)
        return
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
