#!/usr/bin/env python3
"""A slow network path on the loopback interface, for the start-up benchmark.

The relay listens on the terminal address's port and passes the bytes of every TCP
connection on to the real server on another loopback port, as a long, narrow link would:

- each direction adds a fixed one-way delay (half the round trip) to every chunk it carries.
  A chunk read at time t is written at t + delay, whatever came before it: the delay is per
  chunk, not added up over a transfer, and chunks come out in the order they went in;
- each direction of the link has one rate cap, a token bucket shared by all its connections
  (as the connections of one host share its access link): a chunk leaves the bucket when the
  bytes before it and itself have gone through at that rate, and only then starts its delay;
- a new connection pays one round trip before its first bytes reach the server, the TCP
  handshake that the local connection to the relay skipped.

The bytes are passed through untouched: TLS runs between the two ends, the relay only sees
ciphertext. It counts connections and the bytes carried each way.

run.py starts it in a thread of its own (Relay as a context manager). It also runs on its own:

    python3 bench/startup/relay.py --listen 18443 --upstream 18444 --rtt 100 --rate 10
"""

import argparse
import asyncio
import contextlib
import threading
import time

# The most read from one side at a time; a chunk is written whole at its due time, so this is
# also the grain of the relay's timing at the rate cap (16 KiB is 13 ms at 10 Mbit/s).
CHUNK = 16 * 1024
# What a direction may send at once after being idle, before the rate holds it back.
BURST = 16 * 1024
DEFAULT_RATE_MBIT = 10.0


class TokenBucket:
    """The rate cap of one direction of the link: `rate` bytes a second on average, at most
    `burst` bytes at once after an idle spell; None for no cap. Callers share it and pass
    non-decreasing times of one clock."""

    def __init__(self, rate, burst=BURST):
        self.rate = rate
        self.burst = burst
        self.tokens = burst
        self.updated = None

    def departure(self, now, size):
        """When a chunk of `size` bytes that reaches the link at `now` has passed through it.
        Tokens go negative while the link is behind: the debt is what the chunks before this
        one still have to send, so chunks leave in the order they came."""
        if self.rate is None:
            return now
        if self.updated is not None:
            now = max(now, self.updated)
            self.tokens = min(self.burst, self.tokens + (now - self.updated) * self.rate)
        self.updated = now
        self.tokens -= size
        return now if self.tokens >= 0 else now - self.tokens / self.rate


class Direction:
    """One direction of the link: the rate cap, then the one-way delay."""

    def __init__(self, delay, rate, burst=BURST):
        self.delay = delay
        self.bucket = TokenBucket(rate, burst)

    def due(self, now, size):
        return self.bucket.departure(now, size) + self.delay


class Schedule:
    """The due times of one connection's chunks in one direction: those of `direction`, never
    earlier than `not_before` (a new connection's handshake) nor than the chunk before (so
    the order holds even when the link changes under a connection)."""

    def __init__(self, direction, not_before=0.0):
        self.direction = direction
        self.not_before = not_before
        self.last = float("-inf")

    def due(self, now, size):
        self.last = max(self.direction.due(max(now, self.not_before), size), self.last)
        return self.last


async def deliver(queue, write, clock, sleep):
    """Writes the (due time, bytes) items of `queue` in order, each at its own due time (not
    after the item before it plus a delay), until the item None."""
    while (item := await queue.get()) is not None:
        due, data = item
        wait = due - clock()
        if wait > 0:
            await sleep(wait)
        await write(data)


class Counters:
    def __init__(self, connections=0, up=0, down=0):
        self.connections = connections
        self.up = up  # bytes from the client to the server
        self.down = down  # and back

    def __sub__(self, other):
        return Counters(self.connections - other.connections, self.up - other.up, self.down - other.down)


