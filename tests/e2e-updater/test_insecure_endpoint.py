"""A program built with a plain-http updater endpoint refuses to start: status 101 and the
updater's message, before any window or web view profile exists."""

import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import E2ETest  # noqa: E402

MESSAGE = "The configured updater endpoint must use a secure protocol like `https`."


class InsecureEndpoint(E2ETest):
    def test_start_up_stops_with_status_101_before_any_window(self):
        seen = []
        done = threading.Event()

        def watch():
            while not done.is_set():
                window = harness.find_window(timeout=0)
                if window:
                    seen.append(window)
                done.wait(0.02)

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        program = self.launch()
        status = program.wait(20)
        done.set()
        watcher.join(5)

        self.assertEqual(status, 101, f"program output:\n{program.output()}")
        self.assertIn("error while running application: " + MESSAGE, program.output().splitlines())
        self.assertEqual(seen, [], "a window appeared")
        # The web view makes its profile folder when it is created; none was.
        self.assertFalse(os.path.exists(os.path.join(self.home, "data", "com.veltrax.orvane-terminal")))


if __name__ == "__main__":
    harness.main()
