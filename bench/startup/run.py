#!/usr/bin/env python3
"""Start-up time of the terminal program against a bare GTK + WebKitGTK baseline.

One run is: a profile folder, the wall-clock time taken just before the process is started,
the start page's own report of the wall-clock time at its load event, then the host process's
peak resident memory and a stop. A cold run starts on a fresh profile; a warm run starts on
the profile and disk cache that an unmeasured start of the same program left behind (the
start page in the cache, as on every start after the first). The two programs take turns
(program, baseline, program, ...) so that whatever else the shared machine is doing falls on
both alike, and the figure that matters is their ratio, not either time on its own.

With --network (or --rtt), the same runs are made once for each of a few round trips: the
program and the baseline reach the page server through relay.py, which gives every connection
the round trip and a rate cap, and the start page brings eleven sub-resources.

Run it inside tests/e2e/with-x.sh and under the lock the end-to-end tests take on the
terminal port; README.md in this folder has the command line.
"""

import argparse
import base64
import contextlib
import email.utils
import glob
import json
import os
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import ReportingHandler, ReportingServer, wait_for  # noqa: E402
from relay import DEFAULT_RATE_MBIT, Relay  # noqa: E402

# The load event is the moment measured, so the page is otherwise as small as a page gets.
# It is the same on every start, as a page that a warm start takes from the cache must be; a
# run counts only reports that arrive after its own start.
PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>start-up</title></head>
<body><main>start-up page</main>
<script>
addEventListener('load', () => {
  const at = Date.now();
  fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                    body: JSON.stringify({event: 'load', at})});
});
</script></body></html>
"""


class PageServer(ReportingServer):
    """Serves PAGE as a real terminal host might: with a Last-Modified two hours old and no
    Cache-Control, so that the web view may take it from its disk cache without asking."""

    def __init__(self, port, cert, key):
        class Handler(ReportingHandler):
            def do_GET(self):
                if urllib.parse.urlsplit(self.path).path != "/":
                    return self.send_empty(404)
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Last-Modified", email.utils.formatdate(time.time() - 7200, usegmt=True))
                self.send_header("Content-Length", str(len(PAGE)))
                self.end_headers()
                self.wfile.write(PAGE)

        super().__init__(port, cert, key, Handler)


# The network mode's sub-resources: (name, KiB), about 500 KiB in eleven files, as the first
# page of a web application brings scripts, stylesheets and images. Their bytes are random,
# made once per run (so a warm start finds in its cache what the server still serves), and
# the server sends them as they are, without compression.
SUBRESOURCES = [
    ("app.js", 96), ("vendor.js", 64), ("views.js", 48), ("i18n.js", 32),
    ("app.css", 40), ("theme.css", 24), ("print.css", 16),
    ("logo.png", 64), ("hero.png", 48), ("avatar.png", 40), ("icons.png", 28),
]

# The same report as PAGE, with what the page got: every script run, every stylesheet's rules
# and every image decoded (the driver counts a start that lacks one as failed).
NETWORK_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>start-up</title>
{head}
</head>
<body><main>start-up page</main>
{body}
<script>
addEventListener('load', () => {{
  const at = Date.now();
  const scripts = (window.__parts || []).length;
  const sheets = [...document.styleSheets].filter(s => s.href && s.cssRules.length > 0).length;
  const images = [...document.images].filter(i => i.complete && i.naturalWidth > 0).length;
  fetch('/report', {{method: 'POST', headers: {{'Content-Type': 'application/json'}},
                    body: JSON.stringify({{event: 'load', at, parts: scripts + sheets + images}})}});
}});
</script></body></html>
"""


def random_text(size):
    """`size` bytes of base64 lines of random bytes."""
    text = base64.encodebytes(os.urandom(size * 3 // 4 + 3))
    return text[:size]


def random_png(size):
    """A valid PNG of random pixels, about `size` bytes (stored, not deflated)."""
    width = 64
    row = 1 + width * 3
    height = max(1, size // row)
    raw = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 0)) + chunk(b"IEND", b""))


