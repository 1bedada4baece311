#!/usr/bin/env python3
"""The layer check on a small tree: what it lets through and what it reports."""

import pathlib
import runpy
import tempfile
import textwrap
import unittest

check = runpy.run_path(str(pathlib.Path(__file__).with_name("check-layers.py")))["check"]

ARCHITECTURE = textwrap.dedent("""\
    # Architecture
    ```layers
    base/text        text helpers
    core             the contract
    core/testing     test helpers: fakes
    plugin           uses core
    platform/ui      the window system
    ```
    """)


class LayerCheck(unittest.TestCase):
    def tree(self, files: dict[str, str]) -> list[str]:
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            (root / "ARCHITECTURE.md").write_text(ARCHITECTURE)
            base = {
                "base/text/text.hpp": "", "core/core.hpp": "", "core/testing/fake.hpp": "",
                "plugin/plugin.hpp": "", "platform/ui/ui.hpp": "", "tests/support/data.hpp": "",
            }
            for name, text in {**base, **files}.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text)
            return check(root)

    def test_includes_that_run_downwards_pass(self):
        self.assertEqual(self.tree({
            "plugin/plugin.cpp": '#include "plugin/plugin.hpp"\n#include "core/core.hpp"\n#include "base/text/text.hpp"\n',
            "core/core.cpp": '#  include "core/core.hpp"\n#include <vector>\n#include "generated.inc"\n',
            "platform/ui/ui.cpp": '#include <gtk/gtk.h>\n#include "plugin/plugin.hpp"\n',
            "tests/e2e/anything.cpp": '#include "platform/ui/ui.hpp"\n',
        }), [])

    def test_test_files_may_use_test_helpers_listed_later(self):
        self.assertEqual(self.tree({
            "core/core_test.cpp": '#include "core/testing/fake.hpp"\n#include "tests/support/data.hpp"\n',
            "core/fuzz_core.cpp": '#include "tests/support/data.hpp"\n',
        }), [])

    def test_faults(self):
        cases = [
            ("base/text/text.cpp", '#include "core/core.hpp"\n',
             "base/text/text.cpp:1: base/text includes core/core.hpp of core, which is listed after it"),
            ("core/core.cpp", '#include "plugin/plugin.hpp"\n',
             "core/core.cpp:1: core includes plugin/plugin.hpp of plugin, which is listed after it"),
            ("core/core.cpp", '#include "core/testing/fake.hpp"\n',
             "core/core.cpp:1: core includes core/testing/fake.hpp of core/testing, which is listed after it"),
            ("plugin/plugin.cpp", '#include "tests/support/data.hpp"\n',
             "plugin/plugin.cpp:1: includes tests/support/data.hpp, which belongs to no module"),
            ("plugin/plugin.cpp", '#include <webkit2/webkit2.h>\n',
             "plugin/plugin.cpp:1: window-system header <webkit2/webkit2.h> outside platform/"),
            ("plugin/stray/stray.cpp", "",
             None),  # a sub-folder of a module belongs to it
            ("platform/other/other.cpp", "",
             "platform/other/other.cpp: its folder is not a module listed in ARCHITECTURE.md"),
        ]
        for name, text, fault in cases:
            with self.subTest(name=name, text=text):
                self.assertEqual(self.tree({name: text}), [fault] if fault else [])

    def test_a_missing_layer_list_stops_the_check(self):
        with tempfile.TemporaryDirectory() as folder:
            (pathlib.Path(folder) / "ARCHITECTURE.md").write_text("# Architecture\n")
            with self.assertRaises(SystemExit):
                check(pathlib.Path(folder))


if __name__ == "__main__":
    unittest.main()
