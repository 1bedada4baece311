"""Downloads, as a person finds them: in the download folder under the server's name (never
replacing a file, first under a partial name), with a desktop notification whose "Open" and
"Show in folder" act only on the user's click. While one runs, the window's download bar shows
it, with a "Cancel" that leaves nothing behind, and "Open" and "Show in folder" once it is
done; closing the window while one runs asks first. Names from the server never leave the
folder, and a download the server cuts off, or that the disk cannot hold, leaves nothing
behind. A page starts a download only on the person's click in it: script alone, and a frame
of another site using the person's click in the terminal, save nothing."""

import os
import shutil
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import harness  # noqa: E402
import notification_bus  # noqa: E402
from harness import E2ETest, Program, ReportingHandler, ReportingServer, find_window, wait_for, x  # noqa: E402

DOWNLOAD_ACTIONS = ["default", "Show", "open", "Open", "show", "Show in folder"]

# The whole terminal page is one link to the file the server names next: the page asks the
# server again and again which one, and says when the link points at it; the test then
# clicks. A page starts downloads only on the person's input.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>downloads</title>
<style>html, body { margin: 0; height: 100%; } a { position: fixed; inset: 0; font-size: 30px; }</style></head>
<body><a id="next" href="/nothing-yet">download</a>
<script>
const report = body => fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                         body: JSON.stringify(body)});
(async () => {
  await report({event: 'loaded'});
  for (;;) {
    // A click's navigation, while it turns into a download, may end a request under way.
    try {
      const answer = await fetch('/next', {cache: 'no-store'});
      if (answer.status === 200) {
        const path = await answer.text();
        document.getElementById('next').href = path;
        await report({event: 'armed', path});
      }
    } catch (e) {}
    await new Promise(resume => setTimeout(resume, 100));
  }
})();
</script></body></html>
"""

# The terminal page holds a link to a page of another origin, which opens in a window of its
# own and is one link to a download.
OPENER = """<!doctype html>
<html><head><meta charset="utf-8"><title>opener</title>
<style>html, body { margin: 0; height: 100%; } a { position: fixed; inset: 0; font-size: 30px; }</style></head>
<body><a href="https://localhost:PORT/other" target="_blank">another origin</a>
<script>fetch('/report', {method: 'POST', body: '{"event": "loaded"}'});</script></body></html>
"""

OTHER = """<!doctype html>
<html><head><meta charset="utf-8"><title>other origin</title>
<style>html, body { margin: 0; height: 100%; } a { position: fixed; inset: 0; font-size: 30px; }</style></head>
<body><a href="/files/from-another-origin.txt">download</a>
<script>fetch('/report', {method: 'POST', body: '{"event": "other"}'});</script></body></html>
"""

# Every way a page's script can ask for a download with no input: a link with a download
# attribute clicked by script, a hidden frame, and the window's own address; and a frame of
# another site that keeps trying while the person clicks in the terminal around it.
SCRIPTED = """<!doctype html>
<html><head><meta charset="utf-8"><title>scripted</title>
<style>html, body { margin: 0; height: 100%; } iframe { position: fixed; right: 0; bottom: 0; width: 200px;
height: 100px; border: 0; }</style></head>
<body><iframe src="https://127.0.0.1:OTHER/foreign-frame"></iframe>
<script>
const link = document.createElement('a');
link.href = '/files/by-script-link.txt';
link.download = 'by-script-link.txt';
document.body.append(link);
link.click();
const frame = document.createElement('iframe');
frame.style.display = 'none';
frame.src = '/files/by-script-frame.txt';
document.body.append(frame);
setTimeout(() => { location.href = '/files/by-script-location.txt'; }, 500);
fetch('/report', {method: 'POST', body: '{"event": "loaded"}'});
</script></body></html>
"""

FOREIGN_FRAME = """<!doctype html><meta charset="utf-8"><script>
let tries = 0;
setInterval(() => {
  const link = document.createElement('a');
  link.href = '/files/by-foreign-frame-' + (tries++) + '.txt';
  link.download = '';
  document.body.append(link);
  link.click();
}, 200);
</script>"""


class DownloadServer(ReportingServer):
    """The terminal's server. `files` maps a path to (Content-Disposition, body); `cut`
    names paths whose answer promises the whole body but ends half-way; `held` names paths
    whose second half waits for `release`. `streams` maps a path to a large body made as it is
    sent, (Content-Disposition, size, bytes a second); `stopped` names those whose client went
    before the end. `queue` holds the paths the page downloads next."""

    def __init__(self, port, cert, key):
        self.requested = []
        self.queue = []
        self.files = {}
        self.streams = {}
        self.stopped = set()
        self.cut = set()
        self.held = set()
        self.release = threading.Event()
        self.pages = {"/": PAGE.encode()}
        for path, page in (("/opener", OPENER), ("/other", OTHER), ("/scripted", SCRIPTED),
                           ("/foreign-frame", FOREIGN_FRAME)):
            self.pages[path] = page.replace("PORT", str(port)).encode()

        class Handler(ReportingHandler):
            def do_GET(self):
                owner = self.owner
                path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
                with owner._lock:
                    owner.requested.append(path)
                if path in owner.pages:
                    return self.send_body(owner.pages[path], "text/html; charset=utf-8")
                if path == "/next":
                    with owner._lock:
                        following = owner.queue.pop(0) if owner.queue else None
                    return self.send_body(following.encode(), "text/plain") if following else self.send_empty(204)
                if path.startswith("/files/by-"):
                    # What scripts ask for is served, so that only the program can stop it.
                    with owner._lock:
                        owner.files.setdefault(path, ('attachment; filename="%s"' % path[7:], b"unasked"))
                if path in owner.streams:
                    return self.send_stream(path, *owner.streams[path])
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

            def send_stream(self, path, disposition, size, rate):
                owner = self.owner
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", disposition)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                piece = os.urandom(64 * 1024)
                started = time.monotonic()
                sent = 0
                try:
                    while sent < size:
                        if path in owner.held and sent >= size // 2:
                            owner.release.wait(120)
                        part = piece[:min(len(piece), size - sent)]
                        self.wfile.write(part)
                        sent += len(part)
                        ahead = started + sent / rate - time.monotonic()
                        if ahead > 0:
                            time.sleep(ahead)
                    self.wfile.flush()
                except (ConnectionError, ssl.SSLError):
                    with owner._lock:
                        owner.stopped.add(path)
                    self.close_connection = True

        super().__init__(port, cert, key, Handler)

    def offer(self, path, disposition, body):
        """The page's link points at `path` next."""
        with self._lock:
            self.files[path] = (disposition, body)
            self.queue.append(path)

    def offer_stream(self, path, disposition, size, rate):
        """The page's link points at `path` next, a body of `size` bytes sent at `rate` bytes a
        second."""
        with self._lock:
            self.streams[path] = (disposition, size, rate)
            self.queue.append(path)

    def requests_seen(self):
        with self._lock:
            return list(self.requested)

    def start_page(self, path):
        """The terminal page is the page at `path` from now on."""
        self.pages["/"] = self.pages[path]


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
        self.notices_log = os.path.join(self.home, "notices.log")
        self.bar_log = os.path.join(self.home, "download-bar.log")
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
        environment = {"HOME": self.user_home, "XDG_CONFIG_HOME": self.config, "ORVANE_TEST_OPENER_LOG": self.opened,
                       "ORVANE_TEST_NOTICE_LOG": self.notices_log, "ORVANE_TEST_DOWNLOADS_LOG": self.bar_log}
        program = Program(self.home, executable, arguments, environment).start()
        self.programs.append(program)
        self.assertTrue(wait_for(self.server.snapshot, 30), "the page never loaded\n" + program.output())
        self.window = find_window()
        self.assertIsNotNone(self.window, "no window\n" + program.output())
        return program

    def download(self, path, disposition, body, offer=None):
        """The person clicks the page's link once it points at `path`."""
        armed = len([r for r in self.server.snapshot() if r.get("event") == "armed"])
        (offer or self.server.offer)(path, disposition, body)
        self.assertIsNotNone(
            wait_for(lambda: len([r for r in self.server.snapshot() if r.get("event") == "armed"]) > armed, 20),
            "the page never pointed its link at " + path)
        x("xdotool", "mousemove", "--window", self.window, "300", "300", "click", "1")

    def download_stream(self, path, name, size, rate):
        self.download(path, 'attachment; filename="%s"' % name, (size, rate),
                      offer=lambda path, disposition, body: self.server.offer_stream(path, disposition, *body))

    def bar_line(self, name, state):
        """The last picture the window's download bar recorded of `name`'s line, when it is in
        `state`."""
        lines = [line for line in harness.json_lines(self.bar_log) if line["download"] == name]
        return lines[-1] if lines and lines[-1]["state"] == state else None

    def press(self, line, button):
        """The person clicks `button` of a download bar line."""
        self.assertIn(button, line["buttons"], line)
        left, top, width, height = line["buttons"][button]
        x("xdotool", "mousemove", "--window", self.window, str(left + width // 2), str(top + height // 2), "click", "1")

    def close_and_answer(self, program, key):
        """The person closes the window, which asks about the running downloads, and answers
        with `key` (a button's mnemonic)."""
        subprocess.run(["wmctrl", "-c", harness.TITLE], check=True, timeout=10)
        question = find_window("Stop downloads?")
        self.assertIsNotNone(question, "closing asked nothing\n" + program.output())
        self.assertIsNone(program.process.poll(), "the program ended before the answer\n" + program.output())
        x("xdotool", "windowactivate", "--sync", question)
        x("xdotool", "key", key)
        self.assertTrue(wait_for(lambda: not x("xdotool", "search", "--onlyvisible", "--name", "^Stop downloads\\?$"),
                                 10), "the question stayed")

    def notified(self, count, program):
        calls = wait_for(lambda: (lambda c: c if len(c) >= count else None)(self.bus.calls()), 30)
        self.assertIsNotNone(calls, "%d notifications expected, the server has %s\n%s"
                             % (count, self.bus.calls(), program.output()))
        return calls

    def opened_paths(self):
        return harness.json_lines(self.opened)

    def notices(self):
        return [r["notice"] for r in harness.json_lines(self.notices_log)]

    def test_downloads_land_under_their_names_and_never_replace_a_file(self):
        program = self.start()
        folder = os.path.join(self.user_home, "Downloads")
        self.assertIsNone(listing(folder), "the folder is made by the first download")

        # Half-way, only the partial file is there.
        self.server.held.add("/files/report.csv")
        self.download("/files/report.csv", 'attachment; filename="report.csv"', b"a,b\n1,2\n" * 1000)
        partial = wait_for(lambda: "report.csv.part" in (listing(folder) or []), 30)
        self.assertTrue(partial, "no partial file while the download runs: %s" % listing(folder))
        self.assertNotIn("report.csv", listing(folder))
        self.server.release.set()
        first = self.notified(1, program)[0]
        self.assertEqual(first["summary"], "Downloaded report.csv")
        self.assertEqual(first["body"], "Saved in " + folder)
        self.assertEqual(first["actions"], DOWNLOAD_ACTIONS)
        self.assertEqual(first["hints"]["desktop-entry"], "com.veltrax.orvane-terminal")

        self.download("/files/report.csv", 'attachment; filename="report.csv"', b"second")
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

    def test_a_running_download_shows_in_the_window_and_its_cancel_leaves_nothing(self):
        program = self.start()
        folder = os.path.join(self.user_home, "Downloads")
        size = 100 * 1024 * 1024
        clicked = time.monotonic()
        self.download_stream("/files/big.bin", "big.bin", size, 4 * 1024 * 1024)
        # The figures a person reads: how much of how much, and the time left at this pace.
        line = wait_for(lambda: (lambda l: l if l and "left" in l["text"] else None)(self.bar_line("big.bin", "running")),
                        30)
        self.assertIsNotNone(line, "the window never showed the download's progress: %s\n%s"
                             % (harness.json_lines(self.bar_log), program.output()))
        print("the download bar showed progress %.1f s after the click" % (time.monotonic() - clicked), file=sys.stderr)
        self.assertRegex(line["text"], r"^\d+(\.\d)? (kB|MB) of 105 MB, \d+ (s|min) left$")
        self.assertGreater(line["fraction"], 0)
        self.assertLess(line["fraction"], 1)
        self.assertEqual(sorted(line["buttons"]), ["Cancel"])
        self.assertNotIn("/files/big.bin", self.server.stopped)
        self.assertIn("big.bin.part", listing(folder))
        self.assertNotIn("big.bin", listing(folder))
        harness.save_screenshot("download-bar")

        self.press(line, "Cancel")
        cancelled = wait_for(lambda: self.bar_line("big.bin", "cancelled"), 20)
        self.assertIsNotNone(cancelled, harness.json_lines(self.bar_log))
        self.assertEqual(cancelled["text"], "Cancelled")
        self.assertEqual(sorted(cancelled["buttons"]), ["Remove"])
        self.assertEqual(wait_for(lambda: listing(folder) == [] or None, 10) and listing(folder), [],
                         "the cancelled download left files behind")
        self.assertTrue(wait_for(lambda: "/files/big.bin" in self.server.stopped, 20),
                        "the transfer went on after the cancel")
        # The person cancelled it and the bar says so: no notification tells it again. The
        # next download's notification comes after any the cancel would have sent.
        self.download("/files/after.txt", 'attachment; filename="after.txt"', b"after")
        self.assertEqual([call["summary"] for call in self.notified(1, program)], ["Downloaded after.txt"])
        self.assertEqual(listing(folder), ["after.txt"])

    def test_a_finished_download_opens_and_shows_in_its_folder_from_the_window(self):
        applications = os.path.join(self.home, "data", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "orvane-test-viewer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %f\nMimeType=text/csv;\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/csv=orvane-test-viewer.desktop\n")
        program = self.start()
        folder = os.path.join(self.user_home, "Downloads")
        self.download("/files/report.csv", 'attachment; filename="report.csv"', b"a,b\n")
        self.notified(1, program)
        saved = wait_for(lambda: (lambda l: l if l and "Open" in l["buttons"] else None)(
            self.bar_line("report.csv", "saved")), 20)
        self.assertIsNotNone(saved, harness.json_lines(self.bar_log))
        self.assertEqual(saved["text"], "Done")
        self.assertEqual(sorted(saved["buttons"]), ["Open", "Remove", "Show in Folder"])
        self.press(saved, "Open")
        self.assertTrue(wait_for(lambda: len(self.opened_paths()) == 1, 10), "Open opened nothing")
        self.press(saved, "Show in Folder")
        self.assertEqual(wait_for(lambda: (lambda o: o if len(o) == 2 else None)(self.opened_paths()), 10),
                         [{"open": os.path.join(folder, "report.csv")}, {"show": os.path.join(folder, "report.csv")}])

    def start_a_held_download(self):
        """Starts the program and an 8 MiB download whose end the server holds back until
        `release` is set; returns the program and the download folder once the bar shows it."""
        program = self.start()
        folder = os.path.join(self.user_home, "Downloads")
        self.server.held.add("/files/big.bin")
        self.download_stream("/files/big.bin", "big.bin", 8 * 1024 * 1024, 4 * 1024 * 1024)
        self.assertTrue(wait_for(lambda: self.bar_line("big.bin", "running"), 30), harness.json_lines(self.bar_log))
        return program, folder

    def test_closing_while_a_download_runs_asks_and_keeping_the_window_keeps_the_download(self):
        program, folder = self.start_a_held_download()
        # Each way of keeping it: the button's key, and Enter and Escape, which never stop.
        for key in ("alt+k", "Return", "Escape"):
            self.close_and_answer(program, key)
            self.assertIsNone(program.process.poll(), "%s ended the program\n%s" % (key, program.output()))
            self.assertEqual(find_window(timeout=5), self.window, "the window did not stay after " + key)
            self.assertTrue(self.bar_line("big.bin", "running"), harness.json_lines(self.bar_log))
        self.server.release.set()
        self.assertEqual(self.notified(1, program)[0]["summary"], "Downloaded big.bin")
        self.assertEqual(listing(folder), ["big.bin"])
        self.assertEqual(os.path.getsize(os.path.join(folder, "big.bin")), 8 * 1024 * 1024)
        # Nothing runs any more: closing asks nothing and ends the program.
        subprocess.run(["wmctrl", "-c", harness.TITLE], check=True, timeout=10)
        self.assertEqual(program.wait(20), 0, program.output())

    def test_closing_while_a_download_runs_and_stopping_it_leaves_nothing_and_says_so(self):
        program, folder = self.start_a_held_download()
        self.assertIn("big.bin.part", listing(folder))
        self.close_and_answer(program, "alt+s")
        self.assertEqual(program.wait(20), 0, program.output())
        self.assertEqual(listing(folder), [])
        calls = self.bus.calls()
        self.assertEqual([(call["summary"], call["body"]) for call in calls],
                         [("Could not download big.bin", "the download was stopped when the window was closed")])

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
            self.download("/files/hostile-%d" % number, disposition, b"payload %d" % number)
            self.notified(number + 1, program)
        calls = self.bus.calls()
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
        self.assertEqual(listing(self.home), ["cache", "config", "data", "download-bar.log", "home", "program.log"])
        self.assertFalse(os.path.exists("/etc/cron.d/job"))
        payloads = set()
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                payloads.add(f.read())
        self.assertEqual(payloads, {b"payload %d" % number for number in range(len(hostile))})

    def test_a_download_the_server_cuts_off_leaves_nothing(self):
        program = self.start()
        self.server.cut.add("/files/big.bin")
        self.download("/files/big.bin", 'attachment; filename="big.bin"', os.urandom(400000))
        call = self.notified(1, program)[0]
        self.assertEqual(call["summary"], "Could not download big.bin")
        self.assertNotEqual(call["body"], "")
        # A click on it still brings the program forward, but there is nothing to open.
        self.assertEqual(call["actions"], ["default", "Show"])
        self.assertEqual(listing(os.path.join(self.user_home, "Downloads")), [])

    def test_a_missing_download_folder_is_made(self):
        self.user_dirs("$HOME/Incoming/Reports")
        program = self.start()
        self.download("/files/a.txt", 'attachment; filename="a.txt"', b"a")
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
        self.download("/files/a.txt", 'attachment; filename="a.txt"', b"a")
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
        self.download("/files/a.txt", 'attachment; filename="a.txt"', b"a")
        call = self.notified(1, program)[0]
        self.assertEqual(call["summary"], "Could not download a.txt")
        self.assertEqual(listing(self.user_home), ["Incoming"])

    def test_a_window_a_page_opened_downloads_from_another_origin_the_same_way(self):
        self.server.start_page("/opener")
        program = self.start()
        self.server.files["/files/from-another-origin.txt"] = ('attachment; filename="from-another-origin.txt"', b"x")
        x("xdotool", "mousemove", "--window", self.window, "300", "300", "click", "1")
        other = find_window("https://localhost:%d - other origin" % self.port)
        self.assertIsNotNone(other, "the other origin's window did not open\n" + program.output())

        self.assertIsNotNone(wait_for(lambda: [r for r in self.server.snapshot() if r.get("event") == "other"], 30),
                             "the other origin's page never loaded\n" + program.output())
        x("xdotool", "mousemove", "--window", other, "300", "300", "click", "1")
        calls = self.notified(1, program)
        self.assertEqual(calls[0]["summary"], "Downloaded from-another-origin.txt")
        self.assertEqual(calls[0]["actions"], DOWNLOAD_ACTIONS)
        self.assertEqual(listing(os.path.join(self.user_home, "Downloads")), ["from-another-origin.txt"])

    def test_scripts_and_foreign_frames_download_nothing_without_the_persons_input(self):
        # The foreign frame's site is the same host on another port: another origin, whose
        # certificate the development authority vouches for too.
        other = harness.free_port()
        foreign = DownloadServer(other, os.path.join(harness.ARGS.certs, "server.pem"),
                                 os.path.join(harness.ARGS.certs, "server.key"))
        foreign.__enter__()
        self.addCleanup(foreign.__exit__, None, None, None)
        self.server.pages["/scripted"] = self.server.pages["/scripted"].replace(b"OTHER", str(other).encode())
        self.server.start_page("/scripted")
        program = self.start()
        self.assertTrue(wait_for(lambda: "/foreign-frame" in foreign.requests_seen(), 20),
                        "the foreign frame never loaded\n" + program.output())
        # The person clicks in the terminal, around the foreign frame, for a few seconds.
        for _ in range(10):
            x("xdotool", "mousemove", "--window", self.window, "100", "100", "click", "1")
            time.sleep(0.5)
        # A download let through would have been saved and notified by now.
        time.sleep(3)
        self.assertEqual(self.bus.calls(), [], "a download without input was notified")
        self.assertIn(listing(os.path.join(self.user_home, "Downloads")), (None, []))
        # Every way was tried, and the program refused the page's downloads and the frame's
        # (a link with a download attribute asks nobody: the download itself would).
        for tried in ("by-script-link.txt", "by-script-frame.txt", "by-script-location.txt"):
            self.assertTrue(wait_for(lambda: "a download of https://127.0.0.1:%d/files/%s" % (self.port, tried)
                                     in program.output(), 20),
                            "no download of %s was refused\n%s" % (tried, program.output()))
        # The foreign frame's tries reach the program only some of the time (the engine drops
        # some input-less downloads of a frame by itself); either way none was saved, above.
        self.assertIn("A download was refused: a page may start a download only when you click or press a key in it.",
                      self.notices())
        self.assertIsNone(program.process.poll(), program.output())

    def test_a_download_larger_than_the_free_space_fails_and_leaves_nothing(self):
        if os.geteuid() != 0:
            if harness.running_under_ci():
                self.fail("this test mounts a small file system and needs root, which CI has")
            self.skipTest("mounting a small file system needs root")
        folder = os.path.join(self.user_home, "Downloads")
        os.makedirs(folder)
        # The program and its web processes run in a mount namespace of their own, where the
        # download folder is a file system of 256 KiB.
        script = 'mount -t tmpfs -o size=256k orvane-test "$1" && shift && exec "$@"'
        program = self.start("unshare", ["--mount", "--propagation", "private", "sh", "-c", script, "sh", folder,
                                         os.path.realpath(harness.ARGS.program)])
        self.download("/files/big.bin", 'attachment; filename="big.bin"', os.urandom(2 * 1024 * 1024))
        call = self.notified(1, program)[0]
        self.assertEqual(call["summary"], "Could not download big.bin")
        self.assertIn("not enough free space", call["body"])
        self.assertEqual(listing(folder), [])

    def test_open_never_starts_what_runs_code_and_shows_it_in_its_folder(self):
        # A handler for every type the test downloads, so that only the program's rule keeps
        # a script or a package from being opened with it.
        applications = os.path.join(self.home, "data", "applications")
        os.makedirs(applications)
        types = ["text/csv", "application/x-shellscript", "application/vnd.debian.binary-package"]
        with open(os.path.join(applications, "orvane-test-viewer.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %%f\nMimeType=%s;\n" % ";".join(types))
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join("%s=orvane-test-viewer.desktop\n" % t for t in types))
        program = self.start()
        folder = os.path.join(self.user_home, "Downloads")
        files = [("report.csv", b"a,b\n"), ("setup.sh", b"#!/bin/sh\necho hello\n"),
                 ("tool.deb", b"!<arch>\ndebian-binary   ")]
        for number, (name, body) in enumerate(files):
            self.download("/files/" + name, 'attachment; filename="%s"' % name, body)
            self.notified(number + 1, program)
        for call in self.bus.calls():
            self.bus.click(call["id"], "open")
        opened = wait_for(lambda: (lambda o: o if len(o) == 3 else None)(self.opened_paths()), 10)
        self.assertIsNotNone(opened, self.opened_paths())
        self.assertEqual(sorted(opened, key=lambda o: list(o.values())[0]),
                         [{"open": os.path.join(folder, "report.csv")},
                          {"show": os.path.join(folder, "setup.sh")},
                          {"show": os.path.join(folder, "tool.deb")}])


if __name__ == "__main__":
    notification_bus.main()