def network_site():
    """The network mode's start page and sub-resources: {path: (content type, body)}."""
    site = {}
    head, body = [], []
    for name, kib in SUBRESOURCES:
        path = "/static/" + name
        size = kib * 1024
        if name.endswith(".js"):
            prefix = f"(window.__parts = window.__parts || []).push({json.dumps(name)});\n/*\n".encode()
            site[path] = ("text/javascript", prefix + random_text(size - len(prefix) - 3) + b"*/\n")
            head.append(f'<script src="{path}"></script>')
        elif name.endswith(".css"):
            prefix = f"main {{ margin: {len(site)}px; }}\n/*\n".encode()
            site[path] = ("text/css", prefix + random_text(size - len(prefix) - 3) + b"*/\n")
            head.append(f'<link rel="stylesheet" href="{path}">')
        else:
            site[path] = ("image/png", random_png(size))
            body.append(f'<img src="{path}" alt="">')
    page = NETWORK_PAGE.format(head="\n".join(head), body="\n".join(body)).encode()
    site["/"] = ("text/html; charset=utf-8", page)
    return site


class NetworkPageServer(ReportingServer):
    """Serves `site` as a real host serves a web application: HTTP/1.1 with persistent
    connections, every resource with one Last-Modified two hours old and no Cache-Control
    (the web view may take them from its disk cache without asking), and 304 Not Modified to a
    request that asks whether a resource changed since then. `statuses` holds the status of
    every answer to a GET."""

    def __init__(self, port, cert, key, site):
        modified = time.time() - 7200
        last_modified = email.utils.formatdate(modified, usegmt=True)
        self.statuses = []

        class Handler(ReportingHandler):
            protocol_version = "HTTP/1.1"

            def send_response(self, code, message=None):
                if self.command == "GET":
                    with self.owner._lock:
                        self.owner.statuses.append(code)
                super().send_response(code, message)

            def do_GET(self):
                found = site.get(urllib.parse.urlsplit(self.path).path)
                if found is None:
                    return self.send_empty(404)
                since = self.headers.get("If-Modified-Since")
                with contextlib.suppress(TypeError, ValueError):
                    if since and email.utils.parsedate_to_datetime(since).timestamp() >= int(modified):
                        self.send_response(304)
                        self.send_header("Last-Modified", last_modified)
                        return self.end_headers()
                content_type, body = found
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Last-Modified", last_modified)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        super().__init__(port, cert, key, Handler)

    def answered(self):
        """(GETs answered in full, with 304 Not Modified) so far."""
        with self._lock:
            return self.statuses.count(200), self.statuses.count(304)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# The target the program is held to: no more than this much slower than the baseline.
TARGET_RATIO = 1.10


def options():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    build = os.path.join(ROOT, "build")
    parser.add_argument("--program", default=os.path.join(build, "lead", "app", "orvane-terminal"),
                        help="the terminal program (a development build)")
    parser.add_argument("--baseline", default=os.path.join(build, "bench-startup", "bench", "startup",
                                                           "startup_baseline"))
    parser.add_argument("--url", default="https://127.0.0.1:18443/",
                        help="the terminal address the program was built with")
    parser.add_argument("--certs", default=os.path.join(build, "lead", "certs"),
                        help="folder made by tools/devcert/make-dev-certs.sh for that build")
    parser.add_argument("--runs", type=int, default=10, help="measured runs of each program and kind of start")
    parser.add_argument("--starts", choices=("cold", "warm", "both"), default="both",
                        help="cold: a fresh profile each run; warm: the profile and cache of an earlier start")
    parser.add_argument("--warmup", type=int, default=1,
                        help="unmeasured runs of each program first, so neither pays for a cold file cache")
    parser.add_argument("--timeout", type=float, default=60, help="seconds a run may take to report")
    parser.add_argument("--json", help="also write every run's figures to this file")
    parser.add_argument("--network", action="store_true",
                        help="the network mode at round trips of 0, 100 and 300 ms (see --rtt)")
    parser.add_argument("--rtt", help="the network mode at these round trips, in milliseconds (for example 0,100,300)")
    parser.add_argument("--rate", type=float, default=DEFAULT_RATE_MBIT,
                        help="the network mode's rate cap in Mbit/s each way, shared by a start's connections")
    args = parser.parse_args()
    if args.rtt is None and args.network:
        args.rtt = "0,100,300"
    if args.rtt is not None:
        try:
            args.rtt = [int(value) for value in args.rtt.split(",")]
        except ValueError:
            parser.error("--rtt takes round trips in whole milliseconds, separated by commas")
        if any(value < 0 for value in args.rtt) or args.rate <= 0:
            parser.error("round trips and the rate cap must not be negative")
    return args


