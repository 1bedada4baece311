#!/usr/bin/env python3
"""Serves HTTPS on a loopback port while one test program runs, then stops.

    serve_and_run.py --certs DIR -- PROGRAM [ARGUMENTS...]

The server uses DIR/server.pem and DIR/server.key (tools/devcert/make-dev-certs.sh makes
them, signed by DIR/ca.pem); a second one, the same pages, the self-signed DIR/untrusted.pem.
The program learns the ports from ORVANE_TEST_HTTPS_PORT and ORVANE_TEST_HTTPS_UNTRUSTED_PORT
and the authority from ORVANE_TEST_CA_FILE. It runs as a process of this machine even when the
program runs under an emulator such as wine, so a Windows build's client meets a real
server. The program's exit status is this script's.

Paths:
  /hello             200, body "hello"
  /headers           200, the request's headers as "name: value" lines (names in lower case)
  /missing           404, body "no such thing"
  /large             200, 1 MiB of "x"
"""

import argparse
import http.server
import os
import ssl
import subprocess
import sys
import threading


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):  # noqa: N802 (the library's name)
        if self.path == "/hello":
            self.answer(200, b"hello")
        elif self.path == "/headers":
            lines = "".join(f"{name.lower()}: {value}\n" for name, value in self.headers.items())
            self.answer(200, lines.encode())
        elif self.path == "/large":
            self.answer(200, b"x" * (1 << 20))
        else:
            self.answer(404, b"no such thing")

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client stopped reading, as some cases ask it to

    def log_message(self, *args):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--certs", required=True)
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not program:
        parser.error("no program to run")

    servers = [serve(args.certs, "server"), serve(args.certs, "untrusted")]
    env = dict(os.environ)
    env["ORVANE_TEST_HTTPS_PORT"] = str(servers[0].server_address[1])
    env["ORVANE_TEST_HTTPS_UNTRUSTED_PORT"] = str(servers[1].server_address[1])
    env["ORVANE_TEST_CA_FILE"] = os.path.join(os.path.abspath(args.certs), "ca.pem")
    try:
        status = subprocess.run(program, env=env, timeout=300).returncode
    finally:
        for server in servers:
            server.shutdown()
    return status


def serve(certs, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(certs, name + ".pem"), os.path.join(certs, name + ".key"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


if __name__ == "__main__":
    sys.exit(main())
