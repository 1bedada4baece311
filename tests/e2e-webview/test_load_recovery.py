"""The terminal's page failing to load: the program's page says so (and, a few seconds into a
load with no answer, what it waits for), the address is loaded again by itself until the
server answers, a page that stalls half-way or whose connection is reset half-way counts as failed, and a
certificate nobody vouches for is not tried
again without the user. An address a page led the window to is not tried again: the start
address is, and Alt+Left leaves the program's page for the document before it."""

import json
import os
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import (E2ETest, Program, ReportingHandler, ReportingServer, find_window, main,  # noqa: E402
                     save_screenshot, wait_for, x)

UNREACHABLE = 'showing the page "The terminal cannot be reached"'
SERVER_ERROR = "showing the page \"The terminal's server has a problem\""
WAITING = 'showing the page "Waiting for the terminal"'

UNTRUSTED = "showing the page \"The terminal's server cannot be trusted\""

# Runs in every document the main window's view shows, as the bridge scripts do, and reports
# to the terminal's server by its full address, from whatever origin it runs at. The
# program's own page must never report: it carries none of the view's scripts.
ANNOUNCE = """
document.addEventListener('DOMContentLoaded', () => {
  fetch(%s, {method: 'POST', mode: 'no-cors', headers: {'Content-Type': 'text/plain'},
             body: JSON.stringify({event: 'document', title: document.title, origin: location.origin,
                                   hosted: window.__ORVANE_HOSTED__ === true})});
});
"""

TERMINAL = """<!doctype html>
<html><head><meta charset="utf-8"><title>terminal</title></head>
<body><main>terminal page</main></body></html>
"""

