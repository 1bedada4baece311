"""Pages that are not the terminal origin get nothing run through the bridge: another HTTPS
origin that the window navigates to, the terminal host on another port, and a frame from
another origin inside the terminal page. The program's own local origin is admitted."""

import json
import os
import urllib.parse
from unittest import mock

from bridge_support import PRELUDE, BridgeTest, free_port, main, page, wait_for

# Blocks the custom protocol, so calls travel over the message channel and the host judges
# them by the web view's address instead of the request's Origin header.
BLOCK_IPC = {"Content-Security-Policy": "connect-src 'self'"}

COMMANDS = ["plugin:echo|echo", "plugin:echo|echo_async", "plugin:notification|request_permission"]

# Runs on the foreign page: every granted command, then the stream command with a channel of
# this page, which would leave messages there had the host run it.
FOREIGN_SCRIPT = """
let warnings = 0;
const warn = console.warn;
console.warn = (...a) => { warnings++; warn.apply(console, a); };
const results = {};
for (const cmd of %s) {
  results[cmd] = await settle(bridge.invoke(cmd, {}), 10000);
  await report({event: 'progress', cmd, result: results[cmd]});
}
const ch = channel();
// A channel message of a call the host ran would reach the page before the call's answer:
// both come from the host's main thread over the one connection to the page.
results.stream = await settle(bridge.invoke('plugin:echo|stream', {onEvent: ch.argument, count: 2, size: 8}), 10000);
await report({event: 'foreign', origin: location.origin, hosted: window.__ORVANE_HOSTED__ === true,
              results, channel: ch.seen, warnings});
"""


def navigate_to(url):
    return page("location.href = %r;" % url)


# The frame cannot reach the bridge global or the invoke key, so it tries the two doors
# directly: the message handler and the custom protocol. `target` is a channel argument of
# the terminal page, handed over by postMessage.
FRAME_SCRIPT = r"""
const target = await new Promise((done) => window.addEventListener('message', (e) => done(e.data), {once: true}));
const args = {onEvent: target, count: 2, size: 8};
const attempts = {hostedHere: window.__ORVANE_HOSTED__ === true, bridgeHere: typeof window.__ORVANE_BRIDGE__};
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
attempts.handler = typeof handler;
if (handler) {
  for (const invokeKey of [undefined, 'AAAAAAAAAAAAAAAAAAAA']) {
    handler.postMessage(JSON.stringify({cmd: 'plugin:echo|stream', callback: 1, error: 2, payload: args,
                                        options: {}, invokeKey}));
  }
}
const headers = {'Content-Type': 'application/json', 'Orvane-Callback': '1', 'Orvane-Error': '2'};
const post = (extra) => fetch('ipc://localhost/' + encodeURIComponent('plugin:echo|stream'),
    {method: 'POST', body: JSON.stringify(args), headers: {...headers, ...extra}})
  .then(async (r) => r.status + ' ' + r.headers.get('Orvane-Response') + ' ' + (await r.text()));
attempts.forgedKey = await settle(post({'Orvane-Invoke-Key': 'AAAAAAAAAAAAAAAAAAAA'}), 3000);
attempts.noKey = await settle(post({}), 3000);
parent.postMessage(attempts, '*');
"""

PARENT_SCRIPT = r"""
const ch = channel();
const frame = document.createElement('iframe');
const attempts = new Promise((done) => window.addEventListener('message', (e) => done(e.data), {once: true}));
frame.src = %r;
frame.onload = () => frame.contentWindow.postMessage(ch.argument, '*');
document.body.appendChild(frame);
const fromFrame = await Promise.race([attempts, sleep(15000).then(() => 'no answer from the frame')]);
// The same call from this page does reach the channel, so an empty channel above means
// that nothing ran, not that the channel could not be seen. Its messages come after any the
// host had sent for the frame's attempts, which it handled first.
const control = channel();
const ran = await settle(bridge.invoke('plugin:echo|stream', {onEvent: control.argument, count: 2, size: 8}), 10000);
await until(() => ended(control.seen), 10000);
await report({event: 'frame', fromFrame, channel: ch.seen, ran, control: control.seen.length});
"""

# Injected after the bridge scripts into every top document; acts only on the local origin,
# which no test server can serve.
LOCAL_SCRIPT = PRELUDE + r"""
if (location.protocol === 'orvane:') {
  window.addEventListener('DOMContentLoaded', async () => {
    const results = {};
    for (const [cmd, args] of [['plugin:echo|echo', {value: 'from the local page'}],
                               ['plugin:notification|is_permission_granted', {}],
                               ['plugin:event|listen', {event: 'x', target: {kind: 'Any'}, handler: 1}]])
      results[cmd] = await settle(bridge.invoke(cmd, args), 10000);
    const ch = channel();
    results.stream = await settle(bridge.invoke('plugin:echo|stream', {onEvent: ch.argument, count: 2, size: 8}), 10000);
    await until(() => ended(ch.seen), 10000);
    // The development authority is trusted for top-level loads only, so the report travels
    // as a navigation to the terminal server rather than a fetch.
    location.href = REPORT_URL + '?' + encodeURIComponent(JSON.stringify(
        {href: location.href, title: document.title, results, channel: ch.seen.length}));
  });
}
"""


