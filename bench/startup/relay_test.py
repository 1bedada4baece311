#!/usr/bin/env python3
"""The relay's timing logic on a clock of the test's own, and its forwarding over real
loopback sockets (what arrives, not when)."""

import asyncio
import os
import socket
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from relay import BURST, Direction, Relay, Schedule, TokenBucket, deliver  # noqa: E402

KIB = 1024
RATE = 10e6 / 8  # 10 Mbit/s in bytes a second


class FakeClock:
    """Time that moves only when the code under test sleeps or a write takes time."""

    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now

    async def sleep(self, seconds):
        self.now += seconds
        await asyncio.sleep(0)


def written_at(items, write_takes=0.0):
    """Runs deliver over (due, bytes) items on a fake clock: [(time written, bytes)]."""
    clock = FakeClock()
    writes = []

    async def write(data):
        writes.append((clock.now, data))
        clock.now += write_takes

    async def run():
        queue = asyncio.Queue()
        for item in items:
            queue.put_nowait(item)
        queue.put_nowait(None)
        await deliver(queue, write, clock, clock.sleep)

    asyncio.run(run())
    return writes


class TokenBucketTest(unittest.TestCase):
    def test_the_cap_holds_over_a_transfer(self):
        # (what, arrivals as (time, size)): at every departure, what has left is at most the
        # burst plus the rate times the time since the first arrival.
        cases = [
            ("500 KiB at once", [(0.0, 16 * KIB)] * 32),
            ("small chunks at once", [(0.0, 1500)] * 400),
            ("a steady stream faster than the link", [(i * 0.005, 16 * KIB) for i in range(40)]),
            ("after an idle spell", [(0.0, 16 * KIB)] * 4 + [(10.0, 16 * KIB)] * 40),
        ]
        for what, arrivals in cases:
            with self.subTest(what):
                bucket = TokenBucket(RATE)
                sent = 0
                last = float("-inf")
                start = arrivals[0][0]
                for now, size in arrivals:
                    departure = bucket.departure(now, size)
                    sent += size
                    self.assertGreaterEqual(departure, now)
                    self.assertGreaterEqual(departure, last, "chunks must leave in order")
                    last = departure
                    if now >= 10.0 and start < 10.0:
                        start, sent = 10.0, size  # an idle spell refills no more than the burst
                    self.assertLessEqual(sent, BURST + RATE * (departure - start) + 1e-6)

    def test_a_long_transfer_takes_its_size_over_the_rate(self):
        bucket = TokenBucket(RATE)
        total = 512 * KIB
        departures = [bucket.departure(0.0, 16 * KIB) for _ in range(total // (16 * KIB))]
        self.assertAlmostEqual(departures[-1], (total - BURST) / RATE)

    def test_a_chunk_within_the_burst_leaves_at_once_when_idle(self):
        bucket = TokenBucket(RATE)
        bucket.departure(0.0, 200 * KIB)
        # Long after the debt is paid the bucket is full again, but no fuller than the burst.
        self.assertEqual(bucket.departure(100.0, BURST), 100.0)
        self.assertAlmostEqual(bucket.departure(100.0, 100 * KIB), 100.0 + 100 * KIB / RATE)

    def test_no_cap(self):
        bucket = TokenBucket(None)
        self.assertEqual([bucket.departure(t, 10**9) for t in (0.0, 0.0, 1.0)], [0.0, 0.0, 1.0])


class ScheduleTest(unittest.TestCase):
    def test_the_delay_is_per_chunk_and_the_order_holds(self):
        # (what, delay, rate, not before, arrivals, due times)
        cases = [
            ("no cap: each chunk its own arrival plus the delay", 0.1, None, 0.0,
             [0.0, 0.01, 0.02, 0.5], [0.1, 0.11, 0.12, 0.6]),
            ("a new connection's first bytes wait for the handshake", 0.05, None, 0.1,
             [0.0, 0.02, 0.3], [0.15, 0.15, 0.35]),
            ("the cap queues, then the delay", 0.1, 16 * KIB / 0.1, 0.0,
             [0.0, 0.0, 0.0], [0.1, 0.2, 0.3]),
        ]
        for what, delay, rate, not_before, arrivals, expected in cases:
            with self.subTest(what):
                schedule = Schedule(Direction(delay, rate), not_before)
                due = [schedule.due(now, 16 * KIB) for now in arrivals]
                for got, want in zip(due, expected, strict=True):
                    self.assertAlmostEqual(got, want)

    def test_connections_share_the_link(self):
        link = Direction(0.0, RATE)
        a, b = Schedule(link), Schedule(link)
        due = [s.due(0.0, 64 * KIB) for s in (a, b, a, b)]
        # Four chunks of 64 KiB over one link take as long as 256 KiB would on their own.
        self.assertAlmostEqual(due[-1], (256 * KIB - BURST) / RATE)

    def test_order_holds_when_the_link_changes(self):
        link = Direction(0.3, None)
        schedule = Schedule(link)
        first = schedule.due(0.0, 100)
        link.delay = 0.0
        self.assertGreaterEqual(schedule.due(0.01, 100), first)


class DeliverTest(unittest.TestCase):
    def test_each_item_is_written_at_its_own_due_time(self):
        items = [(0.05, b"a"), (0.051, b"b"), (0.052, b"c"), (0.2, b"d")]
        self.assertEqual(written_at(items), [(0.05, b"a"), (0.051, b"b"), (0.052, b"c"), (0.2, b"d")])

    def test_a_late_item_is_written_at_once_and_no_lateness_adds_up(self):
        # Each write takes 10 ms: the items due meanwhile follow straight away, and the one due
        # later still goes at its own time, not 10 ms after it.
        writes = written_at([(0.05, b"a"), (0.051, b"b"), (0.052, b"c"), (0.2, b"d")], write_takes=0.01)
        self.assertEqual([data for _, data in writes], [b"a", b"b", b"c", b"d"])
        for (got, _), want in zip(writes, [0.05, 0.06, 0.07, 0.2], strict=True):
            self.assertAlmostEqual(got, want)


class Echo:
    """A loopback server that sends back what it reads, in a thread of its own."""

    def __init__(self):
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            threading.Thread(target=self._echo, args=(connection,), daemon=True).start()

    @staticmethod
    def _echo(connection):
        with connection:
            while data := connection.recv(65536):
                connection.sendall(data)


class RelayTest(unittest.TestCase):
    def test_bytes_pass_intact_and_are_counted(self):
        # (what, round trip in seconds, rate in bytes a second, bytes sent on each connection)
        cases = [
            ("no delay, no cap", 0.0, None, 300 * KIB),
            ("delay and cap", 0.02, 4e6, 200 * KIB),
        ]
        echo = Echo()
        self.addCleanup(echo.socket.close)
        for what, rtt, rate, size in cases:
            with self.subTest(what), Relay(0, echo.port, rtt, rate) as relay:
                payloads = [os.urandom(size) for _ in range(2)]
                received = [bytearray() for _ in payloads]

                def exchange(payload, into):
                    with socket.create_connection(("127.0.0.1", relay.listen_port)) as client:
                        client.settimeout(30)
                        sender = threading.Thread(target=client.sendall, args=(payload,))
                        sender.start()
                        while len(into) < len(payload) and (data := client.recv(65536)):
                            into.extend(data)
                        sender.join()

                threads = [threading.Thread(target=exchange, args=pair) for pair in zip(payloads, received)]
                for thread in threads:
                    thread.start()
                for thread in threads:
                    thread.join()
                self.assertEqual([bytes(r) for r in received], payloads)
                counters = relay.counters()
                self.assertEqual((counters.connections, counters.up), (2, 2 * size))
                # The echo's last bytes may still be on their way back when the client stops
                # reading; everything it has read went through the relay.
                self.assertGreaterEqual(counters.down, 2 * size)


if __name__ == "__main__":
    unittest.main(verbosity=2)
