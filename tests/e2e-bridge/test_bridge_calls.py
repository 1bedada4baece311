"""Calls from the terminal page through the real web view: results and refusals, raw bytes,
calls made while the document is still being parsed, and calls with a forged invoke key."""

import json

from bridge_support import BridgeTest, main, page

# Each case: [command, payload, expected state, expected value]. A payload written as
# {"bytes": [...]} is sent as an ArrayBuffer.
OUTCOMES = [
    ["plugin:echo|echo", {"text": "héllo", "n": [1, 2.5, None]}, "resolved", {"text": "héllo", "n": [1, 2.5, None]}],
    ["plugin:echo|echo_async", {"worker": True}, "resolved", {"worker": True}],
    ["plugin:notification|request_permission", None, "resolved", "granted"],
    # Granted, but this platform does not implement it: the refusal names the bare command.
    ["plugin:notification|cancel", {"id": 1}, "rejected", "Command cancel not found"],
    # The process plug-in's exit command is never granted to any page.
    ["plugin:process|exit", {"code": 0}, "rejected", "Command plugin:process|exit not allowed by ACL"],
    ["plugin:nosuch|thing", {}, "rejected", "Command plugin:nosuch|thing not allowed by ACL"],
]

OUTCOMES_SCRIPT = """
const cases = %s;
const results = [];
for (const [cmd, payload] of cases) {
  results.push(await settle(payload === null ? bridge.invoke(cmd) : bridge.invoke(cmd, payload), 10000));
}
await report({event: 'outcomes', results});
"""

# Raw payloads must come back as the very bytes that were sent, as an ArrayBuffer; a typed
# array that views part of a larger buffer sends only the part it views.
RAW_SCRIPT = """
const all = new Uint8Array(256).map((_, i) => i);
const payloads = {
  arrayBuffer: all.buffer,
  empty: new ArrayBuffer(0),
  view: new Uint8Array(all.buffer, 250, 6),
  dataView: new DataView(all.buffer, 0, 3),
  large: new Uint8Array(200000).map((_, i) => (i * 7) & 255),
};
const results = {};
for (const [name, payload] of Object.entries(payloads)) {
  for (const cmd of ['plugin:echo|echo', 'plugin:echo|echo_async']) {
    const outcome = await settle(bridge.invoke(cmd, payload), 10000);
    if (name === 'large' && outcome.value && outcome.value.arrayBuffer) {
      const bytes = outcome.value.arrayBuffer;
      outcome.value = {length: bytes.length, intact: bytes.every((b, i) => b === ((i * 7) & 255))};
    }
    results[name + ' ' + cmd] = outcome;
  }
}
await report({event: 'raw', results});
"""

# Issued from the first script of the document, while it is still being parsed; the answers
# are recorded in the order they settle.
EARLY_HEAD = """<script>
window.earlyOrder = [];
window.earlyCalls = [];
for (let i = 0; i < 8; i++) {
  window.earlyCalls.push(window.__ORVANE_BRIDGE__.invoke('plugin:echo|echo', {i})
    .then((r) => window.earlyOrder.push(r.i), (e) => window.earlyOrder.push('error: ' + e)));
}
</script>"""

EARLY_SCRIPT = """
await Promise.race([Promise.all(window.earlyCalls), sleep(10000)]);
await report({event: 'early', order: window.earlyOrder});
"""

# Calls that carry a made-up invoke key, over both transports. Each targets the echo stream
# command with a channel of this page, so if the host ran any of them the channel would
# receive messages. The invoke key itself is out of the page's reach. The page goes on once
# the test has seen the host turn all six away (GET /turned-away answers from then on).
FORGED_SCRIPT = """
const ch = channel();
const args = JSON.stringify({onEvent: ch.argument, count: 2, size: 8});
const keys = ['AAAAAAAAAAAAAAAAAAAA', 'x', ''];
const fetches = {};
for (const key of keys) {
  const request = fetch('ipc://localhost/' + encodeURIComponent('plugin:echo|stream'), {
    method: 'POST', body: args,
    headers: {'Content-Type': 'application/json', 'Orvane-Callback': '1', 'Orvane-Error': '2',
              'Orvane-Invoke-Key': key}});
  fetches[key] = settle(request.then((r) => r.status + ' ' + r.headers.get('Orvane-Response')), 4000);
}
const answered = [];
const ok = bridge.transformCallback((v) => answered.push(['ok', v]));
const bad = bridge.transformCallback((v) => answered.push(['error', v]));
for (const key of keys) {
  window.ipc.postMessage(JSON.stringify({cmd: 'plugin:echo|stream', callback: ok, error: bad,
    payload: JSON.parse(args), options: {}, invokeKey: key}));
}
const outcomes = {};
for (const key of keys) outcomes[key] = await fetches[key];
while ((await fetch('/turned-away')).status !== 200) await sleep(50);
// The bridge must still answer real calls afterwards.
const after = await settle(bridge.invoke('plugin:echo|echo', {still: 'alive'}), 5000);
await report({event: 'forged', outcomes, answered, channel: ch.seen, after});
"""


