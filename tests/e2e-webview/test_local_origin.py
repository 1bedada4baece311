"""The terminal page reads the program's local origin: the scheme is one that an HTTPS page
may fetch, and every path falls back to the local page."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import E2ETest, main, report_page  # noqa: E402

READ_LOCAL = """
report.local = {};
for (const path of ['/', '/index.html', '/index', '/no/such/page/', '/?query=1#fragment']) {
  try {
    const answer = await fetch('orvane://localhost' + path);
    const text = await answer.text();
    report.local[path] = {status: answer.status, type: answer.headers.get('Content-Type'),
                          page: text.includes('Orvane Terminal desktop shell')};
  } catch (e) {
    report.local[path] = {error: String(e)};
  }
}
"""


class LocalOrigin(E2ETest):
    def test_terminal_page_reads_the_local_origin(self):
        with self.serve({"/": report_page(READ_LOCAL)}) as server:
            program = self.launch()
            report = server.wait_report(timeout=30)
        self.assertIsNotNone(report, "the page never reported; program output:\n" + program.output())
        self.assertTrue(report["hosted"], report)
        # A read that succeeds also shows that Access-Control-Allow-Origin named the
        # terminal's origin: a fetch from another origin fails without it.
        for path, answer in report["local"].items():
            with self.subTest(path=path):
                self.assertEqual(answer, {"status": 200, "type": "text/html", "page": True})


if __name__ == "__main__":
    main()
