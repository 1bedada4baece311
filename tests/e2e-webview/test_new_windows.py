"""A link with target=_blank and window.open open a plain window of their own on the same
profile, without the page bridge, which closes on its own without ending the program. One
click opens one window however many the page asks for, and a page has a few open at most; the
next document in the window has its own allowance, and the person is told of a refusal."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import TITLE, E2ETest, Program, find_window, json_lines, main, wait_for, x  # noqa: E402

POPUP_TITLE = "popup page"
# The window's title names the page's site first.
POPUP_WINDOW = "https://127.0.0.1:%d - " + POPUP_TITLE

# The left half of the window is a link that opens a new window, the right half a button
# that calls window.open. The web view lets a page open windows only on a user gesture, so
# the test clicks.
OPENER = """<!doctype html>
<html><head><meta charset="utf-8"><title>opener</title>
<style>
html, body { margin: 0; height: 100%; }
a, button { position: fixed; top: 0; bottom: 0; width: 50%; border: 0; margin: 0; font-size: 30px; }
a { left: 0; background: #cde; }
button { right: 0; background: #edc; }
</style></head>
<body>
<a href="/popup?via=link" target="_blank">link</a>
<button onclick="window.open('/popup?via=open', '_blank', 'width=640,height=480')">window.open</button>
<script>
localStorage.setItem('shared', 'from-the-opener');
document.cookie = 'shared=opener-cookie; path=/; secure';
fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                  body: JSON.stringify({event: 'opener', hosted: window.__ORVANE_HOSTED__ === true})});
</script></body></html>
"""

# What the new window's page can reach. The one opened by window.open closes itself once it
# has reported.
POPUP = """<!doctype html>
<html><head><meta charset="utf-8"><title>""" + POPUP_TITLE + """</title></head>
<body><main>popup</main>
<script>
(async () => {
  const report = {
    event: 'popup', via: new URLSearchParams(location.search).get('via'),
    bridge: typeof window.__ORVANE_BRIDGE__, hosted: typeof window.__ORVANE_HOSTED__,
    ipc: typeof window.ipc,
    handler: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc),
    opener: window.opener !== null,
    storage: localStorage.getItem('shared'), cookie: document.cookie,
  };
  try {
    await fetch('ipc://localhost/plugin%3Aprocess%7Crestart', {method: 'POST', body: '{}'});
    report.ipcScheme = 'answered';
  } catch (e) { report.ipcScheme = 'failed'; }
  await fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                          body: JSON.stringify(report)});
  if (report.via === 'open') window.close();
})();
</script></body></html>
"""


# One click asks for forty windows; the page keeps what its console is told.
STORM = """<!doctype html>
<html><head><meta charset="utf-8"><title>storm</title>
<style>
html, body { margin: 0; height: 100%; }
button { position: fixed; top: 0; left: 0; width: 100%; height: 100%; border: 0; font-size: 30px; }
</style></head>
<body><button onclick="storm()">storm</button>
<script>
const warnings = [];
const warn = console.warn;
console.warn = (...args) => { warnings.push(args.join(' ')); warn.apply(console, args); };
let clicks = 0;
function report(body) {
  return fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body)});
}
const doc = location.search.slice(1) || 'first';
function storm() {
  clicks++;
  for (let i = 0; i < 40; i++) window.open('/popup?via=storm-' + doc + '-' + clicks + '-' + i, '_blank');
  const click = clicks;
  setTimeout(() => report({event: 'storm', doc, click, warnings: warnings.splice(0)}), 1500);
  // After the refused sixth, the page moves on to a document of its own.
  if (doc === 'first' && click === 6) setTimeout(() => { location.href = '/?second'; }, 2500);
}
report({event: 'opener', doc});
</script></body></html>
"""

NO_INPUT = "A new window was refused: a page may open one window for each click or key press, and none without one."
TOO_MANY = "A new window was refused: this page has 5 windows open already, the most it may have at once."


def visible(title):
    """Ids of the managed windows titled `title`. The window manager's client list is read
    in one request, where a search over every window can miss all of them while one of them
    is being destroyed."""
    ids = []
    for line in x("wmctrl", "-l").splitlines():
        fields = line.split(None, 3)
        if len(fields) == 4 and fields[3] == title:
            ids.append(fields[0])
    return ids


class NewWindows(E2ETest):
    def setUp(self):
        super().setUp()
        self.popup_window = POPUP_WINDOW % self.port

    def open_popup(self, server, window, x_position, via):
        """Clicks at `x_position` until the new window's page reports."""
        def clicked_and_reported():
            x("xdotool", "mousemove", "--window", window, str(x_position), "450", "click", "1")
            return server.wait_report(timeout=3, where=lambda r: r.get("via") == via)

        return wait_for(clicked_and_reported, 40)

    def assert_still_running(self, program):
        self.assertIsNone(program.process.poll(), "the program ended with the new window:\n" + program.output())
        self.assertTrue(visible(TITLE), "the main window went with the new window")

    def test_link_and_window_open_open_plain_windows_of_their_own(self):
        with self.serve({"/": OPENER, "/popup": POPUP}) as server:
            program = self.launch()
            opener = server.wait_report(timeout=30, where=lambda r: r.get("event") == "opener")
            self.assertIsNotNone(opener, "the opener page never reported:\n" + program.output())
            self.assertTrue(opener["hosted"])
            window = find_window()
            self.assertIsNotNone(window)

            # Same profile: the opener's storage and cookie are there. No bridge: neither its
            # scripts, nor the message function (the web process extension makes it only in
            # the pages of bridge windows), nor the script message handler, and the ipc
            # scheme answers nothing. And no opener: a window that shared the opener's web
            # process would share its scripts too.
            expected = {"event": "popup", "bridge": "undefined", "hosted": "undefined", "ipc": "undefined",
                        "handler": False, "storage": "from-the-opener", "cookie": "shared=opener-cookie",
                        "ipcScheme": "failed", "opener": False}

            link = self.open_popup(server, window, 300, "link")
            self.assertIsNotNone(link, "no page reported from a window opened by the link")
            self.assertEqual(link, expected | {"via": "link"})
            popup = find_window(self.popup_window)
            self.assertIsNotNone(popup, "the new window is not a window of its own")
            self.assertNotEqual(popup, window)
            subprocess.run(["wmctrl", "-c", self.popup_window], check=True, timeout=10)
            self.assertTrue(wait_for(lambda: not visible(self.popup_window), 15), "the new window did not close")
            self.assert_still_running(program)

            opened = self.open_popup(server, window, 1100, "open")
            self.assertIsNotNone(opened, "no page reported from a window opened by window.open")
            self.assertEqual(opened, expected | {"via": "open"})
            # That page closes its window itself.
            self.assertTrue(wait_for(lambda: not visible(self.popup_window), 15), "window.close() left the window open")
            self.assert_still_running(program)

            subprocess.run(["wmctrl", "-c", TITLE], check=True, timeout=10)
            self.assertEqual(program.wait(15), 0, program.output())


