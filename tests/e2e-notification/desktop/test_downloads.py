"""Downloads, as a person finds them: in the download folder under the server's name (never
replacing a file, first under a partial name), with a desktop notification whose "Open" and
"Show in folder" act only on the user's click. Names from the server never leave the folder,
and a download the server cuts off leaves nothing behind."""

import json
import os
import shutil
import subprocess
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import harness  # noqa: E402
import notification_bus  # noqa: E402
from harness import E2ETest, Program, ReportingHandler, ReportingServer, find_window, wait_for, x  # noqa: E402

DOWNLOAD_ACTIONS = ["default", "Show", "open", "Open", "show", "Show in folder"]

# The terminal page asks the server, again and again, which address to download next, and
# downloads it in a hidden frame. The whole page is a link to a page of another origin, which
# opens in a window of its own.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>downloads</title>
<style>html, body { margin: 0; height: 100%; } a { position: fixed; inset: 0; font-size: 30px; }</style></head>
<body><a href="https://localhost:PORT/other" target="_blank">another origin</a>
<script>
(async () => {
  await fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                          body: JSON.stringify({event: 'loaded'})});
  for (;;) {
    const answer = await fetch('/next', {cache: 'no-store'});
    if (answer.status === 200) {
      const frame = document.createElement('iframe');
      frame.style.display = 'none';
      frame.src = await answer.text();
      document.body.append(frame);
    }
    await new Promise(resume => setTimeout(resume, 100));
  }
})();
</script></body></html>
"""

# A page of another origin, in a window a page opened, that downloads at once.
OTHER = """<!doctype html>
<html><head><meta charset="utf-8"><title>other origin</title></head>
<body><iframe style="display: none" src="/files/from-another-origin.txt"></iframe></body></html>
"""


class DownloadServer(ReportingServer):
    """The terminal's server. `files` maps a path to (Content-Disposition, body); `cut`
    names paths whose answer promises the whole body but ends half-way; `held` names paths
    whose second half waits for `release`. `queue` holds the paths the page downloads next."""

    def __init__(self, port, cert, key):
        self.queue = []
        self.files = {}
        self.cut = set()
        self.held = set()
        self.release = threading.Event()
        self.page = PAGE.replace("PORT", str(port)).encode()

        class Handler(ReportingHandler):
            def do_GET(self):
                owner = self.owner
                path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
                if path == "/":
                    return self.send_body(owner.page, "text/html; charset=utf-8")
                if path == "/other":
                    return self.send_body(OTHER.encode(), "text/html; charset=utf-8")
                if path == "/next":
                    with owner._lock:
                        following = owner.queue.pop(0) if owner.queue else None
                    return self.send_body(following.encode(), "text/plain") if following else self.send_empty(204)
                if path not in owner.files:
                    return self.send_empty(404)
                disposition, body = owner.files[path]
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", disposition)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                half = len(body) // 2
                self.wfile.write(body[:half])
                self.wfile.flush()
                if path in owner.cut:
                    # The connection ends with half the promised body.
                    self.close_connection = True
                    return
                if path in owner.held:
                    owner.release.wait(60)
                self.wfile.write(body[half:])

        super().__init__(port, cert, key, Handler)

    def download(self, path, disposition, body):
        with self._lock:
            self.files[path] = (disposition, body)
            self.queue.append(path)


def listing(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


class Downloads(E2ETest):
    def setUp(self):
        super().setUp()
        self.bus = notification_bus.PrivateBus(actions=True).use_for(self)
        self.user_home = os.path.join(self.home, "home")
        self.config = os.path.join(self.home, "config")
        os.makedirs(self.user_home)
        os.makedirs(self.config)
        self.opened = os.path.join(self.home, "opened.log")
        self.server = DownloadServer(self.port, os.path.join(harness.ARGS.certs, "server.pem"),
                                     os.path.join(harness.ARGS.certs, "server.key"))
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        # A held answer must not keep the server's threads once the test is over.
        self.addCleanup(self.server.release.set)

    def user_dirs(self, download_dir):
        """The user's folder settings name `download_dir` ($HOME-relative as the file has it)."""
        with open(os.path.join(self.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="%s"\n' % download_dir)

    def start(self, executable=None, arguments=()):
        environment = {"HOME": self.user_home, "XDG_CONFIG_HOME": self.config, "ORVANE_TEST_OPENER_LOG": self.opened}
        program = Program(self.home, executable, arguments, environment).start()
        self.programs.append(program)
        self.assertTrue(wait_for(self.server.snapshot, 30), "the page never loaded\n" + program.output())
        return program

    def notified(self, count, program):
        calls = wait_for(lambda: (lambda c: c if len(c) >= count else None)(self.bus.calls()), 30)
        self.assertIsNotNone(calls, "%d notifications expected, the server has %s\n%s"
                             % (count, self.bus.calls(), program.output()))
        return calls

    def opened_paths(self):
        if not os.path.exists(self.opened):
            return []
        with open(self.opened) as f:
            return [json.loads(line) for line in f]

    def test_downloads_land_under_their_names_and_never_replace_a_file(self):
        program = self.start()
        folder = os.path.join(self.user_home, "Downloads")
        self.assertIsNone(listing(folder), "the folder is made by the first download")

        # Half-way, only the partial file is there.
        self.server.held.add("/files/report.csv")
        self.server.download("/files/report.csv", 'attachment; filename="report.csv"', b"a,b\n1,2\n" * 1000)
        partial = wait_for(lambda: "report.csv.part" in (listing(folder) or []), 30)
        self.assertTrue(partial, "no partial file while the download runs: %s" % listing(folder))
        self.assertNotIn("report.csv", listing(folder))
        self.server.release.set()
        first = self.notified(1, program)[0]
        self.assertEqual(first["summary"], "Downloaded report.csv")
        self.assertEqual(first["body"], "Saved in " + folder)
        self.assertEqual(first["actions"], DOWNLOAD_ACTIONS)
        self.assertEqual(first["hints"]["desktop-entry"], "com.veltrax.orvane-terminal")

        self.server.download("/files/report.csv", 'attachment; filename="report.csv"', b"second")
        second = self.notified(2, program)[1]
        self.assertEqual(second["summary"], "Downloaded report (1).csv")
        self.assertEqual(listing(folder), ["report (1).csv", "report.csv"])
        with open(os.path.join(folder, "report.csv"), "rb") as f:
            self.assertEqual(f.read(), b"a,b\n1,2\n" * 1000)
        with open(os.path.join(folder, "report (1).csv"), "rb") as f:
            self.assertEqual(f.read(), b"second")

        # Another program on the bus cannot open a download by sending what looks like the
        # server's signal; the user's click through the server can.
        forged = self.bus.gdbus("emit", "--session", "--object-path", "/org/freedesktop/Notifications", "--signal",
                                "org.freedesktop.Notifications.ActionInvoked", str(first["id"]), "open")
        self.assertEqual(forged.returncode, 0, forged.stderr)
        self.assertIsNone(wait_for(self.opened_paths, 2), "a forged click opened a download")
        self.bus.click(first["id"], "open")
        self.bus.click(second["id"], "show")
        self.assertEqual(wait_for(lambda: (lambda o: o if len(o) == 2 else None)(self.opened_paths()), 10),
                         [{"open": os.path.join(folder, "report.csv")},
                          {"show": os.path.join(folder, "report (1).csv")}])

    def test_names_from_the_server_stay_inside_the_download_folder(self):
        # A user-dirs entry that names the home folder means no folder of its own.
        self.user_dirs("$HOME/")
        program = self.start()
        hostile = [
            'attachment; filename="../../.bashrc"',
            "attachment; filename*=UTF-8''..%2F..%2F.profile",
            "attachment; filename*=UTF-8''%2Fetc%2Fcron.d%2Fjob",
            "attachment; filename*=UTF-8''invoice%E2%80%AEfdp.exe",
            "attachment; filename*=UTF-8''two%0Alines.txt",
            'attachment; filename="%s.csv"' % ("x" * 300),
            'attachment; filename=".."',
        ]
        for number, disposition in enumerate(hostile):
            self.server.download("/files/hostile-%d" % number, disposition, b"payload %d" % number)
        calls = self.notified(len(hostile), program)
        folder = os.path.join(self.user_home, "Downloads")
        names = listing(folder)
        self.assertEqual(len(names), len(hostile), names)
        self.assertEqual(sorted(call["summary"] for call in calls), sorted("Downloaded " + name for name in names))
        for name in names:
            self.assertFalse(name.startswith("."), name)
            self.assertFalse(any(ord(c) < 0x20 or c in "\u202e\u202d" for c in name), repr(name))
            self.assertLessEqual(len(name.encode()), 200, name)
        # Nothing anywhere else: the home folder holds the download folder only, and the test's
        # own folder what the test and the profile made.
        self.assertEqual(listing(self.user_home), ["Downloads"])
        self.assertEqual(listing(self.home), ["cache", "config", "data", "home", "program.log"])
        self.assertFalse(os.path.exists("/etc/cron.d/job"))
        payloads = set()
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                payloads.add(f.read())
        self.assertEqual(payloads, {b"payload %d" % number for number in range(len(hostile))})

    def test_a_download_the_server_cuts_off_leaves_nothing(self):
        program = self.start()
        self.server.cut.add("/files/big.bin")
        self.server.download("/files/big.bin", 'attachment; filename="big.bin"', os.urandom(400000))
        call = self.notified(1, program)[0]
        self.assertEqual(call["summary"], "Could not download big.bin")
        self.assertNotEqual(call["body"], "")
        # A click on it still brings the program forward, but there is nothing to open.
        self.assertEqual(call["actions"], ["default", "Show"])
        self.assertEqual(listing(os.path.join(self.user_home, "Downloads")), [])

    def test_a_missing_download_folder_is_made(self):
        self.user_dirs("$HOME/Incoming/Reports")
        program = self.start()
        self.server.download("/files/a.txt", 'attachment; filename="a.txt"', b"a")
        self.assertEqual(self.notified(1, program)[0]["summary"], "Downloaded a.txt")
        self.assertEqual(listing(os.path.join(self.user_home, "Incoming", "Reports")), ["a.txt"])

    def test_a_download_folder_that_cannot_be_written_fails_the_download_visibly(self):
        folder = os.path.join(self.user_home, "Downloads")
        os.makedirs(folder)
        self.user_dirs("$HOME/Downloads")
        if os.geteuid() == 0:
            # Root writes into any folder whatever its mode; a read-only mount stops it. The
            # program and its web processes run in a mount namespace of their own.
            script = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"'
            program = self.start("unshare", ["--mount", "--propagation", "private", "sh", "-c", script, "sh", folder,
                                             os.path.realpath(harness.ARGS.program)])
        else:
            os.chmod(folder, 0o555)
            self.addCleanup(os.chmod, folder, 0o755)
            program = self.start()
        self.server.download("/files/a.txt", 'attachment; filename="a.txt"', b"a")
        call = self.notified(1, program)[0]
        self.assertEqual(call["summary"], "Could not download a.txt")
        self.assertIn(folder, call["body"])
        self.assertEqual(listing(folder), [])
        self.assertEqual(listing(self.user_home), ["Downloads"])

    def test_a_download_folder_that_is_a_file_fails_the_download_visibly(self):
        with open(os.path.join(self.user_home, "Incoming"), "w") as f:
            f.write("not a folder")
        self.user_dirs("$HOME/Incoming")
        program = self.start()
        self.server.download("/files/a.txt", 'attachment; filename="a.txt"', b"a")
        call = self.notified(1, program)[0]
        self.assertEqual(call["summary"], "Could not download a.txt")
        self.assertEqual(listing(self.user_home), ["Incoming"])

    def test_a_window_a_page_opened_downloads_from_another_origin_the_same_way(self):
        program = self.start()
        window = find_window()
        self.assertIsNotNone(window)
        self.server.files["/files/from-another-origin.txt"] = ('attachment; filename="from-another-origin.txt"', b"x")

        def clicked_and_notified():
            x("xdotool", "mousemove", "--window", window, "700", "450", "click", "1")
            return wait_for(self.bus.calls, 3)

        calls = wait_for(clicked_and_notified, 40)
        self.assertIsNotNone(calls, "the other page's download was not notified\n" + program.output())
        self.assertEqual(calls[0]["summary"], "Downloaded from-another-origin.txt")
        self.assertEqual(calls[0]["actions"], DOWNLOAD_ACTIONS)
        self.assertEqual(listing(os.path.join(self.user_home, "Downloads")), ["from-another-origin.txt"])


if __name__ == "__main__":
    notification_bus.main()
