"""One running copy of the program per person: a later start hands itself to the copy that
runs, which brings its window forward, and ends with status 0 before it has a window, a
profile or a web process of its own."""

import os
import shutil
import tempfile
import threading
import time
import urllib.parse

import harness
from harness import (TITLE, E2ETest, Program, ReportingHandler, ReportingServer, active_window, find_window,
                     focus_another_window, main, report_page, wait_for, x)


class SlowServer(ReportingServer):
    """The terminal's server, answering its page after `delay` seconds; `page_requests`
    counts the requests for it."""

    def __init__(self, port, cert, key, delay):
        self.delay = delay
        self.page_requests = 0
        self.page_requested = threading.Event()

        class Handler(ReportingHandler):
            def do_GET(self):
                owner = self.owner
                if urllib.parse.urlsplit(self.path).path != "/":
                    return self.send_empty(404)
                with owner._lock:
                    owner.page_requests += 1
                owner.page_requested.set()
                time.sleep(owner.delay)
                self.send_body(report_page().encode(), "text/html; charset=utf-8")

        super().__init__(port, cert, key, Handler)


def main_windows():
    """Ids of the managed windows titled as the program's main window."""
    return [line.split(None, 1)[0] for line in x("wmctrl", "-l").splitlines()
            if len(line.split(None, 3)) == 4 and line.split(None, 3)[3] == TITLE]


def hidden(window):
    return "_NET_WM_STATE_HIDDEN" in x("xprop", "-id", window, "_NET_WM_STATE")


class SingleInstance(E2ETest):
    def serve_slowly(self, delay):
        return SlowServer(self.port, os.path.join(harness.ARGS.certs, "server.pem"),
                          os.path.join(harness.ARGS.certs, "server.key"), delay)

    def start_again(self):
        """A later start by the same person, with folders of its own so that anything it made
        would show."""
        home = tempfile.mkdtemp(prefix="orvane-e2e-again-")
        self.addCleanup(shutil.rmtree, home, True)
        program = Program(home).start()
        self.programs.append(program)
        return program, home

    def assert_handed_over(self, program, home):
        self.assertEqual(program.wait(20), 0, program.output())
        self.assertFalse(os.path.exists(os.path.join(home, "data")), "the later start made a profile")
        self.assertFalse(os.path.exists(os.path.join(home, "cache")), "the later start made a cache")
        # The web view's processes would be in its process group.
        with self.assertRaises(ProcessLookupError, msg="a process of the later start is still running"):
            os.killpg(program.process.pid, 0)

    def test_a_start_while_the_first_still_loads_leaves_one_window(self):
        with self.serve_slowly(4) as server:
            first = self.launch()
            self.assertTrue(server.page_requested.wait(30), "the first start never asked for its page")
            again, home = self.start_again()
            self.assert_handed_over(again, home)
            self.assertTrue(wait_for(server.snapshot, 30), "the first start never showed its page")
            self.assertIsNone(first.process.poll(), first.output())
            self.assertEqual(len(main_windows()), 1, x("wmctrl", "-l") + first.output())
            self.assertEqual(server.page_requests, 1)

    def test_a_later_start_brings_the_window_forward(self):
        with self.serve({"/": report_page()}) as server:
            first = self.launch()
            self.assertIsNotNone(server.wait_report(timeout=30), "the page never loaded\n" + first.output())
            window = find_window()
            self.assertIsNotNone(window)
            # Behind another program's window.
            focus_another_window(self)
            self.assert_handed_over(*self.start_again())
            self.assertEqual(wait_for(lambda: active_window() == window and window, 10), window,
                             "the window did not come forward: " + str(active_window()))

            # Minimized.
            x("xdotool", "windowminimize", "--sync", window)
            self.assertTrue(wait_for(lambda: hidden(window), 10), "the window did not minimize")
            self.assert_handed_over(*self.start_again())
            self.assertTrue(wait_for(lambda: not hidden(window) and active_window() == window, 10),
                            x("xprop", "-id", window, "_NET_WM_STATE"))
            self.assertEqual(len(main_windows()), 1)
            self.assertIsNone(first.process.poll(), first.output())

    def test_without_a_session_bus_the_program_still_starts_and_says_so_once(self):
        with self.serve({"/": report_page()}) as server:
            program = Program(self.home, environment={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
            self.programs.append(program.start())
            self.assertIsNotNone(server.wait_report(timeout=30), "the page never loaded\n" + program.output())
            self.assertIsNotNone(find_window())
        lines = [line for line in program.output().splitlines() if "session bus" in line]
        self.assertEqual(len(lines), 1, program.output())


if __name__ == "__main__":
    main()
