#!/usr/bin/env bash
# Makes the certificates that local HTTPS test and demo servers use:
#   ca.pem / ca.key              a development certificate authority
#   server.pem / server.key      a server certificate for 127.0.0.1, localhost and ::1,
#                                signed by that authority
#   untrusted.pem / untrusted.key  a self-signed certificate for the same names that the
#                                authority did not sign, for tests that must fail to connect
# Usage: make-dev-certs.sh DIR. Running it again keeps certificates that are still valid for
# a day and regenerates the whole set otherwise. The keys are for local use only and must
# never be committed.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir="$1"
mkdir -p "$dir"
chmod 700 "$dir"

files=(ca.pem ca.key server.pem server.key untrusted.pem untrusted.key)
complete=1
for f in "${files[@]}"; do
  [ -s "$dir/$f" ] || complete=0
done
if [ "$complete" = 1 ] &&
  openssl verify -CAfile "$dir/ca.pem" "$dir/server.pem" >/dev/null 2>&1 &&
  openssl x509 -checkend 86400 -noout -in "$dir/server.pem" >/dev/null 2>&1 &&
  openssl x509 -checkend 86400 -noout -in "$dir/untrusted.pem" >/dev/null 2>&1; then
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
umask 077
names="subjectAltName=IP:127.0.0.1,DNS:localhost,IP:::1"

openssl req -x509 -newkey rsa:2048 -nodes -days 825 -sha256 \
  -subj "/CN=Orvane Development CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null

openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
  "extendedKeyUsage=serverAuth" "$names" >"$work/server.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -days 825 -sha256 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null

openssl req -x509 -newkey rsa:2048 -nodes -days 825 -sha256 -subj "/CN=127.0.0.1" \
  -addext "$names" -addext "extendedKeyUsage=serverAuth" \
  -keyout "$work/untrusted.key" -out "$work/untrusted.pem" 2>/dev/null

openssl verify -CAfile "$work/ca.pem" "$work/server.pem" >/dev/null
for f in "${files[@]}"; do
  mv -f "$work/$f" "$dir/$f"
done
chmod 600 "$dir"/*.key
chmod 644 "$dir"/*.pem
echo "make-dev-certs: certificates written to $dir"
