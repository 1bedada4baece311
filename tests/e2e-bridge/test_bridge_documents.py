"""What the host sends back for a call goes to the document that made it, and only there.

The terminal page starts an update download from a server that sends one byte a second,
then the window moves to a foreign page: the foreign document must receive none of the
terminal's progress messages, its end marker or the download's answer, over either
transport, and the download must end rather than run on for a page that is gone. Going back
to the terminal loads it anew, and it answers its calls."""

import threading
import time

from bridge_support import BridgeTest, main, page

BLOCK_IPC = {"Content-Security-Policy": "connect-src 'self'"}

# The terminal page: a check finds the slow package, the download starts with a channel,
# and once two progress messages have arrived the window goes to the foreign page.
TERMINAL = r"""
const update = await bridge.invoke('plugin:updater|check', {});
const progress = [];
const id = bridge.transformCallback((m) => progress.push(m));
bridge.invoke('plugin:updater|download', {rid: update.rid, onEvent: '__CHANNEL__:' + id});
await until(() => progress.filter((m) => m.message && m.message.event === 'Progress').length >= 2, 20000);
await report({event: 'downloading', progress: progress.length, channel: id});
location.href = %r;
"""

# The foreign page watches every way a host answer could reach it: the bridge's callback map
# (every answer, channel message and event looks its callback up there) and the console
# (an unknown callback id writes a warning).
FOREIGN = r"""
const looked = [];
const get = Map.prototype.get;
Map.prototype.get = function (key) {
  if (this === bridge.callbacks) looked.push(key);
  return get.call(this, key);
};
const lines = [];
for (const level of ['log', 'warn', 'error']) {
  const original = console[level];
  console[level] = (...args) => { lines.push(level + ': ' + args.map(String).join(' ')); original.apply(console, args); };
}
await sleep(%d);
await report({event: 'foreign', looked, lines, href: location.href});
"""

# The terminal again: the first visit leaves a mark for the session and goes to a page that
# comes straight back; once back, the page says how it was shown and makes a call. It says
# so on "pageshow", which a page restored from the back-forward cache gets too.
ROUND_TRIP = r"""
addEventListener('pageshow', async (e) => {
  if (sessionStorage.getItem('left') === null) return;
  const answer = await settle(bridge.invoke('plugin:echo|echo', {value: 'back again'}), 10000);
  await report({event: 'back', persisted: e.persisted, leftBehind: window.leftBehind === true, answer});
});
if (sessionStorage.getItem('left') === null) {
  window.leftBehind = true;
  await sleep(300);
  sessionStorage.setItem('left', 'yes');
  location.href = '/away';
}
"""

AWAY = "await sleep(300); history.back();"

FOREIGN_WATCH_MS = 6000


class SlowPackage:
    """The package of the test's update, sent one byte a second; remembers when the client
    went away."""

    def __init__(self):
        self.started = threading.Event()
        self.ended_at = None

    def __call__(self, handler):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Length", "100000")
        handler.end_headers()
        self.started.set()
        try:
            for _ in range(120):
                handler.wfile.write(b"M")
                handler.wfile.flush()
                time.sleep(1)
        except (BrokenPipeError, ConnectionError, OSError):
            self.ended_at = time.monotonic()
        return None


def manifest(package_url):
    # The signature is never looked at: the download ends long before its bytes are checked.
    return ('{"version": "0.2.0", "notes": "slow", "pub_date": "2025-03-01T09:30:00Z", '
            '"platforms": {"windows-x86_64-nsis": {"url": "%s", "signature": "unused"}}}' % package_url)


class DocumentScope(BridgeTest):
    def moved_to_a_foreign_page(self, headers):
        terminal = "https://127.0.0.1:%d" % self.port
        foreign = "https://localhost:%d/foreign" % self.port
        package = SlowPackage()

        def latest(handler):
            handler.send_body(manifest(terminal + "/package").encode(), "application/json")

        server = self.serve_pages({
            "/": (page(TERMINAL % foreign), headers),
            "/latest.json": latest,
            "/package": package,
            "/foreign": page(FOREIGN % FOREIGN_WATCH_MS),
        })
        program, _ = self.report_of(server, "downloading", 60)
        left = time.monotonic()
        report = server.wait_report("foreign", 40)
        self.assertIsNotNone(report, "the foreign page never reported; reports %s; output:\n%s"
                             % (server.snapshot(), program.output()))
        self.assertNotEqual(report.get("event"), "error", report)
        self.assertEqual(report["href"], foreign)
        self.assertEqual(report["looked"], [], "the foreign document was handed the terminal's answers")
        self.assertEqual(report["lines"], [], "the foreign document's console heard of the terminal's calls")
        # The download belonged to the terminal's document: it ended with it.
        self.assertTrue(package.started.is_set())
        self.assertIsNotNone(package.ended_at, "the download ran on for a page that is gone")
        self.assertLess(package.ended_at - left, 5)
        self.assertIsNone(program.process.poll())

    def test_a_foreign_document_receives_nothing_of_the_terminals_fetch_calls(self):
        self.moved_to_a_foreign_page({})

    def test_a_foreign_document_receives_nothing_of_the_terminals_message_calls(self):
        self.moved_to_a_foreign_page(BLOCK_IPC)

    def back_to_the_terminal(self, headers):
        def cacheable(handler):
            # Without "no-store", which keeps a page out of the back-forward cache: the
            # terminal may well be served that way.
            body = page(ROUND_TRIP).encode()
            handler.send_response(200)
            handler.send_header("Content-Type", "text/html; charset=utf-8")
            for name, value in headers.items():
                handler.send_header(name, value)
            handler.send_header("Content-Length", str(len(body)))
            handler.end_headers()
            handler.wfile.write(body)
            return None

        server = self.serve_pages({"/": cacheable, "/away": page(AWAY)})
        _, report = self.report_of(server, "back", 60)
        self.assertEqual(report["answer"], {"state": "resolved", "value": {"value": "back again"}})
        # Bridge windows keep no back-forward cache: the page was loaded anew.
        self.assertFalse(report["persisted"], "the terminal came back from the back-forward cache")
        self.assertFalse(report["leftBehind"])

    def test_going_back_loads_the_terminal_anew_and_its_fetch_calls_are_answered(self):
        self.back_to_the_terminal({})

    def test_going_back_loads_the_terminal_anew_and_its_message_calls_are_answered(self):
        self.back_to_the_terminal(BLOCK_IPC)


if __name__ == "__main__":
    main()