class Relay:
    """The relay on 127.0.0.1:`listen_port` to 127.0.0.1:`upstream_port`, running in a thread
    of its own while used as a context manager. `rtt` in seconds, `rate` in bytes a second
    per direction (None: no cap); `configure` changes them for the connections that follow."""

    def __init__(self, listen_port, upstream_port, rtt=0.0, rate=DEFAULT_RATE_MBIT * 1e6 / 8):
        self.listen_port = listen_port
        self.upstream_port = upstream_port
        self._lock = threading.Lock()
        self._counters = Counters()
        self.configure(rtt, rate)
        self._loop = None
        self._thread = None

    def configure(self, rtt, rate):
        with self._lock:
            self.rtt = rtt
            self.rate = rate
            self._up = Direction(rtt / 2, rate)
            self._down = Direction(rtt / 2, rate)

    def counters(self):
        with self._lock:
            return Counters(self._counters.connections, self._counters.up, self._counters.down)

    def _count(self, name, amount):
        with self._lock:
            setattr(self._counters, name, getattr(self._counters, name) + amount)

    async def _connection(self, client_reader, client_writer):
        accepted = time.monotonic()
        with self._lock:
            self._counters.connections += 1
            rtt, up, down = self.rtt, self._up, self._down
        server_writer = None
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.upstream_port)
            await asyncio.gather(
                self._pipe(client_reader, server_writer, Schedule(up, accepted + rtt), "up"),
                self._pipe(server_reader, client_writer, Schedule(down), "down"))
        except (OSError, asyncio.CancelledError):
            pass
        finally:
            for writer in (client_writer, server_writer):
                if writer is not None:
                    writer.close()

    async def _pipe(self, reader, writer, schedule, name):
        queue = asyncio.Queue()

        async def write(data):
            writer.write(data)
            await writer.drain()

        delivering = asyncio.ensure_future(deliver(queue, write, time.monotonic, asyncio.sleep))
        try:
            while data := await reader.read(CHUNK):
                self._count(name, len(data))
                queue.put_nowait((schedule.due(time.monotonic(), len(data)), data))
        except OSError:
            pass
        queue.put_nowait(None)
        try:
            await delivering
            if writer.can_write_eof():
                writer.write_eof()
        except OSError:
            # The other end has gone; the connection ends with it.
            writer.close()

    def __enter__(self):
        ready = threading.Event()
        failure = []

        def run():
            self._loop = asyncio.new_event_loop()
            asyncio.set_event_loop(self._loop)
            try:
                self._server = self._loop.run_until_complete(
                    asyncio.start_server(self._connection, "127.0.0.1", self.listen_port, reuse_address=True))
            except OSError as error:
                failure.append(error)
                ready.set()
                return
            # Port 0 asks for any free port; this is the one it got.
            self.listen_port = self._server.sockets[0].getsockname()[1]
            ready.set()
            self._loop.run_forever()
            self._server.close()
            # Every connection still open, and its two deliveries.
            tasks = asyncio.all_tasks(self._loop)
            for task in tasks:
                task.cancel()
            if tasks:
                self._loop.run_until_complete(asyncio.gather(*tasks, return_exceptions=True))
            self._loop.close()

        self._thread = threading.Thread(target=run, daemon=True)
        self._thread.start()
        ready.wait()
        if failure:
            raise failure[0]
        return self

    def __exit__(self, *exc):
        self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--listen", type=int, required=True, help="port to listen on (127.0.0.1)")
    parser.add_argument("--upstream", type=int, required=True, help="port of the real server (127.0.0.1)")
    parser.add_argument("--rtt", type=float, default=100, help="round trip in milliseconds")
    parser.add_argument("--rate", type=float, default=DEFAULT_RATE_MBIT,
                        help="Mbit/s each way, shared by all connections; 0 for no cap")
    args = parser.parse_args()
    with Relay(args.listen, args.upstream, args.rtt / 1000, args.rate * 1e6 / 8 if args.rate > 0 else None) as relay:
        with contextlib.suppress(KeyboardInterrupt):
            while True:
                time.sleep(10)
                c = relay.counters()
                print(f"{c.connections} connections, {c.up} bytes up, {c.down} bytes down", flush=True)


if __name__ == "__main__":
    main()
