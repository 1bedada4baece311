#!/usr/bin/env bash
# Makes the TEST-ONLY update-signing key pair of a test or demo build and prints the base64
# text of its public-key file, the form ORVANE_UPDATER_PUBKEY takes:
#   DIR/test-updates.key   minisign secret key, without a password
#   DIR/test-updates.pub   minisign public key
# Usage: make-test-key.sh DIR. An existing pair is kept, so a build folder keeps the key its
# program was configured with. The pair lives only in build folders: it is made on the
# machine that runs the tests, is never committed, and no release build trusts it (release
# builds keep the maker's key, which has no secret part in this repository).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir="$1"
mkdir -p "$dir"
chmod 700 "$dir"
if [ ! -s "$dir/test-updates.key" ] || [ ! -s "$dir/test-updates.pub" ]; then
  umask 077
  minisign -G -W -f -p "$dir/test-updates.pub" -s "$dir/test-updates.key" >/dev/null
  chmod 644 "$dir/test-updates.pub"
fi
base64 -w0 "$dir/test-updates.pub"
echo
