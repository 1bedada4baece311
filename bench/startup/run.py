#!/usr/bin/env python3
"""Start-up time of the terminal program against a bare GTK + WebKitGTK baseline.

One run is: a profile folder, the wall-clock time taken just before the process is started,
the start page's own report of the wall-clock time at its load event, then the host process's
peak resident memory and a stop. A cold run starts on a fresh profile; a warm run starts on
the profile and disk cache that an unmeasured start of the same program left behind (the
start page in the cache, as on every start after the first). The two programs take turns
(program, baseline, program, ...) so that whatever else the shared machine is doing falls on
both alike, and the figure that matters is their ratio, not either time on its own.

Run it inside tests/e2e/with-x.sh and under the lock the end-to-end tests take on the
terminal port; README.md in this folder has the command line.
"""

import argparse
import contextlib
import email.utils
import glob
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import ReportingHandler, ReportingServer, wait_for  # noqa: E402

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
    return parser.parse_args()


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


class Contender:
    def __init__(self, name, command, title):
        self.name = name
        self.command = command
        self.title = title  # of its window, which a warm run's first start closes as a user would
        self.figures = {"cold": Figures(), "warm": Figures()}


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


def warm_up_profile(contender, server, home, timeout):
    """The unmeasured first start of a warm run: until the page is in the disk cache, then
    closed as a user closes the window. True when the profile is ready."""
    process, _, report = start(contender, server, home, timeout)
    try:
        if report is None:
            failed(contender, process, home, "the start before the warm one")
            return False
        # The web view writes its disk cache a little after the load.
        pattern = os.path.join(home, "cache", "**", "WebKitCache", "**", "Resource", "*")
        if not wait_for(lambda: glob.glob(pattern, recursive=True), timeout):
            print(f"  {contender.name}: the start page never reached the disk cache", file=sys.stderr)
            return False
        subprocess.run(["wmctrl", "-c", contender.title], timeout=10)
        with contextlib.suppress(subprocess.TimeoutExpired):
            process.wait(timeout=15)
        return True
    finally:
        if process.poll() is None:
            stop(process)


def run_once(contender, server, kind, timeout):
    """One start of `contender`: (milliseconds from exec to load, peak KiB), or None."""
    home = tempfile.mkdtemp(prefix="orvane-startup-")
    process = None
    try:
        if kind == "warm" and not warm_up_profile(contender, server, home, timeout):
            return None
        process, started, report = start(contender, server, home, timeout)
        peak = peak_resident_kib(process.pid)
        stop(process)
        if report is None:
            failed(contender, process, home, f"the {kind} start")
            return None
        return report["at"] - started * 1000.0, peak
    finally:
        if process is not None and process.poll() is None:
            stop(process)
        shutil.rmtree(home, ignore_errors=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def summary(kind, program, baseline):
    """Prints one kind of start's table and ratios; returns (time ratio, memory ratio)."""
    print()
    print(f"{kind} starts")
    print(f"{'':10s} {'runs':>5s} {'median exec-to-load':>20s} {'min':>9s} {'max':>9s} {'median VmHWM':>14s}")
    for c in (program, baseline):
        f = c.figures[kind]
        print(f"{c.name:10s} {len(f.times_ms):5d} {median(f.times_ms):17.1f} ms "
              f"{min(f.times_ms, default=float('nan')):6.1f} ms {max(f.times_ms, default=float('nan')):6.1f} ms "
              f"{median(f.peaks_kib) / 1024:10.1f} MiB")
    p, b = program.figures[kind], baseline.figures[kind]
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
    kinds = ("cold", "warm") if args.starts == "both" else (args.starts,)
    port = urllib.parse.urlsplit(args.url).port or 443
    with PageServer(port, os.path.join(args.certs, "server.pem"), os.path.join(args.certs, "server.key")) as server:
        for kind in kinds:
            for round_number in range(args.warmup + args.runs):
                measured = round_number >= args.warmup
                line = []
                for contender in (program, baseline):
                    result = run_once(contender, server, kind, args.timeout)
                    if not measured:
                        continue
                    figures = contender.figures[kind]
                    if result is None:
                        figures.failures += 1
                        line.append(f"{contender.name}  failed")
                        continue
                    elapsed, peak = result
                    figures.times_ms.append(elapsed)
                    if peak is not None:
                        figures.peaks_kib.append(peak)
                    line.append(f"{contender.name} {elapsed:7.1f} ms")
                if measured:
                    print(f"{kind} round {round_number - args.warmup + 1:2d}: " + "  ".join(line), flush=True)

    results = {kind: summary(kind, program, baseline) for kind in kinds}
    if args.json:
        with open(args.json, "w") as out:
            json.dump({kind: {c.name: vars(c.figures[kind]) for c in (program, baseline)}
                       | {"time_ratio": results[kind][0], "memory_ratio": results[kind][1]} for kind in kinds},
                      out, indent=2)
    return 1 if any(c.figures[k].failures for c in (program, baseline) for k in kinds) else 0


if __name__ == "__main__":
    sys.exit(main())
