"""Restart and exit requested by the terminal page, as the operating system sees them: which
process ends with which status, and which process takes its place with which arguments."""

import contextlib
import os
import shutil
import signal
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import E2ETest, Program, find_window, main, report_page, wait_for  # noqa: E402

ARGUMENTS = ["a", "b c"]

# Every process of one test carries this variable; a relaunched program inherits the
# environment, which is how the test tells its successors from anything else running.
MARKER = "ORVANE_E2E_RESTART_MARKER"

# The first run stores a value and restarts with arguments that must be ignored; the run
# after it finds the value and stays.
RESTART_ONCE = """
report.stored = localStorage.getItem('kept');
"""
RESTART_ONCE_AFTER = """
if (report.stored === null) {
  localStorage.setItem('kept', 'before-the-restart');
  window.__ORVANE_BRIDGE__.invoke('plugin:process|restart', {code: 7, args: ['ignored']});
}
"""

# Several requests in one tick, before the first can have ended the event loop.
RESTART_MANY_AFTER = """
if (localStorage.getItem('restarted') === null) {
  localStorage.setItem('restarted', 'yes');
  for (let i = 0; i < 5; i++) window.__ORVANE_BRIDGE__.invoke('plugin:process|restart', {});
}
"""

REFUSED = """
async function outcome(cmd, args) {
  try { return 'resolved:' + JSON.stringify(await window.__ORVANE_BRIDGE__.invoke(cmd, args)); }
  catch (e) { return 'rejected:' + String(e); }
}
report.exit = await outcome('plugin:process|exit', {code: 3});
report.reboot = await outcome('plugin:process|reboot', {});
"""

# Restarts on the first two loads; the third run stays.
RESTART_TWICE = """
report.restarts = Number(localStorage.getItem('restarts') || 0);
"""
RESTART_TWICE_AFTER = """
if (report.restarts < 2) {
  localStorage.setItem('restarts', String(report.restarts + 1));
  window.__ORVANE_BRIDGE__.invoke('plugin:process|restart', {});
}
"""

# Waits until the test serves /go, so the test can prepare the ground before the restart.
RESTART_ON_SIGNAL_AFTER = """
while ((await fetch('/go', {cache: 'no-store'})).status !== 200)
  await new Promise(resume => setTimeout(resume, 100));
window.__ORVANE_BRIDGE__.invoke('plugin:process|restart', {});
"""


def read_proc(pid, name):
    try:
        with open(f"/proc/{pid}/{name}", "rb") as f:
            return f.read()
    except OSError:
        return None


def marked_processes(marker):
    """Process ids of every live process whose environment holds the test's marker."""
    needle = f"{MARKER}={marker}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        environ = read_proc(entry, "environ")
        if environ and needle in environ.split(b"\0"):
            stat = read_proc(entry, "stat")
            # A zombie has already ended; only its parent's wait is missing.
            if stat and stat.rsplit(b")", 1)[-1].split()[0] != b"Z":
                found.append(int(entry))
    return found


def command_line(pid):
    raw = read_proc(pid, "cmdline")
    if raw is None:
        return None
    return [part.decode() for part in raw.split(b"\0")[:-1]]


class MarkedTest(E2ETest):
    """A test whose programs carry a marker of their own in their environment, so that every
    process it started, relaunched successors included, is found and ended at the end."""

    def setUp(self):
        super().setUp()
        self.marker = uuid.uuid4().hex
        # Registered first, so it runs last: after the harness has ended the first process's
        # group, nothing this test started may be left, relaunched successors included.
        self.addCleanup(self.kill_marked)

    def kill_marked(self):
        for pid in marked_processes(self.marker):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not marked_processes(self.marker), 5)


