"""Channel messages on both sides of the inline limits reach the page intact, are put back in
order by their index, and are followed by the end marker with the number of messages."""

import json

from bridge_support import BridgeTest, main, page

COUNT = 6

# [JSON text or raw, size in bytes, messages]: the echo stream command sends JSON strings
# whose JSON text is exactly `size` bytes, or `size` raw bytes.
CASES = [
    [False, 8191, COUNT],
    [False, 8192, COUNT],
    [True, 1023, COUNT],
    [True, 1024, COUNT],
    [True, 300000, 3],
    [False, 16, 0],
]

# Collects every delivery of each case's channel, waits for the end marker and for as many
# messages as it announces, and checks each body against what the command sends for its
# index. The host may deliver a fetched message after later ones and after the end marker.
# Deliveries are counted once every case has ended, so a message delivered twice shows even
# when its second copy comes late.
SCRIPT = r"""
function expected(raw, size, index) {
  if (raw) return (body) => body instanceof ArrayBuffer && body.byteLength === size &&
      new Uint8Array(body).every((b, j) => b === (index + j) % 256);
  const text = String.fromCharCode(97 + index % 26).repeat(size - 2);
  return (body) => body === text;
}
async function run([raw, size, count]) {
  const ch = channel();
  const result = await settle(bridge.invoke('plugin:echo|stream', {onEvent: ch.argument, count, size, raw}), 20000);
  await until(() => ended(ch.seen), 20000);
  const messages = ch.seen.filter((m) => !m.end).sort((a, b) => a.index - b.index);
  return {
    result,
    indexes: messages.map((m) => m.index),
    intact: messages.every((m) => expected(raw, size, m.index)(m.message)),
    ends: ch.seen.filter((m) => m.end === true).map((m) => m.index),
    seen: ch.seen,
  };
}
const results = [];
for (const c of CASES_JSON) results.push(await run(c));
// One more stream after the last case: the host sends its messages after anything it still
// had for the earlier channels, so once it has ended a late copy would be here.
const last = channel();
await settle(bridge.invoke('plugin:echo|stream', {onEvent: last.argument, count: 1, size: 16}), 20000);
await until(() => ended(last.seen), 20000);
for (const r of results) { r.deliveries = r.seen.length; delete r.seen; }
await report({event: 'channels', results});
"""

# A listener that throws on every message: the host may hand several messages to the page in
# one go, and one message's failure must not cost the page the messages after it.
THROWING_SCRIPT = r"""
const seen = [];
const id = bridge.transformCallback((m) => { seen.push(m); throw new Error('listener failed on ' + m.index); });
const result = await settle(bridge.invoke('plugin:echo|stream', {onEvent: '__CHANNEL__:' + id, count: 300, size: 16}), 20000);
await until(() => ended(seen), 20000);
await report({event: 'throwing', result, indexes: seen.filter((m) => !m.end).map((m) => m.index),
              ends: seen.filter((m) => m.end).map((m) => m.index)});
"""


class Channels(BridgeTest):
    def check(self, report):
        for (raw, size, count), got in zip(CASES, report["results"]):
            with self.subTest(raw=raw, size=size):
                self.assertEqual(got["result"], {"state": "resolved", "value": None})
                self.assertEqual(got["indexes"], list(range(count)))
                self.assertTrue(got["intact"], "a message body differs from what was sent")
                self.assertEqual(got["ends"], [count], "exactly one end marker, with the number of messages")
                self.assertEqual(got["deliveries"], count + 1, "no message is delivered twice")

    def test_messages_inline_and_fetched_arrive_in_index_order(self):
        server = self.serve_pages({"/": page(SCRIPT.replace("CASES_JSON", json.dumps(CASES)))})
        self.check(self.report_of(server, "channels")[1])

    def test_fetched_messages_still_arrive_when_the_custom_protocol_is_blocked(self):
        # Parked messages are then fetched through the message channel.
        blocked = {"Content-Security-Policy": "connect-src 'self'"}
        server = self.serve_pages({"/": (page(SCRIPT.replace("CASES_JSON", json.dumps(CASES))), blocked)})
        self.check(self.report_of(server, "channels")[1])

    def test_a_listener_that_throws_still_gets_every_message(self):
        server = self.serve_pages({"/": page(THROWING_SCRIPT)})
        report = self.report_of(server, "throwing")[1]
        self.assertEqual(report["result"], {"state": "resolved", "value": None})
        self.assertEqual(report["indexes"], list(range(300)))
        self.assertEqual(report["ends"], [300])


if __name__ == "__main__":
    main()
