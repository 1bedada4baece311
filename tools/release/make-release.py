#!/usr/bin/env python3
"""Publishes a release as the program reads it.

    make-release.py --version 0.1.5 --key maker.key --pubkey maker.pub \\
        --base-url https://updates.veltrax.com/veltrax/orvane-terminal --out releases \\
        --deb build/deb/package/orvane-terminal_0.1.5_amd64.deb [--nsis setup.exe] [--msi setup.msi] \\
        [--notes TEXT | --notes-file FILE] [--pub-date 2026-12-16T09:00:00Z] [--build build/deb | --checker FILE]

Writes OUT/VERSION/: each package, its minisign signature FILE.sig, and latest.json, whose
platform entries point at BASE_URL/VERSION/FILE. minisign signs with the secret key (it asks
for the key's password when it has one). Before anything is published the manifest goes
through orvane-release-check, built from the program's own manifest reader, platform choice
and signature check, with the public key the program is built with: a manifest the program
would refuse is never written. A Debian package must be this program's package, at VERSION,
for the architecture the program's updates are for. An existing OUT/VERSION is never touched.

The checker is tools/release/orvane-release-check of a configured build (--build, default
build/deb, which tools/package/build-deb.sh makes; it is built if needed) or --checker.
Prints the release folder."""

import argparse
import base64
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PACKAGE = "orvane-terminal"
# Version texts that can name a folder; the checker holds them to the program's own rule.
VERSION_CHARACTERS = re.compile(r"^[0-9A-Za-z][0-9A-Za-z.+-]*$")


class Refused(Exception):
    pass


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise Refused((result.stderr or result.stdout).strip() or f"{command[0]} failed ({result.returncode})")
    return result.stdout


def find_checker(options):
    if options.checker:
        return os.path.abspath(options.checker)
    build = os.path.abspath(options.build)
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        raise Refused(f"{build} is no configured build: run tools/package/build-deb.sh, or give --checker")
    run(["cmake", "--build", build, "--target", "orvane-release-check"])
    return os.path.join(build, "tools", "release", "orvane-release-check")


def check_debian_package(path, version, platform):
    fields = {}
    for line in run(["dpkg-deb", "--field", path, "Package", "Version", "Architecture"]).splitlines():
        name, _, value = line.partition(":")
        fields[name.strip()] = value.strip()
    expected = {"Package": PACKAGE, "Version": version, "Architecture": platform["debianArchitecture"]}
    for name, wanted in expected.items():
        if fields.get(name) != wanted:
            raise Refused(f"{path}: its {name} is `{fields.get(name)}`, not `{wanted}` "
                          "(the update helper installs only that)")


def sign(key, path, version):
    # minisign reads the key's password from the terminal, so standard input stays ours.
    comment = f"{PACKAGE} {version} {os.path.basename(path)}"
    result = subprocess.run(["minisign", "-S", "-s", key, "-m", path, "-x", path + ".sig", "-t", comment])
    if result.returncode != 0:
        raise Refused(f"minisign could not sign {path}")
    with open(path + ".sig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def make_release(options):
    version = options.version
    if not VERSION_CHARACTERS.match(version):
        raise Refused(f"`{version}` is not a release version")
    packages = [("deb", p) for p in options.deb] + [("nsis", p) for p in options.nsis] + \
               [("msi", p) for p in options.msi]
    if not packages:
        raise Refused("no package given (--deb, --nsis, --msi)")
    notes = options.notes
    if options.notes_file:
        with open(options.notes_file, encoding="utf-8") as f:
            notes = f.read()
    pub_date = options.pub_date or datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    with open(options.pubkey, "rb") as f:
        pubkey = base64.b64encode(f.read()).decode()

    checker = find_checker(options)
    out = os.path.abspath(options.out)
    folder = os.path.join(out, version)
    if os.path.lexists(folder):
        raise Refused(f"{folder} exists: a published release is never replaced")

    platforms = {}
    names = set()
    planned = []
    for kind, path in packages:
        platform = json.loads(run([checker, "platform", kind]))
        if platform["key"] in platforms:
            raise Refused(f"two packages for `{platform['key']}`")
        name = os.path.basename(path)
        if name in names or name == "latest.json":
            raise Refused(f"two files named {name}")
        names.add(name)
        if kind == "deb":
            check_debian_package(path, version, platform)
        platforms[platform["key"]] = None
        # The setup program is also what a Windows copy that cannot tell how it was installed
        # asks for, under the key without the kind.
        plain = f"{platform['target']}-{platform['arch']}" if kind == "nsis" else None
        if plain is not None:
            platforms[plain] = None
        planned.append((kind, path, name, platform["key"], plain))

    os.makedirs(out, exist_ok=True)
    staging = tempfile.mkdtemp(prefix=f".{version}-", dir=out)
    try:
        base = options.base_url.rstrip("/")
        checks = []
        for kind, path, name, key, plain in planned:
            copy = os.path.join(staging, name)
            shutil.copyfile(path, copy)
            url = f"{base}/{urllib.parse.quote(version)}/{urllib.parse.quote(name)}"
            platforms[key] = {"url": url, "signature": sign(options.key, copy, version)}
            if plain is not None:
                platforms[plain] = dict(platforms[key])
            checks += [kind, copy, url]
        manifest = {"version": version}
        if notes is not None:
            manifest["notes"] = notes
        manifest["pub_date"] = pub_date
        manifest["platforms"] = platforms
        latest = os.path.join(staging, "latest.json")
        with open(latest, "w", encoding="utf-8") as f:
            json.dump(manifest, f, indent=2, ensure_ascii=False)
            f.write("\n")
        run([checker, "validate", latest, pubkey, version] + checks)
        os.chmod(staging, 0o755)
        os.rename(staging, folder)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        raise
    return folder


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--key", required=True, help="minisign secret key")
    parser.add_argument("--pubkey", required=True, help="the minisign public key the program is built with")
    parser.add_argument("--base-url", required=True, help="where OUT is served")
    parser.add_argument("--out", required=True)
    parser.add_argument("--deb", action="append", default=[])
    parser.add_argument("--nsis", action="append", default=[])
    parser.add_argument("--msi", action="append", default=[])
    notes = parser.add_mutually_exclusive_group()
    notes.add_argument("--notes")
    notes.add_argument("--notes-file")
    parser.add_argument("--pub-date", help="RFC 3339 date-time (default: now)")
    checker = parser.add_mutually_exclusive_group()
    checker.add_argument("--build", default=os.path.join(ROOT, "build", "deb"))
    checker.add_argument("--checker")
    options = parser.parse_args()
    try:
        print(make_release(options))
    except Refused as refusal:
        sys.exit(f"make-release: {refusal}")


if __name__ == "__main__":
    main()
