"""A plug-in that fails to start stops the program before it has shown anything."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import E2ETest, main, report_page, wait_for  # noqa: E402


class MapWatcher:
    """Every window mapped on the X server while it runs. It listens to the root window's
    structure events instead of sampling the window tree, so a window that is shown only for
    an instant is seen as well; the window manager maps a frame for each client window, and
    that frame is a child of the root window."""

    PROBE = "_ORVANE_E2E_WATCH_READY"

    def __init__(self):
        self.log = tempfile.NamedTemporaryFile(prefix="orvane-xev-", suffix=".txt")
        self.process = subprocess.Popen(["xev", "-root", "-event", "substructure", "-event", "property"],
                                        stdout=self.log, stderr=subprocess.DEVNULL)
        # A property change of our own, repeated until the watcher reports it, proves that
        # events reach the watcher before the program starts.
        def probe():
            subprocess.run(["xprop", "-root", "-f", self.PROBE, "8s", "-set", self.PROBE, "ready"], check=True,
                           timeout=10)
            return wait_for(lambda: self.PROBE in self.text(), 0.3)

        if not wait_for(probe, 10):
            self.close()
            raise RuntimeError("the X event watcher never started")

    def text(self):
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def maps(self):
        return sum(1 for line in self.text().splitlines() if line.startswith("MapNotify event"))

    def close(self):
        self.process.kill()
        self.process.wait()
        self.log.close()


class StartupFailure(E2ETest):
    def setUp(self):
        super().setUp()
        self.server = self.serve({"/": report_page()})
        self.server.__enter__()
        self.addCleanup(self.server.__exit__, None, None, None)
        self.watcher = MapWatcher()
        self.addCleanup(self.watcher.close)

    def environment(self, **extra):
        env = dict(os.environ)
        env["XDG_DATA_HOME"] = os.path.join(self.home, "data")
        env["XDG_CACHE_HOME"] = os.path.join(self.home, "cache")
        env.update(extra)
        return env

    def test_failing_plugin_ends_with_101_before_any_window(self):
        done = subprocess.run([harness.ARGS.program], env=self.environment(ORVANE_TEST_FAILING_PLUGIN="1"),
                              capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 101, done.stderr)
        self.assertIn("the failing test plug-in refused to start", done.stderr)
        self.assertEqual(self.watcher.maps(), 0, self.watcher.text())
        self.assertEqual(self.server.connections, 0, "the page was requested")
        # Start-up stopped before the web view existed, so no profile folder was made.
        self.assertEqual(sorted(os.listdir(self.home)), [])

    def test_watcher_sees_the_window_of_a_normal_start(self):
        # Without this, a watcher that missed every map would let the case above pass.
        program = self.launch()
        try:
            self.assertIsNotNone(self.server.wait_report(timeout=30), program.output())
            self.assertTrue(wait_for(lambda: self.watcher.maps() > 0, 10), self.watcher.text())
        finally:
            program.stop()


if __name__ == "__main__":
    main()
