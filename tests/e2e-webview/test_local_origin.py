"""The terminal page reads the program's local origin: the scheme is one that an HTTPS page
may fetch, and every path falls back to the local page. A frame of another site inside the
terminal may ask too, but is not let read the answer."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import E2ETest, ReportServer, main, report_page  # noqa: E402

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


# A frame of another origin (the same server under another name) inside the terminal page.
FOREIGN_FRAME = """<!doctype html><meta charset="utf-8"><script>
(async () => {
  const report = {event: 'frame', origin: location.origin};
  try {
    const answer = await fetch('orvane://localhost/index.html');
    report.read = (await answer.text()).includes('Orvane Terminal desktop shell');
  } catch (e) {
    report.error = String(e);
  }
  await fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                          body: JSON.stringify(report)});
})();
</script>"""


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

    def test_a_foreign_frame_is_not_let_read_the_local_origin(self):
        # The frame's site is the same host on another port: another origin, which the
        # development authority vouches for too.
        other = harness.free_port()
        frame = "https://127.0.0.1:%d/frame" % other
        terminal = report_page('document.body.insertAdjacentHTML("beforeend", \'<iframe src="%s"></iframe>\');' % frame)
        certs = harness.ARGS.certs
        with self.serve({"/": terminal}), \
                ReportServer(other, os.path.join(certs, "server.pem"), os.path.join(certs, "server.key"),
                             {"/frame": FOREIGN_FRAME}) as frame_server:
            program = self.launch()
            report = frame_server.wait_report(timeout=30, where=lambda r: r.get("event") == "frame")
        self.assertIsNotNone(report, "the frame never reported; program output:\n" + program.output())
        self.assertEqual(report["origin"], "https://127.0.0.1:%d" % other)
        self.assertNotIn("read", report, "the foreign frame read the local page")
        self.assertIn("error", report)

if __name__ == "__main__":
    main()
