"""A file dropped on the window: the terminal's document stays, with its state; the page's own
drop handlers get the drop as in a browser, and a drop it does not take does nothing."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import E2ETest, find_window, main, wait_for, x  # noqa: E402

DRAG_SOURCE = None

# The left half takes drops and reports them; the right half is plain page. The document
# reports every second with a token made when it loaded: a navigation would make another.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>drops</title>
<style>html, body { margin: 0; height: 100%; } #zone { position: fixed; left: 0; top: 0; bottom: 0; width: 50%;
background: #cde; }</style></head>
<body><div id="zone">drop here</div>
<script>
const token = Math.random().toString(36).slice(2);
const report = body => fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                         body: JSON.stringify(Object.assign({token}, body))});
const zone = document.getElementById('zone');
zone.addEventListener('dragover', event => event.preventDefault());
zone.addEventListener('drop', event => {
  event.preventDefault();
  report({event: 'dropped', files: [...event.dataTransfer.files].map(f => f.name),
          uris: event.dataTransfer.getData('text/uri-list')});
});
report({event: 'loaded'});
setInterval(() => report({event: 'alive'}), 1000);
</script></body></html>
"""


class Drops(E2ETest):
    def setUp(self):
        super().setUp()
        self.file = os.path.join(self.home, "notes.txt")
        with open(self.file, "w") as f:
            f.write("dropped file\n")
        source = subprocess.Popen([DRAG_SOURCE, "file://" + self.file], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (source.kill(), source.wait()))
        self.source = find_window("drag source")
        self.assertIsNotNone(self.source, "the drag source's window did not appear")

    def drag_to(self, window, x_position):
        """Drags the file from the source's window to `x_position` in `window`, as a hand would."""
        x("xdotool", "mousemove", "--window", self.source, "80", "80", "mousedown", "1")
        for step in range(1, 6):
            x("xdotool", "mousemove", "--window", self.source, str(80 + 10 * step), str(80 + 10 * step))
            time.sleep(0.05)
        for step in range(6):
            x("xdotool", "mousemove", "--window", window, str(x_position + 5 * step), "400")
            time.sleep(0.15)
        x("xdotool", "mouseup", "1")

    def test_a_dropped_file_leaves_the_terminal_where_it_was(self):
        with self.serve({"/": PAGE}) as server:
            program = self.launch()
            loaded = server.wait_report(timeout=30, where=lambda r: r["event"] == "loaded")
            self.assertIsNotNone(loaded, "the page never loaded:\n" + program.output())
            window = find_window()
            self.assertIsNotNone(window)

            # On the page's drop zone: its handler gets the drop.
            self.drag_to(window, 300)
            dropped = server.wait_report(timeout=10, where=lambda r: r["event"] == "dropped")
            self.assertIsNotNone(dropped, "the page's handler got no drop: %s" % server.snapshot())

            # On the plain half: nothing happens; the same document goes on.
            self.drag_to(window, 1100)
            time.sleep(3)
            reports = server.snapshot()
            self.assertEqual([r for r in reports if r["event"] == "loaded"], [loaded], "the window left the page")
            self.assertEqual({r["token"] for r in reports}, {loaded["token"]})
            alive = len([r for r in reports if r["event"] == "alive"])
            self.assertTrue(wait_for(lambda: len([r for r in server.snapshot() if r["event"] == "alive"]) > alive, 5),
                            "the page stopped after the drop:\n" + program.output())
            self.assertEqual(len([r for r in server.snapshot() if r["event"] == "dropped"]), 1)


if __name__ == "__main__":
    if "--drag-source" in sys.argv:
        at = sys.argv.index("--drag-source")
        DRAG_SOURCE = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    main()
