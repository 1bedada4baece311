"""The network coming back: the attempt to load the terminal that was planned for later comes at
once. The test runs in a network namespace of its own (it must run as root, as under CI), where
it can give the system a network: at first there is only the loopback device, without a
default route, which the system's network monitor reports as no network."""

import os
import subprocess
import sys
import time

if os.environ.get("ORVANE_TEST_PRIVATE_NETWORK") != "1":
    os.environ["ORVANE_TEST_PRIVATE_NETWORK"] = "1"
    os.execvp("unshare", ["unshare", "--net", sys.executable, *sys.argv])

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import E2ETest, Program, find_window, main, report_page, wait_for  # noqa: E402

UNREACHABLE = 'showing the page "The terminal cannot be reached"'
NETWORK_BACK = "the network is back"


def ip(*arguments):
    subprocess.run(["ip", *arguments], check=True, timeout=10)


class NetworkBack(E2ETest):
    def test_a_planned_attempt_comes_at_once_when_the_network_is_back(self):
        ip("link", "set", "lo", "up")
        program = Program(self.home, environment={"ORVANE_LOG": "1"}).start()
        self.programs.append(program)
        self.assertIsNotNone(find_window())
        # Four failures in a row: the next attempt is planned 16 s after the last.
        self.assertTrue(wait_for(lambda: program.output().count(UNREACHABLE) >= 4, 90), program.output())
        self.assertNotIn(NETWORK_BACK, program.output())
        with self.serve({"/": report_page()}) as server:
            ip("route", "add", "default", "dev", "lo")
            back = time.monotonic()
            report = server.wait_report(timeout=30)
            took = time.monotonic() - back
        self.assertIsNotNone(report, "the terminal never loaded; program output:\n" + program.output())
        self.assertIn(NETWORK_BACK, program.output())
        # The attempt planned before would have come 15 s later at the earliest.
        self.assertLess(took, 12, program.output())


if __name__ == "__main__":
    main()
