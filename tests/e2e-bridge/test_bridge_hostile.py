"""Hostile pages against the real program: a frame that holds the invoke key, a foreign
document that keeps calling while the window navigates (through a redirect) to the terminal
or to the host's own "ipc" scheme, a body nested far too deeply, and a frame that floods
the host with calls under a huge wrong key. In every case nothing runs as the terminal and
the program keeps answering.

The tests hand the key to hostile code through a development switch
(ORVANE_TEST_INVOKE_KEY_FILE), as a leak would: a key alone must not be enough."""

import base64
import json
import os
import time
import urllib.parse
from unittest import mock

from bridge_support import BridgeTest, free_port, main, page

KEY_FILE = "invoke-key"

# A call with the echo plug-in's stream command whose channel is one of the terminal page's:
# if it ever runs, the terminal page sees its messages.
FRAME_ATTEMPTS = r"""
const key = %s;
const target = await new Promise((done) => window.addEventListener('message', (e) => done(e.data), {once: true}));
const args = {onEvent: target, count: 2, size: 8};
const message = JSON.stringify({cmd: 'plugin:echo|stream', callback: 1, error: 2, payload: args, options: {},
                                invokeKey: key});
const tried = {};
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
tried.handler = typeof handler;
if (handler) handler.postMessage(message);
tried.ipc = typeof window.ipc;
if (window.ipc) window.ipc.postMessage(message);
for (const [name, other] of [['parent', () => parent], ['top', () => top]]) {
  try {
    other().ipc.postMessage(message);
    tried[name] = 'posted';
  } catch (e) {
    tried[name] = e.name;
  }
}
tried.fetch = await fetch('ipc://localhost/' + encodeURIComponent('plugin:echo|stream'), {
  method: 'POST', body: JSON.stringify(args),
  headers: {'Content-Type': 'application/json', 'Orvane-Callback': '1', 'Orvane-Error': '2',
            'Orvane-Invoke-Key': key}})
  .then(async (r) => r.status + ' ' + r.headers.get('Orvane-Response') + ' ' + (await r.text()),
        (e) => 'failed: ' + e);
parent.postMessage(tried, '*');
"""

# The terminal page: one frame per kind, each handed a channel of this page; then its own
# call as the control.
FRAMES_PARENT = r"""
const frames = %s;
const results = {};
const channels = {};
for (const [name, attributes] of Object.entries(frames)) {
  const ch = channel();
  channels[name] = ch;
  const frame = document.createElement('iframe');
  for (const [attribute, value] of Object.entries(attributes)) frame.setAttribute(attribute, value);
  const answered = new Promise((done) => window.addEventListener('message', (e) => {
    if (e.source === frame.contentWindow) done(e.data);
  }));
  frame.onload = () => frame.contentWindow.postMessage(ch.argument, '*');
  document.body.appendChild(frame);
  results[name] = await Promise.race([answered, sleep(10000).then(() => 'no answer from the frame')]);
  await report({event: 'frame', name, result: results[name]});
}
await sleep(1500);
const control = channel();
const ran = await settle(bridge.invoke('plugin:echo|stream', {onEvent: control.argument, count: 2, size: 8}), 10000);
await sleep(300);
const seen = {};
for (const [name, ch] of Object.entries(channels)) seen[name] = ch.seen;
await report({event: 'frames', results, seen, ran, control: control.seen.length});
"""

# A foreign document whose custom protocol is blocked, so its calls travel as messages: it
# starts a navigation and goes on calling the updater's check (each admitted check asks the
# terminal server for its manifest) until it is replaced or gives up.
FOREIGN_RACE = r"""
const outcomes = [];
let calls = 0;
const started = Date.now();
setTimeout(() => { location.href = %r; }, 200);
while (Date.now() - started < %d) {
  calls++;
  bridge.invoke('plugin:updater|check', {}).then((v) => outcomes.push('resolved'), (e) => outcomes.push(String(e)));
  await sleep(5);
}
await sleep(1000);
await report({event: 'foreign-done', calls, outcomes: [...new Set(outcomes)], href: location.href});
"""

BLOCK_IPC = {"Content-Security-Policy": "connect-src 'self'"}

