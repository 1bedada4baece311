"""A click on one of the program's notifications brings its window forward, where the
notification server shows actions; nothing else on the bus can do it in the server's name."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

import notification_bus  # noqa: E402
from harness import E2ETest, active_window, find_window, focus_another_window, report_page, wait_for, x  # noqa: E402

NOTIFY = "new Notification('Build finished', {body: 'all green'});"


class NotificationClick(E2ETest):
    def notify(self, actions):
        bus = notification_bus.PrivateBus(actions=actions).use_for(self)
        server = self.serve({"/": report_page(NOTIFY)})
        server.__enter__()
        self.addCleanup(server.__exit__, None, None, None)
        program = self.launch()
        self.assertIsNotNone(server.wait_report(timeout=30), "the page never reported\n" + program.output())
        calls = wait_for(bus.calls, 15)
        self.assertIsNotNone(calls, "the server never got the notification\n" + program.output())
        window = find_window()
        self.assertIsNotNone(window)
        return bus, calls[0], window

    def test_a_click_on_the_notification_brings_the_window_forward(self):
        bus, call, window = self.notify(actions=True)
        self.assertEqual(call["actions"], ["default", "Show"])

        other = focus_another_window(self)
        # The same signal from another program on the bus is not the server's.
        forged = bus.gdbus("emit", "--session", "--object-path", "/org/freedesktop/Notifications", "--signal",
                           "org.freedesktop.Notifications.ActionInvoked", str(call["id"]), "default")
        self.assertEqual(forged.returncode, 0, forged.stderr)
        self.assertIsNone(wait_for(lambda: active_window() == window, 2), "a forged click raised the window")
        self.assertEqual(active_window(), other)

        bus.click(call["id"], "default")
        self.assertEqual(wait_for(lambda: active_window() == window and window, 10), window,
                         "the window did not come forward: %s" % active_window())

        # From behind a minimized state too.
        x("xdotool", "windowminimize", "--sync", window)
        self.assertTrue(wait_for(lambda: active_window() != window, 10))
        bus.click(call["id"], "default")
        self.assertEqual(wait_for(lambda: active_window() == window and window, 10), window,
                         x("xprop", "-id", window, "_NET_WM_STATE"))

    def test_a_server_without_actions_is_sent_none(self):
        _, call, _ = self.notify(actions=False)
        self.assertEqual(call["actions"], [])


if __name__ == "__main__":
    notification_bus.main()
