#!/usr/bin/env bash
# Makes, with the minisign tool, two key pairs and signatures of one package, for the test
# that checks signatures where minisign cannot be started (a Windows test program under
# wine): signed_fixture_test.cpp reads them from the folder.
#   make-signed-fixture.sh DIR
set -euo pipefail
dir="$1"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"
printf 'MZ\220 release package bytes\n' >package.bin
for key in a b; do
  minisign -G -W -p "$key.pub" -s "$key.key" </dev/null >/dev/null
done
minisign -S -s a.key -m package.bin -x prehashed.minisig -t 'release 0.2.0' </dev/null >/dev/null
minisign -S -l -s a.key -m package.bin -x legacy.minisig -t 'release 0.2.0' </dev/null >/dev/null
minisign -S -s b.key -m package.bin -x other-key.minisig -t 'release 0.2.0' </dev/null >/dev/null
rm -f a.key b.key