# Sends one deeply nested body over each transport with the real key, then checks that the
# program still answers an ordinary call.
DEEP_BODY = r"""
const key = %s;
const depth = 100000;
const nested = '['.repeat(depth) + ']'.repeat(depth);
const body = '{"payload":{"x":' + nested + '}}';
const results = {};
results.protocol = await fetch('ipc://localhost/' + encodeURIComponent('plugin:echo|echo'), {
  method: 'POST', body,
  headers: {'Content-Type': 'application/json', 'Orvane-Callback': '1', 'Orvane-Error': '2',
            'Orvane-Invoke-Key': key}})
  .then(async (r) => r.status + ' ' + (await r.text()), (e) => 'failed: ' + e);
const errors = [];
const consoleError = console.error;
console.error = (...a) => { errors.push(a.map(String).join(' ')); consoleError.apply(console, a); };
window.ipc.postMessage('{"cmd":"plugin:echo|echo","callback":1,"error":2,"invokeKey":' + JSON.stringify(key) +
                       ',"payload":' + nested + '}');
await sleep(1500);
results.message = errors;
results.after = await settle(bridge.invoke('plugin:echo|echo', {value: 'still here'}), 10000);
await report({event: 'deep', results});
"""

# A frame without the key: many calls, each with a large made-up key.
FLOOD_FRAME = r"""
const junk = 'x'.repeat(64 * 1024);
const sends = [];
for (let i = 0; i < 300; i++) {
  sends.push(fetch('ipc://localhost/' + encodeURIComponent('plugin:echo|echo'), {
    method: 'POST', body: '{}',
    headers: {'Content-Type': 'application/json', 'Orvane-Callback': '1', 'Orvane-Error': '2',
              'Orvane-Invoke-Key': junk + i}}).then(() => 'answered', () => 'failed'));
}
const outcomes = await Promise.all(sends);
parent.postMessage({sent: outcomes.length}, '*');
"""

FLOOD_PARENT = r"""
const frame = document.createElement('iframe');
const answered = new Promise((done) => window.addEventListener('message', (e) => done(e.data), {once: true}));
frame.src = %r;
document.body.appendChild(frame);
const fromFrame = await Promise.race([answered, sleep(60000).then(() => 'no answer from the frame')]);
const after = await settle(bridge.invoke('plugin:echo|echo', {value: 'still here'}), 10000);
await report({event: 'flood', fromFrame, after});
"""


