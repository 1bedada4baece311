"""A web process that dies under the page: the page is loaded again a bounded number of times
a minute, then an error page offers to try again."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import E2ETest, Program, find_window, main, wait_for, x  # noqa: E402

# The program's bound on reloads after a crash, per minute.
RELOADS_PER_MINUTE = 3
ERROR_TITLE = "The page stopped working"

# Runs in every top-level document, the program's error page included (it stands in for the
# terminal's address, so it reaches the terminal's server), and says which document it is.
ANNOUNCE = """
document.addEventListener('DOMContentLoaded', () => {
  fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                    body: JSON.stringify({event: 'document', title: document.title})});
});
"""

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>terminal</title></head>
<body><main>terminal page</main></body></html>
"""


def web_processes(pid):
    """Ids of the web content processes that `pid` started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        if int(fields[1]) == pid and name.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found


class CrashRecovery(E2ETest):
    def documents(self, server):
        return [r["title"] for r in server.snapshot() if r.get("event") == "document"]

    def next_document(self, server, seen, program):
        document = wait_for(lambda: self.documents(server)[seen:], 30)
        self.assertTrue(document, "nothing was shown after document %d; documents: %s; program output:\n%s"
                        % (seen, self.documents(server), program.output()))
        return document[0]

    def kill_web_process(self, program):
        processes = wait_for(lambda: web_processes(program.process.pid), 15)
        self.assertTrue(processes, "the program has no web process")
        for pid in processes:
            os.kill(pid, signal.SIGKILL)

    def test_reloads_then_error_page_then_retry(self):
        script = os.path.join(self.home, "announce.js")
        with open(script, "w") as f:
            f.write(ANNOUNCE)
        with self.serve({"/": PAGE}) as server:
            program = Program(self.home, environment={"ORVANE_TEST_INIT_SCRIPT": script}).start()
            self.programs.append(program)
            self.assertEqual(self.next_document(server, 0, program), "terminal")
            window = find_window()
            self.assertIsNotNone(window)

            # Each crash is answered by the page again until the bound is used up. A very slow
            # run may spread the crashes over more than a minute, when earlier reloads no
            # longer count; the bound then still holds for every minute.
            reloads = []
            while True:
                self.assertLess(len(reloads), 10, "no error page after %d crashes" % len(reloads))
                seen = len(self.documents(server))
                self.kill_web_process(program)
                crashed = time.monotonic()
                shown = self.next_document(server, seen, program)
                if shown == ERROR_TITLE:
                    break
                self.assertEqual(shown, "terminal")
                reloads.append(crashed)
            self.assertGreaterEqual(len(reloads), RELOADS_PER_MINUTE)
            # The program counts by its own clock, a moment after the test's; a few seconds of
            # margin either way keep that out of the verdict.
            self.assertGreaterEqual(len([t for t in reloads if crashed - t < 65]), RELOADS_PER_MINUTE,
                                    "the error page came before the bound was used up")
            for i, start in enumerate(reloads):
                within = [t for t in reloads[i:] if t - start < 55]
                self.assertLessEqual(len(within), RELOADS_PER_MINUTE, "more reloads in a minute than the bound")
            self.assertIsNone(program.process.poll(), program.output())

            # The error page's button has the focus: Return presses it, as a user would.
            seen = len(self.documents(server))
            x("xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "Return")
            self.assertEqual(self.next_document(server, seen, program), "terminal")


if __name__ == "__main__":
    main()
