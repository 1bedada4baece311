#!/usr/bin/env bash
# Signs Windows executables in place with an Authenticode signature (osslsigncode, SHA-256):
#   authenticode-sign.sh FILE...
# The certificate comes from the environment, never from the source tree:
#   ORVANE_AUTHENTICODE_PKCS12         a PKCS#12 file with the key and its certificate chain, or
#   ORVANE_AUTHENTICODE_CERT and       the certificate chain (PEM or DER, the signer's first)
#   ORVANE_AUTHENTICODE_KEY            and its private key
#   ORVANE_AUTHENTICODE_PASSWORD_FILE  (optional) a file holding the key's password
#   ORVANE_AUTHENTICODE_TIMESTAMP_URL  (optional) an RFC 3161 time-stamp server, so that the
#                                      signature stays valid after the certificate expires
# make-installer.sh runs it on the program and its helper, and makensis on the uninstaller
# and the setup program.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 FILE..." >&2; exit 2; }

credentials=()
if [ -n "${ORVANE_AUTHENTICODE_PKCS12:-}" ]; then
  credentials=(-pkcs12 "$ORVANE_AUTHENTICODE_PKCS12")
elif [ -n "${ORVANE_AUTHENTICODE_CERT:-}" ] && [ -n "${ORVANE_AUTHENTICODE_KEY:-}" ]; then
  credentials=(-certs "$ORVANE_AUTHENTICODE_CERT" -key "$ORVANE_AUTHENTICODE_KEY")
else
  echo "authenticode-sign: no certificate: set ORVANE_AUTHENTICODE_PKCS12, or ORVANE_AUTHENTICODE_CERT and ORVANE_AUTHENTICODE_KEY" >&2
  exit 1
fi
if [ -n "${ORVANE_AUTHENTICODE_PASSWORD_FILE:-}" ]; then
  credentials+=(-readpass "$ORVANE_AUTHENTICODE_PASSWORD_FILE")
fi
timestamp=()
if [ -n "${ORVANE_AUTHENTICODE_TIMESTAMP_URL:-}" ]; then
  timestamp=(-ts "$ORVANE_AUTHENTICODE_TIMESTAMP_URL")
fi

for file in "$@"; do
  signed="$file.signed"
  rm -f "$signed"
  if ! osslsigncode sign "${credentials[@]}" "${timestamp[@]}" -h sha256 -n "Orvane Terminal" \
      -i https://terminal.veltrax.com/ -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    echo "authenticode-sign: signing $file failed" >&2
    exit 1
  fi
  rm -f "$signed.log"
  mv "$signed" "$file"
done