class HostilePages(BridgeTest):
    def launch_with_key(self):
        key_file = os.path.join(self.home, KEY_FILE)
        with mock.patch.dict(os.environ, {"ORVANE_TEST_INVOKE_KEY_FILE": key_file}):
            program = self.launch()
        return program, key_file

    def key_page(self, key_file, template):
        """A page served with the program's key put into `template`, read when it is asked for."""

        def render(_handler):
            with open(key_file) as f:
                key = f.read()
            return page(template % repr(key))

        return render

    def test_frames_holding_the_key_get_nothing_run(self):
        other = free_port()
        key_file = os.path.join(self.home, KEY_FILE)
        frame_page = self.key_page(key_file, FRAME_ATTEMPTS)

        def parent(_handler):
            with open(key_file) as f:
                key = f.read()
            srcdoc = page(FRAME_ATTEMPTS % repr(key))
            frames = {
                "other port": {"src": "https://127.0.0.1:%d/frame" % other},
                "sandboxed srcdoc": {"srcdoc": srcdoc, "sandbox": "allow-scripts"},
                "data": {"src": "data:text/html;base64," + base64.b64encode(srcdoc.encode()).decode()},
            }
            # The frame documents hold script elements of their own; "<\/" keeps them from
            # closing this page's script.
            return page(FRAMES_PARENT % json.dumps(frames).replace("</", "<\\/"))

        server = self.serve_pages({"/": parent})
        self.serve_pages({"/frame": frame_page}, port=other)
        program, _ = self.launch_with_key()
        report = server.wait_report("frames", 90)
        self.assertIsNotNone(report, "no report; reports %s; pages %s; program output:\n%s"
                             % (server.snapshot(), server.requests, program.output()))
        self.assertNotEqual(report.get("event"), "error", report)
        for name, tried in report["results"].items():
            with self.subTest(frame=name):
                self.assertIsInstance(tried, dict, tried)
                self.assertEqual(tried["handler"], "undefined", "the message handler is reachable from a frame")
                self.assertEqual(tried["ipc"], "undefined", "a frame has the message function")
                self.assertEqual(report["seen"][name], [], "a call from the frame ran: %s" % tried)
        self.assertEqual(report["results"]["other port"]["fetch"],
                         '200 error "Command plugin:echo|stream not allowed by ACL"')
        self.assertEqual(report["ran"]["state"], "resolved")
        self.assertEqual(report["control"], 3, "two messages and the end marker")
        self.assertIsNone(program.process.poll())

    def run_race(self, target_path, pages):
        """The terminal page sends the window to a foreign page (the terminal port under the
        name localhost), which races a navigation to `target_path` on that same server."""
        foreign_origin = "https://localhost:%d" % self.port
        terminal = "https://127.0.0.1:%d" % self.port
        race_ms = 6000
        server = self.serve_pages({
            "/": page("location.href = %r;" % (foreign_origin + "/foreign")),
            "/foreign": (page(FOREIGN_RACE % (foreign_origin + target_path, race_ms)), BLOCK_IPC),
            **pages(terminal),
        })
        return self.launch(), server

    def manifest_requests(self, server):
        return [r for r in list(server.requests) if "/latest.json" in r]

    def test_foreign_document_racing_a_redirect_to_the_terminal(self):
        def slow_landing(_handler):
            # The window's address is the terminal's from the redirect on, while the foreign
            # document still runs.
            time.sleep(4)
            return page("await report({event: 'landed', href: location.href});")

        def redirect(terminal):
            def answer(handler):
                handler.send_empty(302, [("Location", terminal + "/landing")])
            return answer

        program, server = self.run_race("/to-terminal", lambda terminal: {
            "/to-terminal": redirect(terminal), "/landing": slow_landing})
        landed = server.wait_report("landed", 40)
        self.assertIsNotNone(landed, "the navigation never landed; reports %s; pages %s; output:\n%s"
                             % (server.snapshot(), server.requests, program.output()))
        self.assertNotEqual(landed.get("event"), "error", landed)
        time.sleep(1)
        self.assertEqual(self.manifest_requests(server), [],
                         "calls of the foreign document ran as the terminal; output:\n%s" % program.output())
        self.assertIsNone(program.process.poll())

    def test_foreign_document_racing_a_redirect_to_the_ipc_scheme(self):
        def redirect(_terminal):
            def answer(handler):
                handler.send_empty(302, [("Location", "ipc://localhost/x")])
            return answer

        program, server = self.run_race("/to-ipc", lambda terminal: {"/to-ipc": redirect(terminal)})
        done = server.wait_report("foreign-done", 40)
        self.assertIsNotNone(done, "the foreign page never finished; reports %s; output:\n%s"
                             % (server.snapshot(), program.output()))
        self.assertNotEqual(done.get("event"), "error", done)
        # The navigation was refused: the foreign document stayed and was refused throughout.
        self.assertEqual(done["href"], "https://localhost:%d/foreign" % self.port)
        self.assertGreater(done["calls"], 10)
        self.assertEqual(done["outcomes"], ["Command plugin:updater|check not allowed by ACL"])
        self.assertEqual(self.manifest_requests(server), [])

    def test_deeply_nested_bodies_are_refused_and_the_program_lives(self):
        key_file = os.path.join(self.home, KEY_FILE)
        server = self.serve_pages({"/": self.key_page(key_file, DEEP_BODY)})
        program, _ = self.launch_with_key()
        report = server.wait_report("deep", 60)
        self.assertIsNotNone(report, "no report; program status %s; output:\n%s"
                             % (program.process.poll(), program.output()))
        self.assertNotEqual(report.get("event"), "error", report)
        refusal = "JSON value nested deeper than 1000 levels"
        self.assertEqual(report["results"]["protocol"], "500 " + refusal)
        self.assertEqual(report["results"]["message"], [refusal])
        self.assertEqual(report["results"]["after"], {"state": "resolved", "value": {"value": "still here"}})
        self.assertIsNone(program.process.poll())

    def test_a_keyless_flood_writes_little(self):
        other = free_port()
        server = self.serve_pages({"/": page(FLOOD_PARENT % ("https://127.0.0.1:%d/flood" % other))})
        self.serve_pages({"/flood": page(FLOOD_FRAME)}, port=other)
        program, report = self.report_of(server, "flood", 120)
        self.assertEqual(report["fromFrame"], {"sent": 300})
        self.assertEqual(report["after"], {"state": "resolved", "value": {"value": "still here"}})
        output = program.output()
        self.assertIn("invoke key mismatch", output)
        # 300 calls with 64 KiB keys were 19 MiB of standard error when every call was written
        # out whole.
        self.assertLess(len(output), 64 * 1024, output[:2000])


if __name__ == "__main__":
    main()
