"""The terminal page's standard notification calls, as they reach a desktop notification
server: our own server, on a session bus of our own that the program is pointed at, so
nothing reaches a real desktop."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import notification_bus  # noqa: E402
from harness import E2ETest, report_page, wait_for  # noqa: E402

# The page's first script: everything up to the first await runs before the page has given
# the event loop a turn.
NOTIFY = """
report.initial = Notification.permission;
try { Notification.permission = 'x'; report.assigned = 'no error'; }
catch (e) { report.assigned = e.message; }
report.afterAssign = Notification.permission;

const options = {body: 'x', title: 'replaced'};
const made = new Notification('Hi', options);
report.madeKeys = Object.keys(made);
report.optionsTitle = options.title;
try { (() => { 'use strict'; options.body = 'changed'; })(); report.strictWrite = 'no error'; }
catch (e) { report.strictWrite = e.name; }
report.optionsBody = options.body;

new Notification();
new Notification('Markup', {body: '<b>x</b>'});

report.requested = await Notification.requestPermission();
report.afterRequest = Notification.permission;
report.repeated = await Promise.all(Array.from({length: 10},
    () => window.__ORVANE_BRIDGE__.invoke('plugin:notification|request_permission', {})));
"""


class PageNotifications(E2ETest):
    def run_page(self, markup):
        """The page's report and every Notify call the server received for it."""
        # The harness hands the test's environment to the program.
        bus = notification_bus.PrivateBus(markup=markup).use_for(self)
        with self.serve({"/": report_page(NOTIFY)}) as server:
            program = self.launch()
            report = server.wait_report(timeout=30)
            self.assertIsNotNone(report, "the page never reported\n" + program.output())
            self.assertNotIn("error", report, report)
            self.assertTrue(wait_for(lambda: len(bus.calls()) >= 3, 15), bus.calls())
            # Time for a duplicate to arrive, if the program were to send one.
            time.sleep(1)
        return report, bus.calls()

    @staticmethod
    def by_summary(calls):
        found = {}
        for call in calls:
            found.setdefault(call["summary"], []).append(call)
        return found

    def test_page_calls_become_one_desktop_notification_each(self):
        report, calls = self.run_page(markup=True)

        self.assertEqual(report["initial"], "denied")
        self.assertEqual((report["assigned"], report["afterAssign"]), ("Readonly property", "denied"))
        self.assertEqual(report["madeKeys"], [])
        self.assertEqual(report["optionsTitle"], "Hi")
        self.assertEqual((report["strictWrite"], report["optionsBody"]), ("TypeError", "x"))
        self.assertEqual((report["requested"], report["afterRequest"]), ("granted", "granted"))
        self.assertEqual(report["repeated"], ["granted"] * 10)

        # Delivery runs on worker threads, so the calls may arrive in any order.
        self.assertEqual(len(calls), 3, calls)
        summaries = self.by_summary(calls)
        self.assertEqual(sorted(summaries), ["Hi", "Markup", "Orvane Terminal"], calls)
        self.assertEqual({call["app_name"] for call in calls}, {"Orvane Terminal"})
        self.assertEqual(summaries["Hi"][0]["body"], "x")
        self.assertEqual(summaries["Orvane Terminal"][0]["body"], "")
        # A server that reads markup gets the page's text escaped, so it shows as typed.
        self.assertEqual(summaries["Markup"][0]["body"], "&lt;b&gt;x&lt;/b&gt;")

    def test_plain_server_gets_markup_as_typed(self):
        report, calls = self.run_page(markup=False)
        self.assertEqual(report["requested"], "granted")
        self.assertEqual(self.by_summary(calls)["Markup"][0]["body"], "<b>x</b>")


if __name__ == "__main__":
    notification_bus.main()