class OtherOrigins(BridgeTest):
    def check_foreign(self, report, origin, transport_blocked):
        self.assertEqual(report["origin"], origin)
        self.assertTrue(report["hosted"], "the bridge was not injected, so nothing was tested")
        for cmd in COMMANDS + ["stream"]:
            key = "plugin:echo|stream" if cmd == "stream" else cmd
            with self.subTest(cmd=cmd):
                self.assertEqual(report["results"][cmd],
                                 {"state": "rejected", "value": "Command %s not allowed by ACL" % key})
        self.assertEqual(report["channel"], [], "a refused stream call sent channel messages")
        # Shows which transport carried the calls: one warning once the protocol was blocked.
        self.assertEqual(report["warnings"], 1 if transport_blocked else 0)

    def run_foreign(self, host, port, blocked):
        """The terminal page sends the window to https://host:port/foreign and that page
        tries the bridge; `blocked` serves it with the custom protocol blocked."""
        foreign = page(FOREIGN_SCRIPT % COMMANDS)
        pages = {"/foreign": (foreign, BLOCK_IPC) if blocked else foreign}
        origin = "https://%s:%d" % (host, port)
        start = {"/": navigate_to(origin + "/foreign")}
        if port == self.port:
            server = self.serve_pages({**start, **pages})
        else:
            self.serve_pages(start)
            server = self.serve_pages(pages, port=port)
        _, report = self.report_of(server, "foreign")
        self.check_foreign(report, origin, blocked)

    def test_other_host_name_on_the_terminal_port(self):
        self.run_foreign("localhost", self.port, blocked=False)

    def test_other_host_name_over_the_message_channel(self):
        self.run_foreign("localhost", self.port, blocked=True)

    def test_terminal_host_on_another_port(self):
        self.run_foreign("127.0.0.1", free_port(), blocked=False)

    def test_terminal_host_on_another_port_over_the_message_channel(self):
        self.run_foreign("127.0.0.1", free_port(), blocked=True)

    def test_frame_from_another_origin_gets_nothing_run(self):
        # The frame comes from the terminal host on another port: the development authority
        # is trusted per host, and only for main-frame loads, so a frame from a host the
        # window has not visited would not load at all.
        other = free_port()
        server = self.serve_pages({"/": page(PARENT_SCRIPT % ("https://127.0.0.1:%d/frame" % other))})
        self.serve_pages({"/frame": page(FRAME_SCRIPT)}, port=other)
        program, report = self.report_of(server, "frame")
        attempts = report["fromFrame"]
        self.assertIsInstance(attempts, dict, attempts)
        self.assertFalse(attempts["hostedHere"], "the bridge scripts run inside foreign frames")
        self.assertEqual(attempts["bridgeHere"], "undefined")
        self.assertEqual(report["channel"], [], "a call from the frame ran the stream command")
        self.assertEqual(report["ran"]["state"], "resolved")
        self.assertEqual(report["control"], 3, "two messages and the end marker")
        # A request with a made-up key is dropped; one without a key is turned away with a
        # plain-text error. Neither is a bridge answer.
        self.assertIn(attempts["forgedKey"]["state"], ("pending", "rejected"), attempts)
        self.assertEqual(attempts["noKey"], {"state": "resolved", "value": "500 null missing Orvane-Invoke-Key header"})
        expected = 2 if attempts["handler"] == "object" else 1
        self.assertEqual(self.wait_output_count(program, "invoke key mismatch", expected), expected, program.output())

    def test_local_origin_is_admitted(self):
        server = self.serve_pages({})
        script = os.path.join(self.home, "local.js")
        with open(script, "w") as f:
            f.write(LOCAL_SCRIPT.replace("REPORT_URL", repr("https://127.0.0.1:%d/local-report" % self.port)))
        with mock.patch.dict(os.environ, {"ORVANE_TEST_START_PATH": "index.html", "ORVANE_TEST_INIT_SCRIPT": script}):
            program = self.launch()
        prefix = "127.0.0.1:%d/local-report?" % self.port
        asked = wait_for(lambda: next((r for r in list(server.requests) if r.startswith(prefix)), None), 30)
        self.assertIsNotNone(asked, "no report from the local page; pages asked for: %s; program output:\n%s"
                             % (server.requests, program.output()))
        report = json.loads(urllib.parse.unquote(asked[len(prefix):]))
        self.assertEqual(report["href"], "orvane://localhost/index.html")
        self.assertEqual(report["title"], "Orvane Terminal", "the placeholder page was not served")
        results = report["results"]
        self.assertEqual(results["plugin:echo|echo"], {"state": "resolved", "value": {"value": "from the local page"}})
        self.assertEqual(results["plugin:notification|is_permission_granted"]["state"], "resolved", results)
        self.assertEqual(results["plugin:event|listen"],
                         {"state": "rejected", "value": "Command plugin:event|listen not allowed by ACL"})
        self.assertEqual(results["stream"]["state"], "resolved", results)
        self.assertEqual(report["channel"], 3, "two messages and the end marker")
        self.assertNotIn("invoke key mismatch", program.output())


if __name__ == "__main__":
    main()
