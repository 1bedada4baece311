"""Reading the clipboard is granted without a prompt to the terminal only.

The web view asks for the permission only when the read follows a user gesture, so the
test clicks into the page until it reports. Without a grant the read is refused, since
the web view's default for an unanswered request is to deny it."""

import harness
from harness import E2ETest, find_window, main, wait_for, x, report_page

READ = """
await new Promise(done => document.addEventListener('click', done, {once: true}));
try { report.clipboard = 'granted:' + await navigator.clipboard.readText(); }
catch (e) { report.clipboard = 'refused:' + e.name; }
"""

# After reporting, the terminal page moves on to the same server under another host
# name, which is another origin.
NEXT = """
  if (location.hostname === '127.0.0.1') location.href = 'https://localhost:' + location.port + '/elsewhere';
"""


class Clipboard(E2ETest):
    def click_until_report(self, server, window, where):
        def clicked_and_reported():
            x("xdotool", "mousemove", "--window", window, "400", "300", "click", "1")
            return server.wait_report(timeout=0.5, where=where)

        return wait_for(clicked_and_reported, 30)

    def test_terminal_origin_reads_and_another_origin_does_not(self):
        page = report_page(READ, NEXT)
        with self.serve({"/": page, "/elsewhere": page}) as server:
            self.launch()
            window = find_window()
            self.assertIsNotNone(window)
            terminal = self.click_until_report(server, window, lambda r: r["href"] == harness.ARGS.url)
            other = self.click_until_report(server, window, lambda r: r["href"].startswith("https://localhost"))
        self.assertIsNotNone(terminal, "the terminal page never reported")
        self.assertTrue(terminal["clipboard"].startswith("granted:"), terminal)
        self.assertIsNotNone(other, "the page of the other origin never reported")
        self.assertEqual(other["clipboard"], "refused:NotAllowedError")


if __name__ == "__main__":
    main()