def peak_resident_kib(pid):
    """VmHWM of a live process in KiB, or None once it has gone."""
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    return None


def stop(process):
    """Ends the process and the web and network processes it started (same process group)."""
    for sig, grace in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, sig)
        try:
            process.wait(timeout=grace)
            break
        except subprocess.TimeoutExpired:
            pass
    with contextlib.suppress(ProcessLookupError):
        os.killpg(process.pid, signal.SIGKILL)


class Figures:
    def __init__(self):
        self.times_ms = []
        self.peaks_kib = []
        self.failures = 0
        # Network mode, for each timed start: connections and bytes up and down through the
        # relay, GETs the server answered in full and with 304 Not Modified.
        self.traffic = []

    def record(self):
        figures = {"times_ms": self.times_ms, "peaks_kib": self.peaks_kib, "failures": self.failures}
        if self.traffic:
            figures["traffic"] = [{"connections": c, "bytes_up": up, "bytes_down": down, "full": full,
                                   "not_modified": not_modified} for c, up, down, full, not_modified in self.traffic]
        return figures


class Contender:
    def __init__(self, name, command, title):
        self.name = name
        self.command = command
        self.title = title  # of its window, which a warm run's first start closes as a user would
        self.figures = {}  # by kind of start, in the network mode by (round trip, kind)

    def at(self, key):
        return self.figures.setdefault(key, Figures())


class Setting:
    """Where the runs of one table happen: the server (with its page's sub-resource count),
    and in the network mode the relay in front of it and its round trip in milliseconds."""

    def __init__(self, server, parts=None, relay=None, rtt=None):
        self.server = server
        self.parts = parts
        self.relay = relay
        self.rtt = rtt

    def key(self, kind):
        return kind if self.rtt is None else (self.rtt, kind)

    def label(self, kind):
        return kind if self.rtt is None else f"{kind} at {self.rtt} ms"


