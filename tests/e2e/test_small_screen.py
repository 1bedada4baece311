"""On a 1366 x 768 screen the window opens smaller than its usual 1440 x 900 and may be made
smaller than its usual minimum, so that the whole page shows, maximised or not."""

import subprocess

from harness import TITLE, E2ETest, find_window, main, report_page, screen_size, wait_for, window_geometry, x


class SmallScreen(E2ETest):
    def test_the_window_and_its_page_fit_the_screen(self):
        self.assertEqual(screen_size(), (1366, 768), "this test runs on a 1366 x 768 screen")
        with self.serve({"/": report_page()}) as server:
            program = self.launch()
            report = server.wait_report(timeout=30)
            self.assertIsNotNone(report, "the page never reported:\n" + program.output())
            window = find_window()
            self.assertIsNotNone(window)
            geometry = window_geometry(window)
            # The content and the frame above it are on the screen.
            self.assertLessEqual(geometry["Width"], 1366, geometry)
            self.assertLessEqual(geometry["Absolute upper-left Y"] + geometry["Height"], 768, geometry)
            self.assertGreaterEqual(geometry["Absolute upper-left Y"], 0, geometry)
            hints = x("xprop", "-id", window, "WM_NORMAL_HINTS")
            self.assertRegex(hints, r"minimum size: 1180 by 7[0-5][0-9]", hints)

            # Maximised, the window takes the screen and its minimum does not push it past it.
            subprocess.run(["wmctrl", "-r", TITLE, "-b", "add,maximized_vert,maximized_horz"], check=True, timeout=10)
            maximised = wait_for(lambda: (lambda g: g if g["Width"] >= 1300 else None)(window_geometry(window)), 10)
            self.assertIsNotNone(maximised, window_geometry(window))
            self.assertLessEqual(maximised["Absolute upper-left Y"] + maximised["Height"], 768, maximised)


if __name__ == "__main__":
    main()
