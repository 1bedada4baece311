"""The start page is loaded over HTTPS with the certificate checked."""

import time

from harness import E2ETest, main, wait_for, report_page
import harness


class StartPageOverTls(E2ETest):
    def test_page_signed_by_the_development_authority_loads(self):
        with self.serve({"/": report_page()}) as server:
            self.launch()
            report = server.wait_report(timeout=30)
            self.assertIsNotNone(report, "the start page never reported")
            self.assertEqual(report["href"], harness.ARGS.url)
            self.assertTrue(report["hosted"], "the page does not see the hosted marker")

    def test_certificate_nobody_vouches_for_is_refused(self):
        with self.serve({"/": report_page()}, trusted=False) as server:
            self.launch()
            # The program did reach the server, and then gave up on the handshake.
            self.assertTrue(wait_for(lambda: server.connections > 0, 30), "the program never connected")
            time.sleep(3)
            self.assertEqual(server.snapshot(), [])
            self.assertEqual(server.requests, [])


if __name__ == "__main__":
    main()
