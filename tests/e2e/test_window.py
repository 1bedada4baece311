"""The main window as the X server and the window manager see it, and how it ends."""

import os
import re
import subprocess

import harness
from harness import TITLE, E2ETest, find_window, main, screen_size, wait_for, window_geometry, x, report_page


class MainWindow(E2ETest):
    def setUp(self):
        super().setUp()
        self.server = self.serve({"/": report_page()})
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)

    def test_title_size_position_minimum_and_icon(self):
        self.launch()
        window = find_window()
        self.assertIsNotNone(window, "no window titled " + TITLE)
        geometry = wait_for(lambda: (lambda g: g if g["Width"] == 1440 else None)(window_geometry(window)), 10)
        self.assertIsNotNone(geometry, window_geometry(window))
        self.assertEqual((geometry["Width"], geometry["Height"]), (1440, 900))

        # Centred on the screen; the frame the window manager adds moves it by a few pixels.
        width, height = screen_size()
        self.assertLessEqual(abs(geometry["Absolute upper-left X"] - (width - 1440) // 2), 30, geometry)
        self.assertLessEqual(abs(geometry["Absolute upper-left Y"] - (height - 900) // 2), 40, geometry)

        hints = x("xprop", "-id", window, "WM_NORMAL_HINTS")
        self.assertRegex(hints, r"minimum size: 1180 by 760")
        self.assertNotRegex(hints, r"maximum size")
        self.assertIn("Icon (32 x 32)", x("xprop", "-id", window, "_NET_WM_ICON"))

    def test_cannot_be_resized_below_the_minimum(self):
        self.launch()
        window = find_window()
        self.assertIsNotNone(window)
        x("xdotool", "windowsize", window, "800", "500")
        x("xdotool", "windowsize", window, "1300", "800")
        geometry = wait_for(lambda: (lambda g: g if g["Width"] == 1300 else None)(window_geometry(window)), 10)
        self.assertIsNotNone(geometry, "the window did not follow a permitted size")
        x("xdotool", "windowsize", window, "800", "500")
        geometry = wait_for(lambda: (lambda g: g if g["Width"] != 1300 else None)(window_geometry(window)), 3)
        final = window_geometry(window)
        self.assertGreaterEqual(final["Width"], 1180, final)
        self.assertGreaterEqual(final["Height"], 760, final)

    def test_closing_the_window_ends_the_program_with_status_0(self):
        program = self.launch()
        self.assertIsNotNone(self.server.wait_report(timeout=30), "the page never loaded")
        self.assertIsNotNone(find_window())
        subprocess.run(["wmctrl", "-c", TITLE], check=True, timeout=10)
        self.assertEqual(program.wait(15), 0, program.output())

    def test_without_a_display_start_up_fails_with_101(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_DATA_HOME"] = os.path.join(self.home, "data")
        env["XDG_CACHE_HOME"] = os.path.join(self.home, "cache")
        done = subprocess.run([harness.ARGS.program], env=env, capture_output=True, text=True, timeout=20)
        self.assertEqual(done.returncode, 101, done.stderr)
        self.assertRegex(done.stderr, re.compile("display", re.IGNORECASE))


if __name__ == "__main__":
    main()
