#!/usr/bin/env python3
"""Checks that every include between the program's modules runs downwards.

The order is the one ARCHITECTURE.md documents: the fenced block marked `layers` lists one
module folder per line, lowest first. A file of a module may include headers of its own
module and of modules listed before it. Test files (`*_test.cpp`, `fuzz_*.cpp`, anything in
a `testing` or `testdata` folder) may in addition include the test helpers (`tests/support`,
and modules whose description starts with "test helpers"), wherever they are listed. Folders outside the listed top-level folders (tests, bench, tools) sit above
everything and are not checked, but no module may include them (except test files including
`tests/support`). Window-system headers (GTK, GLib, WebKit, Windows) are included only under
platform/.

Exit status 0 when every include is in order, 1 with one line per fault otherwise.
"""

import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".c", ".cc", ".inc"}
PLATFORM_HEADERS = re.compile(r"^(gtk|gdk|glib|gio|webkit2|webkit|jsc|libsoup|windows\.h|winrt|wrl)\b", re.IGNORECASE)


def read_layers(architecture: pathlib.Path) -> tuple[list[str], set[str]]:
    text = architecture.read_text(encoding="utf-8")
    block = re.search(r"^```layers\n(.*?)^```", text, re.MULTILINE | re.DOTALL)
    if not block:
        raise SystemExit(f"{architecture}: no ```layers block")
    modules: list[str] = []
    helpers: set[str] = set()
    for line in block.group(1).splitlines():
        if not line.strip() or line.startswith(" "):
            continue
        name, _, description = line.partition(" ")
        name = name.rstrip("/")
        if name in modules:
            raise SystemExit(f"{architecture}: {name} is listed twice")
        modules.append(name)
        if description.strip().startswith("test helpers"):
            helpers.add(name)
    return modules, helpers


def module_of(path: str, modules: list[str]) -> str | None:
    best = None
    for module in modules:
        if path == module or path.startswith(module + "/"):
            if best is None or len(module) > len(best):
                best = module
    return best


def is_test_file(path: str) -> bool:
    name = path.rsplit("/", 1)[-1]
    parts = path.split("/")
    return (name.endswith("_test.cpp") or name.startswith("fuzz_") or "testing" in parts[:-1]
            or "testdata" in parts[:-1] or name in ("test_support.hpp",))


def check(root: pathlib.Path) -> list[str]:
    modules, helpers = read_layers(root / "ARCHITECTURE.md")
    helpers.add("tests/support")
    rank = {module: i for i, module in enumerate(modules)}
    layered_tops = {module.split("/")[0] for module in modules}
    faults: list[str] = []

    for file in sorted(root.rglob("*")):
        rel = file.relative_to(root).as_posix()
        top = rel.split("/")[0]
        if file.suffix not in SOURCE_SUFFIXES or not file.is_file() or top.startswith(".") or top == "build":
            continue
        if top not in layered_tops:
            continue
        own = module_of(rel, modules)
        if own is None:
            faults.append(f"{rel}: its folder is not a module listed in ARCHITECTURE.md")
            continue
        test = is_test_file(rel)
        for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, target = match.groups()
            where = f"{rel}:{number}"
            if bracket == "<" or not (root / target).is_file():
                if PLATFORM_HEADERS.match(target) and top != "platform":
                    faults.append(f"{where}: window-system header <{target}> outside platform/")
                continue
            other = module_of(target, modules)
            if other == own:
                continue
            if other is None:
                if test and target.startswith("tests/support/"):
                    continue
                faults.append(f"{where}: includes {target}, which belongs to no module")
                continue
            if rank[other] < rank[own]:
                continue
            if test and other in helpers:
                continue
            faults.append(f"{where}: {own} includes {target} of {other}, which is listed after it")
    return faults


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parents[2])
    args = parser.parse_args()
    faults = check(args.root)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} include(s) against the order in ARCHITECTURE.md", file=sys.stderr)
        return 1
    print("check-layers: every include runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