class WindowStorms(E2ETest):
    def setUp(self):
        super().setUp()
        self.popup_window = POPUP_WINDOW % self.port

    def click_and_report(self, server, window, click, doc="first"):
        x("xdotool", "mousemove", "--window", window, "30", "30", "click", "1")
        return server.wait_report(timeout=15, where=lambda r: r.get("click") == click and r.get("doc") == doc)

    def notices(self):
        return [r["notice"] for r in json_lines(self.notice_log)]

    def popups_of(self, server):
        return [r for r in server.snapshot() if r.get("event") == "popup"]

    def test_one_click_opens_one_window_and_a_page_keeps_few_open(self):
        self.notice_log = os.path.join(self.home, "notices.log")
        with self.serve({"/": STORM, "/popup": POPUP}) as server:
            program = Program(self.home, environment={"ORVANE_TEST_NOTICE_LOG": self.notice_log}).start()
            self.programs.append(program)
            self.assertIsNotNone(server.wait_report(timeout=30, where=lambda r: r.get("event") == "opener"),
                                 "the page never reported:\n" + program.output())
            window = find_window()
            self.assertIsNotNone(window)

            first = self.click_and_report(server, window, 1)
            self.assertIsNotNone(first, "no report after the first click:\n" + program.output())
            self.assertEqual(first["warnings"], [NO_INPUT] * 39)
            self.assertTrue(wait_for(lambda: len(self.popups_of(server)) == 1, 20), server.snapshot())
            time.sleep(1)
            self.assertEqual([p["via"] for p in self.popups_of(server)], ["storm-first-1-0"])
            self.assertEqual(len(visible(self.popup_window)), 1)

            # Four more clicks fill the page's share; the sixth is refused for that.
            for click in range(2, 6):
                report = self.click_and_report(server, window, click)
                self.assertIsNotNone(report, "no report after click %d" % click)
                self.assertEqual(report["warnings"], [NO_INPUT] * 39, click)
            sixth = self.click_and_report(server, window, 6)
            self.assertIsNotNone(sixth, "no report after the sixth click")
            self.assertEqual(sixth["warnings"], [TOO_MANY] + [NO_INPUT] * 39)
            self.assertTrue(wait_for(lambda: len(visible(self.popup_window)) == 5, 20), visible(self.popup_window))
            time.sleep(1)
            self.assertEqual(sorted(p["via"] for p in self.popups_of(server)),
                             ["storm-first-%d-0" % n for n in range(1, 6)])
            self.assertIsNone(program.process.poll(), program.output())
            # The person read the refusal in the window, not only the page in its console.
            self.assertIn(TOO_MANY, self.notices())

            # The windows a document opened count against that document: the window's next
            # document has its whole allowance, while the five stay open.
            second = server.wait_report(timeout=20, where=lambda r: r.get("event") == "opener" and r.get("doc") == "second")
            self.assertIsNotNone(second, "the page never moved on:\n" + program.output())
            report = self.click_and_report(server, window, 1, doc="second")
            self.assertIsNotNone(report, "no report after the second document's click")
            self.assertEqual(report["warnings"], [NO_INPUT] * 39)
            self.assertTrue(wait_for(lambda: len(visible(self.popup_window)) == 6, 20), visible(self.popup_window))
            self.assertIn("storm-second-1-0", [p["via"] for p in self.popups_of(server)])


if __name__ == "__main__":
    main()
