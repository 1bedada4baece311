"""The page's local storage and cookies live in the profile folder and survive a restart."""

import os
import subprocess

from harness import TITLE, E2ETest, find_window, main, report_page

REMEMBER = """
report.stored = localStorage.getItem('remembered');
report.cookie = document.cookie;
if (!report.stored) {
  localStorage.setItem('remembered', 'from-the-first-run');
  document.cookie = 'session=kept-cookie; max-age=86400; path=/; secure; samesite=strict';
}
"""


class Profile(E2ETest):
    def run_once(self, server):
        program = self.launch()
        report = server.wait_report(timeout=30)
        self.assertIsNotNone(report, "the page never reported; program status %s, %d connections, pages asked "
                             "for: %s; program output:\n%s" % (program.process.poll(), server.connections,
                                                               server.requests, program.output()))
        self.assertIsNotNone(find_window())
        subprocess.run(["wmctrl", "-c", TITLE], check=True, timeout=10)
        self.assertEqual(program.wait(15), 0, program.output())
        server.reports.clear()
        return report

    def test_local_storage_and_cookie_survive_a_restart(self):
        with self.serve({"/": report_page(REMEMBER)}) as server:
            first = self.run_once(server)
            self.assertIsNone(first["stored"])
            self.assertEqual(first["cookie"], "")
            second = self.run_once(server)
        self.assertEqual(second["stored"], "from-the-first-run")
        self.assertIn("session=kept-cookie", second["cookie"])
        profile = os.path.join(self.home, "data", "com.veltrax.orvane-terminal")
        self.assertTrue(os.path.isdir(profile), "no profile folder named after the identifier")
        self.assertEqual(os.stat(profile).st_mode & 0o777, 0o700)


if __name__ == "__main__":
    main()
