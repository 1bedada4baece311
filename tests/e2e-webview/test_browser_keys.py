"""The keys users know from browsers, pressed on the main window as a user would: reloads,
back and forward (keys and mouse buttons), finding text, printing; and a page that keeps a key
for itself."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import E2ETest, find_window, main, wait_for, x  # noqa: E402

# Reports each time the page is shown (a page taken back from the back-forward cache runs no
# script again, but is shown), each key the page sees, and what the page keeps. `extra` runs
# once, at load.
PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>keys</title></head>
<body><main>%(body)s</main>
<script>
const report = (fields) => fetch('/report', {method: 'POST', headers: {'Content-Type': 'application/json'},
  body: JSON.stringify(Object.assign({path: location.pathname, width: innerWidth, height: innerHeight}, fields))});
addEventListener('pageshow', (e) => report({event: 'shown', persisted: e.persisted}));
addEventListener('keydown', (e) => {
  const kept = %(keep)s;
  if (kept) e.preventDefault();
  if (kept || (e.key.length === 1 && !e.ctrlKey && !e.altKey)) report({event: 'key', key: e.key, kept});
});
%(extra)s
</script></body></html>
"""


def page(body="keys page", keep="false", extra=""):
    return PAGE % {"body": body, "keep": keep, "extra": extra}


