#!/usr/bin/env python3
"""Update download benchmark: the updater's download and signature check (bench_download,
driving the plug-in's "download" command) against `curl` saving the same package followed
by `minisign -V` on it, interleaved in one run against one loopback HTTPS server.

Prints each round, the medians, the ratio (target: the updater is not slower) and the
updater's peak resident memory against the package size plus 64 MiB.

Usage: run_bench.py --bench BUILD/bench/download/bench_download [--size-mib 256] [--rounds 5]
Exits 1 when a contender fails or a target is missed."""

import argparse
import base64
import http.server
import json
import os
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MIB = 1 << 20
MEMORY_ALLOWANCE = 64 * MIB


def serve(folder, port_file, cert, key):
    """HTTPS on a free loopback port, serving the files of `folder` with Content-Length,
    read from disk in 1 MiB blocks so the server stays small."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            path = os.path.join(folder, os.path.basename(self.path.split("?")[0]))
            if not os.path.isfile(path):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(os.path.getsize(path)))
            self.end_headers()
            with open(path, "rb") as f:
                while block := f.read(MIB):
                    self.wfile.write(block)

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            if isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
                return
            super().handle_error(request, client_address)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


def run(command, **kwargs):
    return subprocess.run(command, check=True, stdin=subprocess.DEVNULL, timeout=600, **kwargs)


def prepare(work, size):
    certs = os.path.join(work, "certs")
    run([os.path.join(ROOT, "tools", "devcert", "make-dev-certs.sh"), certs], stdout=subprocess.DEVNULL)
    files = os.path.join(work, "served")
    os.mkdir(files)
    pub, key = os.path.join(work, "bench.pub"), os.path.join(work, "bench.key")
    run(["minisign", "-G", "-W", "-p", pub, "-s", key], stdout=subprocess.DEVNULL)
    package = os.path.join(files, "package.exe")
    with open(package, "wb") as f:
        f.write(b"MZ")
        left = size - 2
        while left:
            block = os.urandom(min(left, 4 * MIB))
            f.write(block)
            left -= len(block)
    # Signed as the release tool signs release 0.2.0 served as package.exe: the updater takes
    # no other trusted comment.
    run(["minisign", "-S", "-s", key, "-m", package, "-x", package + ".minisig", "-t",
         "orvane-terminal 0.2.0 package.exe"], stdout=subprocess.DEVNULL)
    return certs, files, pub, package


def start_server(work, files, certs):
    port_file = os.path.join(work, "port")
    server = subprocess.Popen([sys.executable, "-B", __file__, "--serve", files, port_file,
                               os.path.join(certs, "server.pem"), os.path.join(certs, "server.key")])
    deadline = time.monotonic() + 20
    while not os.path.exists(port_file):
        if time.monotonic() > deadline or server.poll() is not None:
            server.kill()
            sys.exit("run_bench: the server did not start")
        time.sleep(0.05)
    with open(port_file) as f:
        return server, int(f.read())


def updater_round(bench, manifest_url, pubkey, ca, size):
    start = time.monotonic()
    result = run([bench, "--manifest", manifest_url, "--pubkey", pubkey, "--ca", ca, "--size", str(size)],
                 capture_output=True, text=True)
    wall = time.monotonic() - start
    figures = json.loads(result.stdout.strip().splitlines()[-1])
    # The benchmark's own checks after the download (sizes, reading the package back for the
    # memory figure) are not the updater's work.
    return wall - figures["checkingSeconds"], figures


def curl_round(url, ca, pub, work):
    out = os.path.join(work, "curl-package.exe")
    with open(os.path.join(work, "served", "package.exe.minisig"), "rb") as f:
        signature = f.read()
    with open(out + ".minisig", "wb") as f:
        f.write(signature)
    start = time.monotonic()
    run(["curl", "-sS", "--fail", "--cacert", ca, "-o", out, url])
    run(["minisign", "-V", "-q", "-p", pub, "-m", out, "-x", out + ".minisig"])
    wall = time.monotonic() - start
    os.remove(out)
    return wall


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--serve":
        serve(*sys.argv[2:6])
        return
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", required=True, help="the bench_download program")
    parser.add_argument("--size-mib", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", help="folder for the package and the curl copy (default: a new one in TMPDIR)")
    args = parser.parse_args()
    for tool in ("curl", "minisign", "openssl"):
        if not shutil.which(tool):
            sys.exit(f"run_bench: {tool} is needed")

    size = args.size_mib * MIB
    work = tempfile.mkdtemp(prefix="orvane-bench-download-", dir=args.work)
    server = None
    try:
        certs, files, pub, package = prepare(work, size)
        ca = os.path.join(certs, "ca.pem")
        with open(package + ".minisig", "rb") as f:
            signature = base64.b64encode(f.read()).decode()
        with open(pub, "rb") as f:
            pubkey = base64.b64encode(f.read()).decode()
        server, port = start_server(work, files, certs)
        base = f"https://127.0.0.1:{port}"
        manifest = {"version": "0.2.0", "platforms": {"windows-x86_64-nsis": {"url": base + "/package.exe",
                                                                              "signature": signature}}}
        with open(os.path.join(files, "latest.json"), "w") as f:
            json.dump(manifest, f)

        print(f"package: {args.size_mib} MiB from {base}/package.exe; {args.rounds} rounds, order alternating")
        print(f"{'round':>5}  {'updater s':>9}  {'(download s)':>12}  {'curl+minisign s':>15}  {'peak RSS MiB':>12}")
        updater_times, download_times, curl_times, peaks = [], [], [], []
        for i in range(args.rounds):
            # Alternating the order keeps a warm page cache or a busy neighbour from
            # favouring one side.
            order = ("updater", "curl") if i % 2 == 0 else ("curl", "updater")
            for side in order:
                if side == "updater":
                    wall, figures = updater_round(args.bench, base + "/latest.json", pubkey, ca, size)
                    updater_times.append(wall)
                    download_times.append(figures["seconds"])
                    peaks.append(figures["peakResidentBytes"])
                else:
                    curl_times.append(curl_round(base + "/package.exe", ca, pub, work))
            print(f"{i + 1:>5}  {updater_times[-1]:>9.3f}  {download_times[-1]:>12.3f}  {curl_times[-1]:>15.3f}"
                  f"  {peaks[-1] / MIB:>12.1f}")

        updater = statistics.median(updater_times)
        reference = statistics.median(curl_times)
        ratio = updater / reference
        peak = max(peaks)
        limit = size + MEMORY_ALLOWANCE
        print(f"median updater (whole process: check, download, verify): {updater:.3f} s "
              f"({size / MIB / updater:.0f} MiB/s); download command alone {statistics.median(download_times):.3f} s")
        print(f"median curl + minisign -V: {reference:.3f} s ({size / MIB / reference:.0f} MiB/s)")
        print(f"ratio updater / (curl + minisign): {ratio:.2f} (target <= 1.00): {'met' if ratio <= 1 else 'MISSED'}")
        print(f"updater peak resident memory: {peak / MIB:.1f} MiB against package + 64 MiB = {limit / MIB:.0f} MiB: "
              f"{'met' if peak <= limit else 'MISSED'}")
        return 0 if ratio <= 1 and peak <= limit else 1
    finally:
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
