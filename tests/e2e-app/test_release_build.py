"""A release configuration of the program opens its window when run from its build tree.

It finds its web process extension beside itself (otherwise start-up ends with status 101
before any window exists) and ends with status 0 when the window is closed. Its terminal
address is the release one, which this machine cannot reach: the window opens all the same."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import TITLE, E2ETest, find_window, main, x  # noqa: E402

APP_ID = "com.veltrax.orvane-terminal"


class ReleaseBuild(E2ETest):
    def test_opens_its_window_from_the_build_tree_and_ends_with_0(self):
        program = self.launch()
        window = find_window(timeout=30)
        self.assertIsNotNone(window, f"no window (status {program.process.poll()}):\n{program.output()}")
        self.assertIn(f'"{APP_ID}"', x("xprop", "-id", window, "WM_CLASS"))
        self.assertIsNone(program.process.poll(), program.output())
        subprocess.run(["wmctrl", "-c", TITLE], check=True, timeout=10)
        self.assertEqual(program.wait(15), 0, program.output())


if __name__ == "__main__":
    main()
