"""Every start runs the terminal page's script, the ones whose page comes from the disk cache
of an earlier start included."""

import email.utils
import glob
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import TITLE, E2ETest, find_window, main, wait_for  # noqa: E402

# What a terminal page does on load: local storage, a cookie and a request to its server.
# `served` is the number of times the server had sent the page when it sent this copy, so a
# copy from the cache says so.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>warm</title></head>
<body><main>warm start page</main>
<script>
(async () => {{
  const report = {{served: {served}}};
  try {{
    report.stored = localStorage.getItem('starts');
    localStorage.setItem('starts', String(Number(report.stored || 0) + 1));
    report.cookie = document.cookie;
    document.cookie = 'starts=' + (Number(report.stored || 0) + 1) + '; max-age=86400; path=/; secure';
    report.fetched = await (await fetch('/data')).text();
  }} catch (e) {{ report.error = String(e); }}
  await fetch('/report', {{method: 'POST', headers: {{'Content-Type': 'application/json'}},
                          body: JSON.stringify(report)}});
}})();
</script></body></html>
"""


class CachingServer(harness.ReportingServer):
    """Terminal server whose start page may be taken from the disk cache without asking: a
    Last-Modified two hours old and no Cache-Control. `/data` is never cached."""

    def __init__(self, port, cert, key):
        self.served = 0

        class Handler(harness.ReportingHandler):
            def do_GET(self):
                owner = self.owner
                if self.path == "/data":
                    return self.send_body(b"data from the server", "text/plain")
                if self.path != "/":
                    return self.send_empty(404)
                with owner._lock:
                    owner.served += 1
                    body = PAGE.format(served=owner.served).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Last-Modified", email.utils.formatdate(time.time() - 7200, usegmt=True))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        super().__init__(port, cert, key, Handler)


class WarmStart(E2ETest):
    def cached_pages(self):
        return glob.glob(os.path.join(self.home, "cache", "**", "WebKitCache", "**", "Resource", "*"), recursive=True)

    def start(self, server, number):
        before = len(server.snapshot())
        program = self.launch()
        reports = wait_for(lambda: server.snapshot()[before:], 30)
        self.assertTrue(reports, "start %d: the page's script never reported (the server sent the page %d times, "
                        "accepted %d connections); program status %s, output:\n%s"
                        % (number, server.served, server.connections, program.process.poll(), program.output()))
        return program, reports[0]

    def close(self, program):
        self.assertIsNotNone(find_window())
        subprocess.run(["wmctrl", "-c", TITLE], check=True, timeout=10)
        self.assertEqual(program.wait(15), 0, program.output())

    def test_every_start_runs_the_page_script_with_one_profile(self):
        with CachingServer(self.port, os.path.join(harness.ARGS.certs, "server.pem"),
                           os.path.join(harness.ARGS.certs, "server.key")) as server:
            program, first = self.start(server, 1)
            self.assertEqual(first, {"served": 1, "stored": None, "cookie": "", "fetched": "data from the server"})
            # The web view writes its disk cache a little after the load; the next start is
            # only a warm one once the page is there.
            self.assertTrue(wait_for(self.cached_pages, 30), "the start page never reached the disk cache")
            self.close(program)

            for number in (2, 3):
                program, report = self.start(server, number)
                # A copy from the cache (served stays 1) is the case under test; local storage
                # and the cookie carry the count of earlier starts.
                self.assertEqual(report, {"served": 1, "stored": str(number - 1), "cookie": f"starts={number - 1}",
                                          "fetched": "data from the server"}, f"start {number}")
                self.close(program)


if __name__ == "__main__":
    main()
