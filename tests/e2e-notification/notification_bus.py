"""A session bus of the test's own with our notification server (notification_server.c) on
it, for end-to-end tests of what the program sends to a desktop notification server and of
what a click on a notification does. Start the script through main(), which takes the
server's path from --notification-server."""

import argparse
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from harness import wait_for  # noqa: E402

SERVER = None


class PrivateBus:
    """A dbus-daemon of our own, without service activation, and our notification server
    owning the notification name on it. `markup` and `actions` are the capabilities the
    server lists."""

    def __init__(self, markup=False, actions=False):
        self.folder = tempfile.mkdtemp(prefix="orvane-page-bus-")
        self.processes = []
        try:
            config = os.path.join(self.folder, "bus.conf")
            with open(config, "w") as f:
                f.write("<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>"
                        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>" % self.folder)
            daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address"],
                                      stdout=subprocess.PIPE, text=True)
            self.processes.append(daemon)
            self.address = daemon.stdout.readline().strip()
            if not self.address:
                raise RuntimeError("the bus daemon printed no address")

            self.record = os.path.join(self.folder, "record")
            ready = os.path.join(self.folder, "ready")
            command = [SERVER, "--record", self.record, "--ready", ready]
            command += (["--markup"] if markup else []) + (["--actions"] if actions else [])
            env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address)
            self.processes.append(subprocess.Popen(command, env=env))
            if not wait_for(lambda: os.path.exists(ready), 10):
                raise RuntimeError("the notification server never owned its name")
        except BaseException:
            self.close()
            raise

    def use_for(self, test):
        """Points the programs that `test` starts at this bus, and closes it after the test."""
        test.addCleanup(self.close)
        environment = mock.patch.dict(os.environ, {"DBUS_SESSION_BUS_ADDRESS": self.address})
        environment.start()
        test.addCleanup(environment.stop)
        return self

    def calls(self):
        with contextlib.suppress(FileNotFoundError), open(self.record) as f:
            return [json.loads(line) for line in f]
        return []

    def gdbus(self, *arguments):
        """Runs gdbus on this bus as another program on it would; its completed process."""
        return subprocess.run(["gdbus", *arguments], env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                              capture_output=True, text=True, timeout=10)

    def click(self, notification_id, action, token=""):
        """The user clicks `action` of a notification: the server tells the program that sent it."""
        done = self.gdbus("call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
                          "/org/freedesktop/Notifications", "--method", "org.orvane.test.NotificationRecorder.Invoke",
                          str(notification_id), action, token)
        if done.returncode != 0:
            raise RuntimeError("the notification server did not take the click: " + done.stderr)

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            if process.stdout:
                process.stdout.close()
        self.processes = []
        shutil.rmtree(self.folder, True)


def main():
    global SERVER
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--notification-server", required=True)
    options, sys.argv[1:] = parser.parse_known_args()
    SERVER = options.notification_server
    harness.main()