# The server's own page for an error; its script would report if it ever ran.
SERVER_ERROR_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>server error page</title></head>
<body>Service unavailable</body></html>
"""


class FlakyServer(ReportingServer):
    """The terminal's server: GET / answers `status` (with the server's own error page) for
    the first `failures` requests, then the terminal page. The first `silent` requests get no
    answer at all: the connection stays open and nothing is sent until the server closes. The
    first `stalled` requests get the head of an answer and 8 KiB of its body, and then nothing;
    the first `cut` ones the same, and then their connection ends: reset when `reset`, else
    closed. `gets` counts the GET requests."""

    def __init__(self, port, cert, key, failures=0, status=503, silent=0, stalled=0, cut=0, reset=False):
        self.failures = failures
        self.status = status
        self.silent = silent
        self.stalled = stalled
        self.cut = cut
        self.reset = reset
        self.gets = 0
        self.closing = threading.Event()

        class Handler(ReportingHandler):
            def do_GET(self):
                owner = self.owner
                with owner._lock:
                    owner.gets += 1
                    failing = owner.gets <= owner.failures
                    silent = owner.gets <= owner.silent
                    stalled = owner.gets <= owner.stalled
                    cut = owner.gets <= owner.cut
                if silent:
                    owner.closing.wait(300)
                    return
                if stalled or cut:
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                    self.send_header("Content-Length", "100000")
                    self.end_headers()
                    self.wfile.write(b"<!doctype html><title>half</title><p>" + b"x" * 8192)
                    self.wfile.flush()
                    if cut and owner.reset:
                        # Closed with no lingering: the client gets a reset, not the end of the
                        # stream.
                        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                        self.connection.close()
                    if cut:
                        self.close_connection = True
                        return
                    owner.closing.wait(300)
                    return
                if self.path != "/":
                    return self.send_empty(404)
                if not failing:
                    return self.send_body(TERMINAL.encode(), "text/html; charset=utf-8")
                body = SERVER_ERROR_PAGE.encode()
                self.send_response(owner.status)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        super().__init__(port, cert, key, Handler)

    def __exit__(self, *exc):
        self.closing.set()
        super().__exit__(*exc)


# The first terminal page leads the window to an address of the terminal that always fails;
# the later ones stay.
LEADING = """<!doctype html>
<html><head><meta charset="utf-8"><title>terminal</title></head>
<body><main>terminal page</main><script>setTimeout(() => { location.href = '/always-500'; }, 300);</script></body></html>
"""


class LeadingServer(ReportingServer):
    """The terminal's server: the first GET / leads to /always-500, which answers 500 for
    good; `gets` counts the GET requests of each path. With `slow`, the first page leads to
    /slow instead, which answers with the terminal page after `slow` seconds."""

    def __init__(self, port, cert, key, slow=None):
        self.gets = {}
        self.slow = slow
        self.closing = threading.Event()

        class Handler(ReportingHandler):
            def do_GET(self):
                owner = self.owner
                with owner._lock:
                    owner.gets[self.path] = owner.gets.get(self.path, 0) + 1
                    first = owner.gets[self.path] == 1
                if self.path == "/":
                    page = LEADING if first else TERMINAL
                    if owner.slow:
                        page = page.replace("/always-500", "/slow")
                    return self.send_body(page.encode(), "text/html; charset=utf-8")
                if self.path == "/slow":
                    owner.closing.wait(owner.slow)
                    return self.send_body(TERMINAL.encode(), "text/html; charset=utf-8")
                body = SERVER_ERROR_PAGE.encode()
                self.send_response(500)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        super().__init__(port, cert, key, Handler)

    def count(self, path):
        with self._lock:
            return self.gets.get(path, 0)

    def __exit__(self, *exc):
        self.closing.set()
        super().__exit__(*exc)


# The program gives up on a load of its own that has no answer for a minute; this build takes
# a shorter time from its environment, so that each silent server costs seconds, not a minute.
ANSWER_TIMEOUT = 12


class LoadRecovery(E2ETest):
    def start(self, extra_environment=None):
        script = os.path.join(self.home, "announce.js")
        with open(script, "w") as f:
            f.write(ANNOUNCE % json.dumps(harness.ARGS.url + "report"))
        environment = {"ORVANE_LOG": "1", "ORVANE_TEST_INIT_SCRIPT": script,
                       "ORVANE_TEST_ANSWER_TIMEOUT": str(ANSWER_TIMEOUT)}
        environment.update(extra_environment or {})
        program = Program(self.home, environment=environment).start()
        self.programs.append(program)
        return program

    def server(self, trusted=True, **kwargs):
        name = "server" if trusted else "untrusted"
        return FlakyServer(self.port, os.path.join(harness.ARGS.certs, name + ".pem"),
                           os.path.join(harness.ARGS.certs, name + ".key"), **kwargs)

    def wait_output(self, program, text, timeout=60, count=1):
        found = wait_for(lambda: program.output().count(text) >= count, timeout)
        self.assertTrue(found, "never seen %r %d times; program output:\n%s" % (text, count, program.output()))

    def documents(self, server):
        return [r for r in server.snapshot() if r.get("event") == "document"]

    def assert_terminal_only(self, server):
        """Every document that ran the view's scripts was the terminal's page."""
        documents = self.documents(server)
        self.assertTrue(documents, "the terminal page never reported")
        for document in documents:
            self.assertEqual((document["title"], document["origin"], document["hosted"]),
                             ("terminal", harness.ARGS.url.rstrip("/"), True))

    def test_start_while_the_server_is_down_loads_the_terminal_once_it_is_up(self):
        program = self.start()
        self.assertIsNotNone(find_window())
        # Two failures in a row: the second attempt came by itself.
        self.wait_output(program, UNREACHABLE, count=2)
        self.assertIsNone(program.process.poll(), program.output())
        time.sleep(1)
        with self.server() as server:
            up = time.monotonic()
            loaded = wait_for(lambda: self.documents(server), 60)
            took = time.monotonic() - up
            self.assertTrue(loaded, "the terminal never loaded; program output:\n" + program.output())
            # The waits so far were 2 s and 4 s, so the next attempt is due at most 8 s after
            # the server came up; loading the page is given a generous margin on a busy
            # machine, but not a minute's wait.
            self.assertLess(took, 8 + 20, program.output())
            self.assert_terminal_only(server)
            # The attempts end with the load: the server sees no further request.
            gets = server.gets
            time.sleep(5)
            self.assertEqual(server.gets, gets)

    def test_server_errors_show_the_programs_page_until_the_terminal_answers(self):
        with self.server(failures=2, status=503) as server:
            program = self.start()
            self.wait_output(program, SERVER_ERROR, count=2)
            loaded = wait_for(lambda: self.documents(server), 60)
            self.assertTrue(loaded, "the terminal never loaded; program output:\n" + program.output())
            self.assertEqual(server.gets, 3)
            # Neither the server's error page nor the program's page ran the view's scripts.
            self.assert_terminal_only(server)

    def test_a_server_that_never_answers_is_given_up_and_tried_again(self):
        with self.server(silent=1) as server:
            program = self.start()
            self.assertIsNotNone(find_window())
            self.assertTrue(wait_for(lambda: server.gets == 1, 30), program.output())
            asked = time.monotonic()
            # A few seconds on, the window says what it waits for instead of staying blank.
            self.wait_output(program, WAITING, timeout=5)
            # The page's own web process may take a moment to draw it.
            time.sleep(2)
            save_screenshot("load-recovery-waiting")
            # The engine would wait for good; the program gives up after its answer timeout,
            # says so and tries again, and the server's second answer brings the terminal.
            self.wait_output(program, "failed: no answer in %d s" % ANSWER_TIMEOUT, timeout=ANSWER_TIMEOUT + 30)
            self.assertGreater(time.monotonic() - asked, ANSWER_TIMEOUT - 2, program.output())
            self.wait_output(program, UNREACHABLE)
            time.sleep(0.5)
            save_screenshot("load-recovery-error")
            loaded = wait_for(lambda: self.documents(server), 30)
            self.assertTrue(loaded, "the terminal never loaded; program output:\n" + program.output())
            self.assertEqual(server.gets, 2, program.output())
            self.assert_terminal_only(server)

    def test_a_page_that_stalls_half_way_is_given_up_and_tried_again(self):
        with self.server(stalled=1) as server:
            program = self.start()
            self.assertTrue(wait_for(lambda: server.gets == 1, 30), program.output())
            self.wait_output(program, "it stalled half-way", timeout=ANSWER_TIMEOUT + 30)
            self.wait_output(program, UNREACHABLE)
            loaded = wait_for(lambda: self.documents(server), 30)
            self.assertTrue(loaded, "the terminal never loaded; program output:\n" + program.output())
            self.assertEqual(server.gets, 2, program.output())
            self.assert_terminal_only(server)

    def test_a_page_whose_connection_ends_half_way_is_tried_again(self):
        cases = [
            # A reset reaches the engine as a failed load.
            (True, "failed: Error receiving data: Connection reset by peer"),
            # A connection closed early (as a relay or proxy may end it when the server's side
            # was reset) reaches the engine as a page that ended; the program measures it
            # against the length the server announced.
            (False, "failed: the connection ended after 8229 of 100000 bytes"),
        ]
        for reset, failure in cases:
            with self.subTest(reset=reset), self.server(cut=1, reset=reset) as server:
                # A profile and an output of its own for each case.
                self.home = tempfile.mkdtemp(prefix="orvane-e2e-")
                self.addCleanup(shutil.rmtree, self.home, True)
                program = self.start()
                self.wait_output(program, failure, timeout=30)
                self.wait_output(program, UNREACHABLE)
                loaded = wait_for(lambda: [d for d in self.documents(server) if d["title"] == "terminal"], 30)
                self.assertTrue(loaded, "the terminal never loaded; program output:\n" + program.output())
                self.assertEqual(server.gets, 2, program.output())
                # The terminal stays: nothing more is tried.
                time.sleep(3)
                self.assertEqual(server.gets, 2, program.output())
                program.stop()

    def test_certificate_nobody_vouches_for_is_not_tried_again_by_itself(self):
        with self.server(trusted=False) as server:
            program = self.start()
            window = find_window()
            self.assertIsNotNone(window)
            self.wait_output(program, UNTRUSTED)
            # Attempts by themselves would have come after 2 s and 6 s.
            connections = server.connections
            time.sleep(10)
            self.assertEqual(server.connections, connections, program.output())
            self.assertNotIn("failed: Could not connect", program.output())
            # A reload key on the page asks for an attempt; the certificate is refused again.
            x("xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "F5")
            self.assertTrue(wait_for(lambda: server.connections > connections, 20),
                            "F5 on the page did not try again; program output:\n" + program.output())
            self.wait_output(program, UNTRUSTED, count=2)
            self.assertEqual((server.gets, server.snapshot()), (0, []))

    def leading_server(self, slow=None):
        return LeadingServer(self.port, os.path.join(harness.ARGS.certs, "server.pem"),
                             os.path.join(harness.ARGS.certs, "server.key"), slow)

    def test_an_address_a_page_led_to_is_not_tried_again_the_start_address_is(self):
        with self.leading_server() as server:
            program = self.start()
            self.wait_output(program, SERVER_ERROR)
            self.assertTrue(wait_for(lambda: server.count("/") == 2, 30),
                            "the start address was not loaded again; program output:\n" + program.output())
            self.assertTrue(wait_for(lambda: len(self.documents(server)) == 2, 30), server.snapshot())
            # The attempts end with the load of the start address.
            time.sleep(8)
            self.assertEqual((server.count("/"), server.count("/always-500")), (2, 1), program.output())
            self.assert_terminal_only(server)

    def test_a_terminal_page_slower_than_the_answer_timeout_is_waited_for(self):
        # A report or an export of the terminal may take long to start; the program bounds
        # only its own loads.
        slow = ANSWER_TIMEOUT + 10
        with self.leading_server(slow=slow) as server:
            program = self.start()
            self.assertTrue(wait_for(lambda: server.count("/slow") == 1, 30), program.output())
            asked = time.monotonic()
            loaded = wait_for(lambda: len(self.documents(server)) == 2, slow + 30)
            self.assertTrue(loaded, "the slow page never loaded; program output:\n" + program.output())
            self.assertGreater(time.monotonic() - asked, slow - 5)
            self.assertEqual(server.count("/slow"), 1, program.output())
            self.assertNotIn("showing the page", program.output())

    def test_alt_left_leaves_the_programs_page_for_the_document_before_it(self):
        with self.leading_server() as server:
            program = self.start()
            window = find_window()
            self.assertIsNotNone(window)
            self.wait_output(program, SERVER_ERROR)
            x("xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+Left")
            self.wait_output(program, "was left for the document before it", timeout=10)
            # Nothing is tried by itself any more.
            time.sleep(8)
            self.assertEqual((server.count("/"), server.count("/always-500")), (1, 1), program.output())

    def test_closing_the_window_while_an_attempt_is_planned_ends_the_program_cleanly(self):
        program = self.start()
        self.assertIsNotNone(find_window())
        self.wait_output(program, UNREACHABLE)
        x("wmctrl", "-c", harness.TITLE)
        self.assertEqual(program.wait(15), 0, program.output())
        self.assertNotIn("CRITICAL", program.output())


if __name__ == "__main__":
    main()
