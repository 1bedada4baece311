"""Page-bridge benchmark: the real program and web view, driven by a page on a local HTTPS
server, with the echo test plug-in. Run it under tests/e2e/with-x.sh; see README.md.

Measures, in one run of the program:
  1. serial round trip of a trivial command against a bare request to the custom protocol
     that the host answers without dispatch, interleaved batch by batch;
  2. calls per second with 50 calls in flight;
  3. a channel carrying 64 MiB as 1 MiB raw messages and as 1 KiB JSON messages.
"""

import argparse
import json
import os
import shutil
import sys
import tempfile
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e-bridge"))

import bridge_support  # noqa: E402  (also registers the echo plug-in for the program)
import harness  # noqa: E402

# Timing works on batches: the page's clock may be coarse (WebKit rounds it), and a batch
# of calls is long enough to time well. Echo batches and baseline batches alternate, so a
# slow phase of the machine hits both alike.
SCRIPT = r"""
const P = PARAMS;
const echo = () => bridge.invoke('plugin:echo|echo', {});
const options = () => fetch('ipc://localhost/x', {method: 'OPTIONS'});
const get = () => fetch('ipc://localhost/x').then((r) => r.arrayBuffer());
// The bridge's own request shape (POST, JSON body, its four headers) with a callback id the
// host turns away at its header checks, before dispatch: what the transport alone costs.
const shapedHeaders = {'Content-Type': 'application/json', 'Orvane-Invoke-Key': 'k',
                       'Orvane-Callback': 'x', 'Orvane-Error': '1'};
const shaped = () => fetch('ipc://localhost/plugin%3Aecho%7Cecho', {method: 'POST', body: '{}', headers: shapedHeaders})
  .then((r) => r.arrayBuffer());
async function batch(call) {
  const t = performance.now();
  for (let i = 0; i < P.batch; i++) await call();
  return (performance.now() - t) / P.batch;
}
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); const m = s.length >> 1;
                         return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2; };

for (let i = 0; i < 3; i++) { await batch(echo); await batch(options); await batch(get); await batch(shaped); }
const times = {echo: [], options: [], get: [], shaped: []};
for (let r = 0; r < P.rounds; r++) {
  times.echo.push(await batch(echo));
  times.options.push(await batch(options));
  times.get.push(await batch(get));
  times.shaped.push(await batch(shaped));
}
const serial = {echo: median(times.echo), options: median(times.options), get: median(times.get),
                shaped: median(times.shaped)};

async function inFlight(width, ms) {
  let done = 0;
  const end = performance.now() + ms;
  const worker = async () => { while (performance.now() < end) { await echo(); done++; } };
  const t = performance.now();
  await Promise.all(Array.from({length: width}, worker));
  return done / ((performance.now() - t) / 1000);
}
await inFlight(50, 500);
const throughput = await inFlight(50, P.inflightMs);

async function stream(raw, size, count) {
  let bytes = 0, messages = 0, endIndex = -1;
  let finish;
  const finished = new Promise((done) => finish = done);
  const id = bridge.transformCallback((m) => {
    if (m.end) endIndex = m.index;
    else { messages++; bytes += raw ? m.message.byteLength : m.message.length + 2; }
    if (endIndex >= 0 && messages === endIndex) finish();
  });
  const t = performance.now();
  await bridge.invoke('plugin:echo|stream', {onEvent: '__CHANNEL__:' + id, count, size, raw});
  await Promise.race([finished, sleep(P.streamTimeoutMs)]);
  const seconds = (performance.now() - t) / 1000;
  bridge.unregisterCallback(id);
  return {raw, size, count, messages, bytes, seconds, complete: messages === count && endIndex === count};
}
const total = P.streamMiB * 1024 * 1024;
const streams = [];
for (let r = 0; r < P.streamRepeats; r++) {
  streams.push(await stream(true, 1024 * 1024, total / (1024 * 1024)));
  streams.push(await stream(false, 1024, total / 1024));
}
await report({event: 'bench', serial, samples: P.rounds, batch: P.batch, throughput, streams});
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="a development build of the program")
    parser.add_argument("--url", required=True, help="the terminal address the program was built with")
    parser.add_argument("--certs", required=True, help="folder made by tools/devcert/make-dev-certs.sh")
    parser.add_argument("--rounds", type=int, default=30, help="interleaved batches per kind")
    parser.add_argument("--batch", type=int, default=50, help="serial calls per batch")
    parser.add_argument("--inflight-seconds", type=float, default=3.0)
    parser.add_argument("--stream-mib", type=int, default=64)
    parser.add_argument("--stream-repeats", type=int, default=1)
    parser.add_argument("--timeout", type=float, default=600)
    args = parser.parse_args()
    harness.ARGS = args

    params = {"rounds": args.rounds, "batch": args.batch, "inflightMs": int(args.inflight_seconds * 1000),
              "streamMiB": args.stream_mib, "streamRepeats": args.stream_repeats,
              "streamTimeoutMs": int(args.timeout * 1000 / 2)}
    script = SCRIPT.replace("PARAMS", json.dumps(params))
    port = urllib.parse.urlsplit(args.url).port or 443
    home = tempfile.mkdtemp(prefix="orvane-bench-bridge-")
    program = harness.Program(home)
    try:
        with bridge_support.PageServer(port, {"/": bridge_support.page(script)}) as server:
            program.start()
            result = server.wait_report("bench", timeout=args.timeout)
    finally:
        program.stop()
        shutil.rmtree(home, True)
    if result is None or result.get("event") != "bench":
        print("the benchmark page did not finish:", result, file=sys.stderr)
        return 1

    serial = result["serial"]
    print("serial round trip, median of %d batches of %d calls" % (result["samples"], result["batch"]))
    print("  echo command              %8.1f us" % (serial["echo"] * 1000))
    print("  OPTIONS ipc://localhost/x %8.1f us" % (serial["options"] * 1000))
    print("  GET ipc://localhost/x     %8.1f us   (405, no preflight; for reference)" % (serial["get"] * 1000))
    print("  POST of the bridge's shape%8.1f us   (turned away at the header checks; for reference)"
          % (serial["shaped"] * 1000))
    ratio = serial["echo"] / serial["options"]
    print("  ratio echo / OPTIONS      %8.2f     (target at most 1.3: %s)" % (ratio, "met" if ratio <= 1.3 else "NOT met"))
    print("  ratio echo / POST shape   %8.2f     (dispatch, command and page script; for reference)"
          % (serial["echo"] / serial["shaped"]))
    print("calls per second, 50 in flight: %.0f" % result["throughput"])
    for s in result["streams"]:
        kind = "1 MiB raw " if s["raw"] else "1 KiB JSON"
        mib = s["bytes"] / (1024 * 1024)
        print("channel, %s messages: %6.1f MiB in %6.2f s = %7.1f MiB/s, %9.0f messages/s%s"
              % (kind, mib, s["seconds"], mib / s["seconds"], s["messages"] / s["seconds"],
                 "" if s["complete"] else "   INCOMPLETE (%d of %d)" % (s["messages"], s["count"])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
