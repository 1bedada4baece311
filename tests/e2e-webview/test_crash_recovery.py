"""A web process that dies under the page: the page is loaded again a bounded number of times
a minute, then an error page offers to try again."""

import json
import os
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import E2ETest, Program, find_window, main, wait_for, x  # noqa: E402

# The program's bound on reloads after a crash, per minute.
RELOADS_PER_MINUTE = 3
ERROR_TITLE = "The page stopped working"

# Runs in every top-level document of the main window's view, as the bridge scripts do, and
# says which document it is, by the terminal server's full address from whatever origin it
# runs at. The error page is shown outside that view, so it never reports.
ANNOUNCE = """
document.addEventListener('DOMContentLoaded', () => {
  fetch(%s, {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain'},
             body: JSON.stringify({event: 'document', title: document.title})});
});
"""
SHOWN = 'showing the page "%s"' % ERROR_TITLE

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
        """The title of the next document that reports, or ERROR_TITLE when the program shows its
        error page instead."""
        pages = program.output().count(SHOWN)

        def shown():
            documents = self.documents(server)[seen:]
            if documents:
                return documents[0]
            return ERROR_TITLE if program.output().count(SHOWN) > pages else None

        document = wait_for(shown, 30)
        self.assertTrue(document, "nothing was shown after document %d; documents: %s; program output:\n%s"
                        % (seen, self.documents(server), program.output()))
        return document

    def kill_web_process(self, program):
        processes = wait_for(lambda: web_processes(program.process.pid), 15)
        self.assertTrue(processes, "the program has no web process")
        for pid in processes:
            os.kill(pid, signal.SIGKILL)

    def test_reloads_then_error_page_then_retry(self):
        script = os.path.join(self.home, "announce.js")
        with open(script, "w") as f:
            f.write(ANNOUNCE % json.dumps(harness.ARGS.url + "report"))
        with self.serve({"/": PAGE}) as server:
            program = Program(self.home, environment={"ORVANE_TEST_INIT_SCRIPT": script, "ORVANE_LOG": "1"}).start()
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
            # The error page ran none of the view's scripts, and nothing loads by itself.
            time.sleep(3)
            self.assertEqual(len(self.documents(server)), seen, self.documents(server))

            # The error page's button has the focus once the page is there: Return presses it, as
            # a user would (again, while the page may still be on its way).
            def pressed():
                x("xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "Return")
                return wait_for(lambda: self.documents(server)[seen:], 1)

            self.assertTrue(wait_for(pressed, 30), "Return on the error page loaded nothing; program output:\n"
                            + program.output())
            self.assertEqual(self.documents(server)[seen], "terminal")


if __name__ == "__main__":
    main()
