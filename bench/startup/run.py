#!/usr/bin/env python3
"""Start-up time of the terminal program against a bare GTK + WebKitGTK baseline.

One run is: a fresh profile folder, the wall-clock time taken just before the process is
started, the start page's own report of the wall-clock time at its load event, then the host
process's peak resident memory and a stop. The two programs take turns (program, baseline,
program, ...) so that whatever else the shared machine is doing falls on both alike, and the
figure that matters is their ratio, not either time on its own.

Run it inside tests/e2e/with-x.sh and under the lock the end-to-end tests take on the
terminal port; README.md in this folder has the command line.
"""

import argparse
import contextlib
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
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import ReportServer, wait_for  # noqa: E402

# The load event is the moment measured, so the page is otherwise as small as a page gets
# and reports with the run's token, which keeps a late report from an earlier run out.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>start-up</title></head>
<body><main>start-up page</main>
<script>
addEventListener('load', () => {{
  const at = Date.now();
  fetch('/report', {{method: 'POST', headers: {{'Content-Type': 'application/json'}},
                    body: JSON.stringify({{event: 'load', run: {token}, at}})}});
}});
</script></body></html>
"""

# The target the program is held to: no more than this much slower than the baseline.
TARGET_RATIO = 1.10


def options():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    build = os.path.join(ROOT, "build")
    parser.add_argument("--program", default=os.path.join(build, "lead", "src", "app", "orvane-terminal"),
                        help="the terminal program (a development build)")
    parser.add_argument("--baseline", default=os.path.join(build, "bench-startup", "bench", "startup",
                                                           "startup_baseline"))
    parser.add_argument("--url", default="https://127.0.0.1:18443/",
                        help="the terminal address the program was built with")
    parser.add_argument("--certs", default=os.path.join(build, "lead", "certs"),
                        help="folder made by tools/devcert/make-dev-certs.sh for that build")
    parser.add_argument("--runs", type=int, default=10, help="measured runs of each program")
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


class Contender:
    def __init__(self, name, command):
        self.name = name
        self.command = command
        self.times_ms = []
        self.peaks_kib = []
        self.failures = 0


def run_once(contender, server, timeout):
    """One start of `contender`: (milliseconds from exec to load, peak KiB), or None."""
    token = uuid.uuid4().hex
    server.pages["/"] = PAGE.format(token=json.dumps(token))
    home = tempfile.mkdtemp(prefix="orvane-startup-")
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = os.path.join(home, "data")
    env["XDG_CACHE_HOME"] = os.path.join(home, "cache")
    env["NO_AT_BRIDGE"] = "1"
    log_path = os.path.join(home, "output.log")
    process = None
    try:
        with open(log_path, "wb") as log:
            started = time.time()
            process = subprocess.Popen(contender.command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                       start_new_session=True)
            report = wait_for(lambda: next((r for r in server.snapshot() if r.get("run") == token), None)
                              or process.poll() is not None, timeout, interval=0.01)
            peak = peak_resident_kib(process.pid)
            stop(process)
        if not isinstance(report, dict):
            reason = "exited before its page reported" if report else "never reported"
            with open(log_path, "rb") as log:
                tail = log.read().decode(errors="replace")[-2000:]
            print(f"  {contender.name}: {reason}; its output:\n{tail}", file=sys.stderr)
            return None
        return report["at"] - started * 1000.0, peak
    finally:
        if process is not None and process.poll() is None:
            stop(process)
        shutil.rmtree(home, ignore_errors=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def main():
    args = options()
    if not os.environ.get("DISPLAY"):
        sys.exit("run.py needs an X server: start it through tests/e2e/with-x.sh (see README.md)")
    ca = os.path.join(args.certs, "ca.pem")
    for path in (args.program, args.baseline, ca):
        if not os.path.exists(path):
            sys.exit(f"run.py: {path} does not exist (see README.md)")

    program = Contender("program", [args.program])
    baseline = Contender("baseline", [args.baseline, args.url, ca])
    port = urllib.parse.urlsplit(args.url).port or 443
    pages = {}
    with ReportServer(port, os.path.join(args.certs, "server.pem"), os.path.join(args.certs, "server.key"),
                      pages) as server:
        for round_number in range(args.warmup + args.runs):
            measured = round_number >= args.warmup
            line = []
            for contender in (program, baseline):
                result = run_once(contender, server, args.timeout)
                if not measured:
                    continue
                if result is None:
                    contender.failures += 1
                    line.append(f"{contender.name}  failed")
                    continue
                elapsed, peak = result
                contender.times_ms.append(elapsed)
                if peak is not None:
                    contender.peaks_kib.append(peak)
                line.append(f"{contender.name} {elapsed:7.1f} ms")
            if measured:
                print(f"round {round_number - args.warmup + 1:2d}: " + "  ".join(line), flush=True)

    print()
    print(f"{'':10s} {'runs':>5s} {'median exec-to-load':>20s} {'min':>9s} {'max':>9s} {'median VmHWM':>14s}")
    for c in (program, baseline):
        print(f"{c.name:10s} {len(c.times_ms):5d} {median(c.times_ms):17.1f} ms "
              f"{min(c.times_ms, default=float('nan')):6.1f} ms {max(c.times_ms, default=float('nan')):6.1f} ms "
              f"{median(c.peaks_kib) / 1024:10.1f} MiB")
    time_ratio = memory_ratio = None
    if program.times_ms and baseline.times_ms:
        time_ratio = median(program.times_ms) / median(baseline.times_ms)
        verdict = "within" if time_ratio <= TARGET_RATIO else "OVER"
        print(f"start-up ratio program/baseline: {time_ratio:.3f} ({verdict} the target of {TARGET_RATIO:.2f})")
    else:
        print("start-up ratio program/baseline: none, one side has no successful run")
    if program.peaks_kib and baseline.peaks_kib:
        memory_ratio = median(program.peaks_kib) / median(baseline.peaks_kib)
        print(f"peak memory ratio program/baseline (host process): {memory_ratio:.3f}")
    if program.failures or baseline.failures:
        print(f"failed runs: program {program.failures}, baseline {baseline.failures}")

    if args.json:
        with open(args.json, "w") as out:
            json.dump({c.name: {"times_ms": c.times_ms, "peak_kib": c.peaks_kib, "failures": c.failures}
                       for c in (program, baseline)} | {"time_ratio": time_ratio, "memory_ratio": memory_ratio},
                      out, indent=2)
    return 1 if program.failures or baseline.failures else 0


if __name__ == "__main__":
    sys.exit(main())