def start(contender, server, home, timeout):
    """Starts `contender` on the profile in `home` and waits for its page's load report:
    (process, wall-clock seconds at exec, the report or None)."""
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = os.path.join(home, "data")
    env["XDG_CACHE_HOME"] = os.path.join(home, "cache")
    env["NO_AT_BRIDGE"] = "1"
    before = len(server.snapshot())
    with open(os.path.join(home, "output.log"), "ab") as log:
        started = time.time()
        process = subprocess.Popen(contender.command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    report = wait_for(lambda: next(iter(server.snapshot()[before:]), None) or process.poll() is not None, timeout,
                      interval=0.01)
    return process, started, report if isinstance(report, dict) else None


def failed(contender, process, home, what):
    reason = "exited before its page reported" if process.poll() is not None else "never reported"
    with open(os.path.join(home, "output.log"), "rb") as log:
        tail = log.read().decode(errors="replace")[-2000:]
    print(f"  {contender.name}: {what} {reason}; its output:\n{tail}", file=sys.stderr)


def warm_up_profile(contender, setting, home, timeout):
    """The unmeasured first start of a warm run: until the page (and its sub-resources) are
    in the disk cache, then closed as a user closes the window. True when the profile is ready."""
    process, _, report = start(contender, setting.server, home, timeout)
    try:
        if report is None:
            failed(contender, process, home, "the start before the warm one")
            return False
        # The web view writes its disk cache a little after the load, one record a resource.
        pattern = os.path.join(home, "cache", "**", "WebKitCache", "**", "Resource", "*")
        records = 1 + (setting.parts or 0)
        if not wait_for(lambda: len(glob.glob(pattern, recursive=True)) >= records, timeout):
            print(f"  {contender.name}: the start page never reached the disk cache", file=sys.stderr)
            return False
        subprocess.run(["wmctrl", "-c", contender.title], timeout=10)
        with contextlib.suppress(subprocess.TimeoutExpired):
            process.wait(timeout=15)
        return True
    finally:
        if process.poll() is None:
            stop(process)


def run_once(contender, setting, kind, timeout):
    """One start of `contender`: (milliseconds from exec to load, peak KiB, and in the network
    mode its traffic as Figures.traffic holds it), or None."""
    home = tempfile.mkdtemp(prefix="orvane-startup-")
    process = None
    try:
        if kind == "warm" and not warm_up_profile(contender, setting, home, timeout):
            return None
        before = (setting.relay.counters(), setting.server.answered()) if setting.relay else None
        process, started, report = start(contender, setting.server, home, timeout)
        peak = peak_resident_kib(process.pid)
        stop(process)
        if report is None:
            failed(contender, process, home, f"the {kind} start")
            return None
        if setting.parts is not None and report.get("parts") != setting.parts:
            print(f"  {contender.name}: the {kind} start's page had {report.get('parts')} of its {setting.parts} "
                  "sub-resources at its load event", file=sys.stderr)
            return None
        traffic = None
        if before is not None:
            moved = setting.relay.counters() - before[0]
            full, not_modified = (now - then for now, then in zip(setting.server.answered(), before[1]))
            traffic = (moved.connections, moved.up, moved.down, full, not_modified)
        return report["at"] - started * 1000.0, peak, traffic
    finally:
        if process is not None and process.poll() is None:
            stop(process)
        shutil.rmtree(home, ignore_errors=True)


def measure(contenders, setting, kind, args):
    """The rounds of one kind of start in one setting, the contenders taking turns."""
    prefix = kind if setting.rtt is None else f"{setting.rtt} ms {kind}"
    for round_number in range(args.warmup + args.runs):
        measured = round_number >= args.warmup
        line = []
        for contender in contenders:
            result = run_once(contender, setting, kind, args.timeout)
            if not measured:
                continue
            figures = contender.at(setting.key(kind))
            if result is None:
                figures.failures += 1
                line.append(f"{contender.name}  failed")
                continue
            elapsed, peak, traffic = result
            figures.times_ms.append(elapsed)
            if peak is not None:
                figures.peaks_kib.append(peak)
            if traffic is not None:
                figures.traffic.append(traffic)
            line.append(f"{contender.name} {elapsed:7.1f} ms")
        if measured:
            print(f"{prefix} round {round_number - args.warmup + 1:2d}: " + "  ".join(line), flush=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def summary(kind, program, baseline, key=None):
    """Prints one kind of start's table and ratios; returns (time ratio, memory ratio). `kind`
    names it; `key` picks the figures when that is not the kind (the network mode's)."""
    key = kind if key is None else key
    print()
    print(f"{kind} starts")
    print(f"{'':10s} {'runs':>5s} {'median exec-to-load':>20s} {'min':>9s} {'max':>9s} {'median VmHWM':>14s}")
    for c in (program, baseline):
        f = c.at(key)
        print(f"{c.name:10s} {len(f.times_ms):5d} {median(f.times_ms):17.1f} ms "
              f"{min(f.times_ms, default=float('nan')):6.1f} ms {max(f.times_ms, default=float('nan')):6.1f} ms "
              f"{median(f.peaks_kib) / 1024:10.1f} MiB")
    for c in (program, baseline):
        traffic = c.at(key).traffic
        if traffic:
            connections, up, down, full, not_modified = ([t[i] for t in traffic] for i in range(5))
            print(f"{c.name:10s} median of a start: {median(connections):.0f} connections, "
                  f"{median(up) / 1024:.1f} KiB up, {median(down) / 1024:.1f} KiB down, "
                  f"{median(full):.0f} GETs answered in full, {median(not_modified):.0f} with 304")
    p, b = program.at(key), baseline.at(key)
    time_ratio = memory_ratio = None
    if p.times_ms and b.times_ms:
        time_ratio = median(p.times_ms) / median(b.times_ms)
        verdict = "within" if time_ratio <= TARGET_RATIO else "OVER"
        print(f"{kind} start-up ratio program/baseline: {time_ratio:.3f} ({verdict} the target of {TARGET_RATIO:.2f})")
    else:
        print(f"{kind} start-up ratio program/baseline: none, one side has no successful run")
    if p.peaks_kib and b.peaks_kib:
        memory_ratio = median(p.peaks_kib) / median(b.peaks_kib)
        print(f"{kind} peak memory ratio program/baseline (host process): {memory_ratio:.3f}")
    if p.failures or b.failures:
        print(f"{kind} failed runs: program {p.failures}, baseline {b.failures}")
    return time_ratio, memory_ratio


def network(args, contenders, kinds, port, cert, key):
    """The network mode: every kind of start at every round trip, through the relay; prints
    each setting's tables and then one table of them all. Returns the figures for --json."""
    site = network_site()
    size = sum(len(body) for path, (_, body) in site.items() if path != "/")
    rate = args.rate * 1e6 / 8
    print(f"network mode: start page of {len(site['/'][1]) / 1024:.1f} KiB with {len(SUBRESOURCES)} sub-resources "
          f"of {size / 1024:.1f} KiB in all; rate cap {args.rate:g} Mbit/s each way, shared by a start's connections",
          flush=True)
    upstream = free_port()
    results = {}
    with NetworkPageServer(upstream, cert, key, site) as server, Relay(port, upstream) as relay:
        for rtt in args.rtt:
            relay.configure(rtt / 1000, rate)
            setting = Setting(server, len(SUBRESOURCES), relay, rtt)
            print(f"\nround trip {rtt} ms", flush=True)
            for kind in kinds:
                measure(contenders, setting, kind, args)
            for kind in kinds:
                results[(rtt, kind)] = summary(setting.label(kind), *contenders, key=setting.key(kind))

    program, baseline = contenders
    print()
    print("network mode, medians of exec-to-load")
    print(f"{'round trip':>10s} {'start':>6s} {'program':>11s} {'baseline':>11s} {'ratio':>7s}")
    for (rtt, kind), (time_ratio, _) in results.items():
        ratio = f"{time_ratio:7.3f}" if time_ratio is not None else f"{'none':>7s}"
        print(f"{rtt:7d} ms {kind:>6s} {median(program.at((rtt, kind)).times_ms):8.1f} ms "
              f"{median(baseline.at((rtt, kind)).times_ms):8.1f} ms {ratio}")
    return {f"{rtt} ms": {kind: {c.name: c.at((rtt, kind)).record() for c in contenders}
                          | {"time_ratio": results[(rtt, kind)][0], "memory_ratio": results[(rtt, kind)][1]}
                          for kind in kinds}
            for rtt in args.rtt}


def main():
    args = options()
    if not os.environ.get("DISPLAY"):
        sys.exit("run.py needs an X server: start it through tests/e2e/with-x.sh (see README.md)")
    ca = os.path.join(args.certs, "ca.pem")
    for path in (args.program, args.baseline, ca):
        if not os.path.exists(path):
            sys.exit(f"run.py: {path} does not exist (see README.md)")

    program = Contender("program", [args.program], "Orvane Terminal")
    baseline = Contender("baseline", [args.baseline, args.url, ca], "Start-up baseline")
    contenders = (program, baseline)
    kinds = ("cold", "warm") if args.starts == "both" else (args.starts,)
    port = urllib.parse.urlsplit(args.url).port or 443
    cert, key = os.path.join(args.certs, "server.pem"), os.path.join(args.certs, "server.key")
    if args.rtt is not None:
        figures = network(args, contenders, kinds, port, cert, key)
    else:
        with PageServer(port, cert, key) as server:
            for kind in kinds:
                measure(contenders, Setting(server), kind, args)
        results = {kind: summary(kind, program, baseline) for kind in kinds}
        figures = {kind: {c.name: c.at(kind).record() for c in contenders}
                   | {"time_ratio": results[kind][0], "memory_ratio": results[kind][1]} for kind in kinds}
    if args.json:
        with open(args.json, "w") as out:
            json.dump(figures, out, indent=2)
    return 1 if any(f.failures for c in contenders for f in c.figures.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