class BrowserKeys(E2ETest):
    def start(self, pages):
        server = self.serve(pages)
        server.__enter__()
        self.addCleanup(server.__exit__, None, None, None)
        self.program = self.launch()
        self.window = find_window()
        self.assertIsNotNone(self.window)
        self.server = server
        self.wait_report(lambda r: r["event"] == "shown")
        return server

    def xdotool(self, *arguments):
        done = subprocess.run(["xdotool", *arguments], capture_output=True, text=True, timeout=20)
        self.assertEqual(done.returncode, 0, "xdotool %s: %s" % (" ".join(arguments), done.stderr))

    def press(self, *keys):
        self.xdotool("windowactivate", "--sync", self.window, "key", "--clearmodifiers", *keys)

    def click(self, button):
        self.xdotool("windowactivate", "--sync", self.window, "mousemove", "--window", self.window, "700", "450",
                     "click", str(button))

    def reports(self, where=lambda r: True):
        return [r for r in self.server.snapshot() if where(r)]

    def wait_report(self, where, count=1, timeout=30):
        found = wait_for(lambda: len(self.reports(where)) >= count, timeout)
        self.assertTrue(found, "only %s; program output:\n%s" % (self.reports(), self.program.output()))
        return self.reports(where)[count - 1]

    def shown(self, path):
        return lambda r: r["event"] == "shown" and r["path"] == path

    def test_reload_keys_load_the_page_again_and_the_last_past_the_cache(self):
        self.start({"/": page()})
        for count, keys in ((2, ["F5"]), (3, ["ctrl+r"]), (4, ["ctrl+shift+r"])):
            self.press(*keys)
            self.wait_report(self.shown("/"), count)
        headers = [h for path, h in zip(self.server.requests, self.server.headers) if path == "/"]
        self.assertEqual(len(headers), 4)
        self.assertNotIn("no-cache", headers[1].get("cache-control", ""))
        self.assertIn("no-cache", headers[3].get("cache-control", "") + headers[3].get("pragma", ""))

    def test_a_page_keeps_the_keys_it_prevents(self):
        self.start({"/": page(keep="e.key === 'F5' || (e.ctrlKey && e.key === 'f')")})
        self.press("F5")
        self.wait_report(lambda r: r["event"] == "key" and r["key"] == "F5")
        # The page keeps Ctrl+F as well: typed letters still reach the page, not a find bar.
        self.press("ctrl+f")
        self.press("z")
        self.wait_report(lambda r: r["event"] == "key" and r["key"] == "z")
        time.sleep(2)
        self.assertEqual(self.server.requests, ["/"])

    def test_back_and_forward_by_keys_and_mouse_buttons(self):
        # The start page moves on to /second once, after it has loaded (a move while loading would
        # take its place in the history); /second keeps the first Alt+Left.
        first = page(extra="""addEventListener('load', () => setTimeout(() => {
          if (!sessionStorage.moved) { sessionStorage.moved = 1; location.href = '/second'; }
        }, 100));""")
        second = page(keep="e.altKey && e.key === 'ArrowLeft' && !window.keptOnce && (window.keptOnce = true)")
        self.start({"/": first, "/second": second})
        self.wait_report(self.shown("/second"))
        # The start page may have been left before its report went out.
        start_shown = len(self.reports(self.shown("/")))
        self.press("alt+Left")
        self.wait_report(lambda r: r["event"] == "key" and r["key"] == "ArrowLeft" and r["kept"])
        time.sleep(2)
        self.assertEqual(len(self.reports(self.shown("/"))), start_shown, "a key the page kept went back")
        self.press("alt+Left")
        self.wait_report(self.shown("/"), start_shown + 1)
        self.press("alt+Right")
        self.wait_report(self.shown("/second"), 2)
        self.click(8)
        self.wait_report(self.shown("/"), start_shown + 2)
        self.click(9)
        self.wait_report(self.shown("/second"), 3)

    def test_find_bar_finds_a_word_and_escape_gives_the_keys_back_to_the_page(self):
        watch = """
        setInterval(() => {
          const text = String(getSelection());
          if (text && text !== window.lastSelection) report({event: 'selection', text});
          window.lastSelection = text;
        }, 100);
        """
        watch += """
        addEventListener('blur', () => report({event: 'blur'}));
        addEventListener('focus', () => report({event: 'focus'}));
        """
        self.start({"/": page(body="A ripe apricot, and another Apricot.", extra=watch)})
        loaded = self.reports(self.shown("/"))[0]
        blurred = len(self.reports(lambda r: r["event"] == "blur"))
        self.press("ctrl+f")
        # The page hears Ctrl+F first; the bar takes the keys once it has opened.
        self.wait_report(lambda r: r["event"] == "blur", blurred + 1)
        x("xdotool", "type", "--delay", "50", "apricot")
        self.press("Return")
        # The bar finds as the text is typed; the whole word is found in the end.
        found = self.wait_report(lambda r: r["event"] == "selection" and r["text"].lower() == "apricot")
        # The bar floats over the page: the page keeps its size.
        self.assertEqual((found["width"], found["height"]), (loaded["width"], loaded["height"]))
        # What was typed went to the bar, not to the page.
        self.assertEqual(self.reports(lambda r: r["event"] == "key"), [])
        focused = len(self.reports(lambda r: r["event"] == "focus"))
        self.press("Escape")
        self.wait_report(lambda r: r["event"] == "focus", focused + 1)
        self.press("q")
        self.wait_report(lambda r: r["event"] == "key" and r["key"] == "q")

    def test_a_window_the_page_opened_has_the_keys_too(self):
        link = '<a href="/opened" target="_blank" style="position: fixed; inset: 0">open</a>'
        self.start({"/": page(body=link), "/opened": page().replace("<title>keys", "<title>opened")})

        def clicked_and_opened():
            self.click(1)
            return wait_for(lambda: self.reports(self.shown("/opened")), 3)

        self.assertTrue(wait_for(clicked_and_opened, 30), "no new window; program output:\n" + self.program.output())
        opened = find_window("https://127.0.0.1:%d - opened" % self.port)
        self.assertIsNotNone(opened)
        self.xdotool("windowactivate", "--sync", opened, "key", "--clearmodifiers", "F5")
        self.wait_report(self.shown("/opened"), 2)
        self.assertEqual(len(self.reports(self.shown("/"))), 1)

    def test_ctrl_p_opens_the_print_dialog(self):
        self.start({"/": page()})
        self.press("ctrl+p")
        dialog = find_window("Print", timeout=30)
        self.assertIsNotNone(dialog, "no print dialog; program output:\n" + self.program.output())
        x("xdotool", "windowactivate", "--sync", dialog, "key", "Escape")
        self.assertTrue(wait_for(lambda: not x("xdotool", "search", "--onlyvisible", "--name", "^Print$").split(), 15),
                        "the print dialog did not close")
        self.assertIsNone(self.program.process.poll(), self.program.output())


if __name__ == "__main__":
    main()
