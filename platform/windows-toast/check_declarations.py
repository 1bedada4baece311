#!/usr/bin/env python3
"""Compares the Windows Runtime interfaces this module declares itself (runtime_interfaces.hpp)
with the published ABI headers of the Windows SDK: for every interface, its id, and for one
whose methods are declared, every method in the published order with its number of
parameters. An interface declared without methods is only handed on, so only its id counts.
A call goes through the method's slot in the table, so a method left out or out of order
calls the wrong one."""

import argparse
import re
import sys
from pathlib import Path

PUBLISHED_INTERFACE = re.compile(
    r'MIDL_INTERFACE\("([0-9a-fA-F-]{36})"\)\s*(\w+)\s*:\s*public\s+IInspectable\s*\{\s*public:(.*?)\};', re.DOTALL)
OUR_INTERFACE = re.compile(r"struct\s+(\w+)\s*:\s*IInspectable\s*\{(.*?)\};", re.DOTALL)
OUR_ID = re.compile(r"inline\s+constexpr\s+GUID\s+k(\w+)\s*=\s*\{([^;]*)\};", re.DOTALL)
METHOD = re.compile(r"virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0\s*;", re.DOTALL)


def methods(body):
    found = []
    for name, parameters in METHOD.findall(body):
        parameters = parameters.strip()
        found.append((name, 0 if parameters in ("", "void") else parameters.count(",") + 1))
    return found


def published_interfaces(texts):
    interfaces = {}
    for text in texts:
        for iid, name, body in PUBLISHED_INTERFACE.findall(text):
            interfaces.setdefault(name, []).append((iid.lower(), methods(body)))
    return interfaces


def guid_text(initializer):
    numbers = [int(n, 16) for n in re.findall(r"0x([0-9a-fA-F]+)", initializer)]
    if len(numbers) != 11:
        raise ValueError(f"not a GUID initializer: {initializer!r}")
    head = f"{numbers[0]:08x}-{numbers[1]:04x}-{numbers[2]:04x}-"
    tail = "".join(f"{b:02x}" for b in numbers[3:])
    return head + tail[:4] + "-" + tail[4:]


def compare(ours_text, published_texts):
    """The differences, one line each; none when the declarations agree."""
    problems = []
    ids = {name: guid_text(value) for name, value in OUR_ID.findall(ours_text)}
    published = published_interfaces(published_texts)
    ours = OUR_INTERFACE.findall(ours_text)
    if not ours:
        problems.append("no interface found in our declarations")
    for name, body in ours:
        candidates = published.get(name, [])
        if len(candidates) != 1:
            problems.append(f"{name}: {len(candidates)} published declarations, expected one")
            continue
        iid, published_methods = candidates[0]
        if name not in ids:
            problems.append(f"{name}: no interface id k{name} declared")
        elif ids[name] != iid:
            problems.append(f"{name}: id {ids[name]}, published {iid}")
        our_methods = methods(body)
        if our_methods and our_methods != published_methods:
            problems.append(f"{name}: methods {our_methods}, published {published_methods}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ours", required=True, type=Path)
    parser.add_argument("--published", required=True, type=Path, nargs="+")
    args = parser.parse_args()
    problems = compare(args.ours.read_text(encoding="utf-8"),
                       [p.read_text(encoding="utf-8", errors="replace") for p in args.published])
    for problem in problems:
        print(f"check-declarations: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"check-declarations: {len(OUR_INTERFACE.findall(args.ours.read_text(encoding='utf-8')))} interfaces "
          "agree with the published headers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