# Served with a content-security policy that leaves ipc: out of connect-src. The page counts
# the transport's warnings and the policy's violation reports, which tell whether a call
# still tried the custom protocol.
FALLBACK_SCRIPT = """
const warnings = [];
const warn = console.warn;
console.warn = (...a) => { warnings.push(String(a[0])); warn.apply(console, a); };
const blocked = [];
document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.blockedURI));
// The policy reports a blocked request some time after the request failed, and reports them
// in order: a request blocked on purpose is reported after every earlier one, so once its
// report is here, the count of the others is final.
let markers = 0;
async function violations() {
  const marker = 'https://marker-' + ++markers + '.invalid/';
  fetch(marker).catch(() => {});
  await until(() => blocked.some((uri) => uri.startsWith(marker.slice(0, -1))), 10000);
  return blocked.filter((uri) => !uri.startsWith('https://marker-')).length;
}
const first = await settle(bridge.invoke('plugin:echo|echo', {n: 1}), 10000);
const afterFirst = {warnings: warnings.length, violations: await violations()};
const big = {items: Array.from({length: 2000}, (_, i) => 'item ' + i)};
const later = [
  await settle(bridge.invoke('plugin:echo|echo_async', {n: 2}), 10000),
  await settle(bridge.invoke('plugin:process|exit', {code: 0}), 10000),
  await settle(bridge.invoke('plugin:echo|echo', big).then((r) => JSON.stringify(r) === JSON.stringify(big)), 10000),
  await settle(bridge.invoke('plugin:notification|request_permission'), 10000),
];
await report({event: 'fallback', first, afterFirst, later, warnings, violations: await violations()});
"""
BLOCK_IPC = {"Content-Security-Policy": "connect-src 'self'"}

class TerminalPageCalls(BridgeTest):
    def test_granted_calls_resolve_and_refused_calls_reject_with_the_exact_text(self):
        cases = [[cmd, payload] for cmd, payload, _, _ in OUTCOMES]
        server = self.serve_pages({"/": page(OUTCOMES_SCRIPT % json.dumps(cases))})
        _, report = self.report_of(server, "outcomes")
        for (cmd, _, state, value), result in zip(OUTCOMES, report["results"]):
            with self.subTest(cmd=cmd):
                self.assertEqual(result, {"state": state, "value": value})

    def test_raw_payloads_round_trip_as_the_same_bytes(self):
        server = self.serve_pages({"/": page(RAW_SCRIPT)})
        _, report = self.report_of(server, "raw")
        expected = {
            "arrayBuffer": {"arrayBuffer": list(range(256))},
            "empty": {"arrayBuffer": []},
            "view": {"arrayBuffer": list(range(250, 256))},
            "dataView": {"arrayBuffer": [0, 1, 2]},
            "large": {"length": 200000, "intact": True},
        }
        for name, value in expected.items():
            for cmd in ("plugin:echo|echo", "plugin:echo|echo_async"):
                with self.subTest(payload=name, cmd=cmd):
                    self.assertEqual(report["results"][name + " " + cmd], {"state": "resolved", "value": value})

    def test_calls_made_while_the_document_is_parsed_settle_in_order(self):
        server = self.serve_pages({"/": page(EARLY_SCRIPT, head=EARLY_HEAD)})
        _, report = self.report_of(server, "early")
        self.assertEqual(report["order"], list(range(8)))

    def test_a_forged_invoke_key_gets_no_answer_and_runs_nothing(self):
        server = self.serve_pages({"/": page(FORGED_SCRIPT)})
        program = self.launch()
        # Every forged call reaches the host and is turned away there, not by the web view.
        self.assertEqual(self.wait_output_count(program, "invoke key mismatch", 6), 6, program.output())
        server.pages["/turned-away"] = "the host has turned every forged call away"
        program, report = self.report_of(server, "forged", program=program)
        for key, outcome in report["outcomes"].items():
            with self.subTest(key=key):
                # The request is dropped: it never settles, or fails as a request that got
                # no answer; it never reads as an answer of the bridge.
                self.assertIn(outcome["state"], ("pending", "rejected"), outcome)
        self.assertEqual(report["answered"], [], "a forged message was answered")
        self.assertEqual(report["channel"], [], "a forged call ran the stream command")
        self.assertEqual(report["after"], {"state": "resolved", "value": {"still": "alive"}})
        self.assertIsNone(program.process.poll(), "the program ended")
        self.assertEqual(program.output().count("invoke key mismatch"), 6, program.output())


    def test_blocked_custom_protocol_falls_back_to_the_message_channel_once(self):
        server = self.serve_pages({"/": (page(FALLBACK_SCRIPT), BLOCK_IPC)})
        _, report = self.report_of(server, "fallback")
        self.assertEqual(report["first"], {"state": "resolved", "value": {"n": 1}})
        self.assertEqual(report["afterFirst"], {"warnings": 1, "violations": 1})
        self.assertIn("falling back to the message channel", report["warnings"][0])
        self.assertEqual(report["later"], [
            {"state": "resolved", "value": {"n": 2}},
            {"state": "rejected", "value": "Command plugin:process|exit not allowed by ACL"},
            {"state": "resolved", "value": True},
            {"state": "resolved", "value": "granted"},
        ])
        # Later calls went straight to the message channel: no further attempt was blocked.
        self.assertEqual((len(report["warnings"]), report["violations"]), (1, 1))


if __name__ == "__main__":
    main()
