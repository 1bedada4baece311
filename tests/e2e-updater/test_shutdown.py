"""Ending the program while update checks wait on a manifest server that stalls: a restart
and a closed window both end the old process with status 0 and no signal, and the stalled
checks never keep a notification from being delivered meanwhile."""

import os
import subprocess
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e-process"))

import harness  # noqa: E402
from harness import Program, find_window, main, wait_for  # noqa: E402
import update_server  # noqa: E402
from test_restart import MARKER, MarkedTest  # noqa: E402

CHECKS = 4

# Four checks (as many as the host once had workers for everything), then a notification
# once the server holds all four, then what the test asks for. A relaunched program finds
# the mark in its storage and only says that it is there.
SCRIPT = """
if (localStorage.getItem('ended-once') !== null) {
  await report({phase: 'successor'});
  return;
}
const sleep = (ms) => new Promise((resume) => setTimeout(resume, ms));
let settled = 0;
for (let i = 0; i < __CHECKS__; i++)
  bridge.invoke('plugin:updater|check', {}).then(() => settled++, () => settled++);
while (Number(await (await fetch('/stalled', {cache: 'no-store'})).text()) < __CHECKS__) await sleep(50);
const result = await bridge.invoke('plugin:notification|notify', {options: {title: 'while the checks stall'}});
localStorage.setItem('ended-once', 'yes');
await report({phase: 'notified', result, settled});
if ('__END__' === 'restart') bridge.invoke('plugin:process|restart', {});
"""


class StallingUpdateServer(harness.ReportingServer):
    """HTTPS server on the terminal's port: the page at "/", and a manifest that never comes:
    a 200 head announcing a large body, then one byte a second for as long as the client
    stays. GET /stalled tells how many manifest requests are being held."""

    def __init__(self, port, cert, key, page):
        self.page = page
        self.stalled = 0
        self.ending = threading.Event()

        class Handler(harness.ReportingHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                owner = self.owner
                path = urllib.parse.urlsplit(self.path).path
                if path == "/":
                    return self.send_body(owner.page.encode(), "text/html; charset=utf-8")
                if path == "/stalled":
                    with owner._lock:
                        count = owner.stalled
                    return self.send_body(str(count).encode(), "text/plain")
                if path != "/latest.json":
                    return self.send_empty(404)
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", "1000000")
                self.end_headers()
                self.wfile.flush()
                with owner._lock:
                    owner.stalled += 1
                try:
                    while not owner.ending.wait(1):
                        self.wfile.write(b" ")
                        self.wfile.flush()
                except OSError:
                    pass
                finally:
                    with owner._lock:
                        owner.stalled -= 1
                self.close_connection = True

        super().__init__(port, cert, key, Handler)

    def __exit__(self, *exc):
        self.ending.set()
        return super().__exit__(*exc)

    def stalled_now(self):
        with self._lock:
            return self.stalled

    def report(self, phase):
        return next((r for r in self.snapshot() if r.get("phase") == phase), None)


class EndingDuringChecks(MarkedTest):

    def serve(self, end):
        script = SCRIPT.replace("__CHECKS__", str(CHECKS)).replace("__END__", end)
        return StallingUpdateServer(self.port, os.path.join(harness.ARGS.certs, "server.pem"),
                                    os.path.join(harness.ARGS.certs, "server.key"), update_server.page(script))

    def start(self):
        program = Program(self.home, None, [], {MARKER: self.marker})
        self.programs.append(program.start())
        return program

    def wait_notified(self, server, program):
        found = wait_for(lambda: server.report("notified") or server.report("page-error")
                         or program.process.poll() is not None, 60)
        self.assertIsNone(server.report("page-error"), server.report("page-error"))
        notified = server.report("notified")
        self.assertIsNotNone(notified, f"no notification answer while {CHECKS} checks stalled "
                                       f"(found {found!r}); program output:\n{program.output()}")
        self.assertIsNone(notified["result"])
        self.assertEqual(notified["settled"], 0, "a check ended before the notification was answered")
        return notified

    def assert_ended_cleanly(self, program):
        status = program.wait(20)
        # A negative status is the signal that ended the process.
        self.assertEqual(status, 0, program.output())

    def test_restart_while_checks_stall_ends_the_old_process_with_0(self):
        with self.serve("restart") as server:
            program = self.start()
            self.wait_notified(server, program)
            self.assert_ended_cleanly(program)
            # The successor runs, and nothing of the old process still holds the server.
            self.assertIsNotNone(wait_for(lambda: server.report("successor"), 60),
                                 "the relaunched program never showed the page\n" + program.output())
            self.assertTrue(wait_for(lambda: server.stalled_now() == 0, 10), "a stalled check outlived its process")

    def test_closing_the_window_while_checks_stall_ends_with_0(self):
        with self.serve("close") as server:
            program = self.start()
            self.wait_notified(server, program)
            window = find_window()
            self.assertIsNotNone(window, "no window to close")
            subprocess.run(["wmctrl", "-i", "-c", window], check=True, timeout=10)
            self.assert_ended_cleanly(program)
            self.assertTrue(wait_for(lambda: server.stalled_now() == 0, 10), "a stalled check outlived its process")


if __name__ == "__main__":
    main()
