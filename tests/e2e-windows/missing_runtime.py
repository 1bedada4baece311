"""The Windows program on a machine without the web view runtime, under wine and Xvfb: it shows
the missing-runtime task dialog with its exact texts, hands the dialog's link to the shell,
and once the dialog is closed (its button, or its title-bar button) ends with status 101 and the start-up
error, leaving no window behind.

Run inside tests/e2e/with-x.sh. A fresh wine prefix is made for the run (no runtime can be in
it); its https handler is a recorder of ours, so what the shell was asked to open is known.
A screenshot of the dialog is kept in the output folder."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
# Three paragraphs, blank lines between them, a line break at the end; the link's visible
# text is its address.
CONTENT = ("Could not find the WebView2 Runtime.\n\n"
           f'Make sure it is installed or download it from <A HREF="{DOWNLOAD_PAGE}">{DOWNLOAD_PAGE}</A>\n\n'
           "You may have it installed on another user account, but it is not available for this one.\n")
STARTUP_ERROR = "Failed to setup app: Could not find the webview runtime, make sure it is installed"

ARGS = None


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "r": "\r", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class MissingRuntime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.out = ARGS.out
        os.makedirs(cls.out, exist_ok=True)
        prefix = os.path.join(cls.out, "wine-prefix")
        shutil.rmtree(prefix, ignore_errors=True)
        os.makedirs(prefix)
        cls.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEARCH="win64",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        # One wine server for the whole run, started with no pipe of ours: a server (or a
        # desktop process) started by a later wine command would inherit that command's
        # output pipes and keep them open after the command ended.
        subprocess.run(["wineserver", "-p"], env=cls.env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        # Ended however the run goes (tearDownClass is skipped when setting up fails).
        cls.addClassCleanup(subprocess.run, ["wineserver", "-k"], env=cls.env, capture_output=True, timeout=60)
        subprocess.run(["wineboot", "-i"], env=cls.env, check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        # The shell's https handler in this prefix is our recorder.
        recorder = cls.windows_path(ARGS.recorder)
        subprocess.run(["wine", "reg", "add", r"HKLM\Software\Classes\https\shell\open\command", "/ve", "/d",
                        f'"{recorder}" "%1"', "/f"], env=cls.env, check=True, capture_output=True, timeout=60)
        cls.record = os.path.join(cls.out, "opened-links.txt")
        cls.env["ORVANE_TEST_LINK_RECORD"] = cls.windows_path(cls.record)

    @classmethod
    def windows_path(cls, path):
        return subprocess.run(["winepath", "-w", path], env=cls.env, check=True, capture_output=True,
                              text=True, timeout=60).stdout.strip()

    def probe(self, *args, timeout=90):
        # Output through files, not pipes, for the same reason as above.
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            done = subprocess.run(["wine", ARGS.probe, *args], env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())

    def start_program(self):
        if os.path.exists(self.record):
            os.remove(self.record)
        self.stderr = tempfile.TemporaryFile("w+")
        self.addCleanup(self.stderr.close)
        self.program = subprocess.Popen(["wine", ARGS.program], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        self.addCleanup(self.stop_program)
        found = self.probe("find", "Error", "60000")
        self.assertEqual(found.returncode, 0, "no dialog titled Error appeared: " + found.stderr)
        return [line.split(" ", 3) for line in found.stdout.splitlines()]

    def stop_program(self):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait()

    def finish(self):
        try:
            self.program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end after its dialog was closed")
        self.stderr.seek(0)
        stderr = self.stderr.read()
        self.assertEqual(self.program.returncode, 101, stderr)
        self.assertIn(STARTUP_ERROR, stderr.splitlines())
        # The process has ended, and neither the dialog nor a main window is left.
        for title in ("Error", "Orvane Terminal"):
            left = self.probe("windows", title)
            self.assertEqual(left.stdout, "", f"a window titled {title} is left")

    def test_dialog_texts_link_and_ending(self):
        lines = self.start_program()
        windows = [line for line in lines if line[0] == "window"]
        self.assertEqual(len(windows), 1, lines)
        # A task dialog (a dialog-class window) titled Error, with no owner of ours.
        self.assertEqual(windows[0][2:], ["#32770", "Error"])
        controls = [(line[2], unescape(line[3]) if len(line) > 3 else "") for line in lines if line[0] == "control"]
        links = [text for cls, text in controls if cls.lower() == "syslink"]
        self.assertEqual(links, [CONTENT])
        buttons = [text for cls, text in controls if cls == "Button"]
        self.assertEqual(buttons, ["OK"])
        subprocess.run(["import", "-window", "root", os.path.join(self.out, "missing-runtime-dialog.png")],
                       check=True, timeout=60)

        self.assertEqual(self.probe("activate-link", "Error").returncode, 0)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.record) and time.monotonic() < deadline:
            time.sleep(0.2)
        time.sleep(0.5)
        with open(self.record, encoding="utf-8") as f:
            opened = f.read().splitlines()
        # The shell started the https handler once, with the download page as its argument.
        self.assertEqual(len(opened), 1, opened)
        self.assertTrue(opened[0].endswith(f' "{DOWNLOAD_PAGE}"'), opened)
        # Following the link does not close the dialog.
        self.assertIsNone(self.program.poll())
        self.assertNotEqual(self.probe("windows", "Error").stdout, "")

        self.assertEqual(self.probe("click-button", "Error", "1").returncode, 0)
        self.finish()

    def test_closing_the_dialog_ends_it_too(self):
        # The title-bar button cancels the dialog. (Escape should too, but wine's task dialog
        # ignores it: only Windows can show that.)
        self.start_program()
        self.assertEqual(self.probe("close", "Error").returncode, 0)
        self.finish()
        self.assertFalse(os.path.exists(self.record), "closing the dialog opened a link")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--out", required=True, help="folder for the wine prefix and the screenshot")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