class Restart(MarkedTest):

    def start(self, executable=None, environment=None):
        environment = dict(environment or {})
        environment[MARKER] = self.marker
        program = Program(self.home, executable, ARGUMENTS, environment)
        self.programs.append(program.start())
        return program

    def successors(self, first, executable):
        """Processes of this test that run the program but are not the one the test started;
        the web view's helper processes carry the marker too but run other executables."""
        names = {executable, os.path.realpath(executable)}
        return [pid for pid in marked_processes(self.marker)
                if pid != first.process.pid and (command_line(pid) or [None])[0] in names]

    def test_restart_relaunches_with_the_same_arguments_and_profile(self):
        with self.serve({"/": report_page(RESTART_ONCE, RESTART_ONCE_AFTER)}) as server:
            first = self.start()
            report = server.wait_report(timeout=30)
            self.assertIsNotNone(report, "the page never reported")
            self.assertIsNone(report["stored"])

            self.assertEqual(first.wait(20), 0, first.output())
            successors = self.successors(first, harness.ARGS.program)
            self.assertEqual(len(successors), 1, first.output())
            # The arguments the page passed are ignored; the successor gets the program's own.
            self.assertEqual(command_line(successors[0]), [os.path.realpath(harness.ARGS.program), *ARGUMENTS])

            again = server.wait_report(timeout=30, where=lambda r: r["stored"] is not None)
            self.assertIsNotNone(again, "the relaunched program never showed the page\n" + first.output())
            self.assertEqual(again["stored"], "before-the-restart")
            self.assertIsNotNone(find_window(), "the relaunched program shows no window")
            self.assertEqual(self.successors(first, harness.ARGS.program), successors)

    def test_restart_twice_in_a_row_comes_back_each_time(self):
        with self.serve({"/": report_page(RESTART_TWICE, RESTART_TWICE_AFTER)}) as server:
            first = self.start()
            self.assertEqual(first.wait(40), 0, first.output())
            last = server.wait_report(timeout=60, where=lambda r: r["restarts"] == 2)
            self.assertIsNotNone(last, "the program did not come back twice\n" + first.output())
            self.assertEqual(sorted(r["restarts"] for r in server.snapshot()), [0, 1, 2])
            self.assertIsNotNone(find_window(), "the last run shows no window")
            # The run in between has ended; the last one runs, alone.
            self.assertTrue(wait_for(lambda: len(self.successors(first, harness.ARGS.program)) == 1, 20),
                            [command_line(pid) for pid in self.successors(first, harness.ARGS.program)])

    def test_a_successor_is_not_handed_to_a_predecessor_still_ending(self):
        if not STRACE:
            self.fail("strace is needed to hold the predecessor's end back")
        # The predecessor's last system call, the one that ends the process, is held back for
        # seconds: it still runs, with its session bus connection, while its successor starts.
        strace = [STRACE, "-o", os.devnull, "-e", "trace=exit_group", "-e", "inject=exit_group:delay_enter=10000000",
                  "--", os.path.realpath(harness.ARGS.program)]
        with self.serve({"/": report_page(RESTART_ONCE, RESTART_ONCE_AFTER)}) as server:
            environment = {MARKER: self.marker}
            first = Program(self.home, strace[0], strace[1:] + ARGUMENTS, environment)
            self.programs.append(first.start())
            self.assertIsNotNone(server.wait_report(timeout=30), "the page never reported\n" + first.output())
            again = server.wait_report(timeout=30, where=lambda r: r["stored"] is not None)
            self.assertIsNotNone(again, "the successor never showed the page\n" + first.output())
            self.assertIsNone(first.process.poll(), "the predecessor ended before its successor had started")
            self.assertEqual(first.wait(30), 0, first.output())
            self.assertIsNotNone(find_window(), "the successor shows no window")

    def test_restart_requests_in_one_tick_start_one_successor(self):
        with self.serve({"/": report_page(after=RESTART_MANY_AFTER)}) as server:
            first = self.start()
            self.assertIsNotNone(server.wait_report(timeout=30), "the page never reported")
            self.assertEqual(first.wait(20), 0, first.output())
            # The old process starts its successor before it ends, so by now every relaunch
            # it was going to make has happened.
            self.assertEqual(len(self.successors(first, harness.ARGS.program)), 1, first.output())

    def test_exit_and_unknown_commands_are_refused_and_the_program_keeps_running(self):
        with self.serve({"/": report_page(REFUSED)}) as server:
            program = self.start()
            report = server.wait_report(timeout=30)
        self.assertIsNotNone(report, "the page never reported")
        self.assertEqual(report["exit"], "rejected:Command plugin:process|exit not allowed by ACL")
        # No grant names reboot, so the access gate answers before the plug-in could say
        # that it has no such command.
        self.assertEqual(report["reboot"], "rejected:Command plugin:process|reboot not allowed by ACL")
        # A refused exit that ran anyway would end the program within moments.
        self.assertIsNone(program.wait(2), program.output())
        self.assertIsNotNone(find_window(timeout=5))

    def test_restart_without_an_executable_ends_with_0_and_no_successor(self):
        folder = os.path.join(self.home, "bin")
        os.mkdir(folder)
        copy = os.path.join(folder, os.path.basename(harness.ARGS.program))
        shutil.copy2(harness.ARGS.program, copy)
        # The program's layout: its web process extension beside it.
        shutil.copytree(os.path.join(os.path.dirname(harness.ARGS.program), "web-extensions"),
                        os.path.join(folder, "web-extensions"))
        pages = {"/": report_page(after=RESTART_ON_SIGNAL_AFTER)}
        with self.serve(pages) as server:
            program = self.start(copy, {"ORVANE_LOG": "1"})
            self.assertIsNotNone(server.wait_report(timeout=30), "the page never reported")
            os.remove(copy)
            pages["/go"] = "go"
            status = program.wait(20)
        output = program.output()
        self.assertEqual(status, 0, output)
        self.assertIn("failed to restart app:", output)
        # A successor, had one started, would be running by the time the old process ended,
        # whatever it ran; the web view's helpers end soon after the program they served.
        self.assertTrue(wait_for(lambda: not marked_processes(self.marker), 10),
                        [command_line(pid) for pid in marked_processes(self.marker)])


STRACE = None

if __name__ == "__main__":
    import argparse

    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--strace")
    options, sys.argv[1:] = parser.parse_known_args()
    STRACE = options.strace
    main()
