#!/usr/bin/env bash
# Runs inside a private mount namespace (unshare -m) as root:
#   pkexec-namespace.sh RULE USER -- COMMAND...
# Mounts an empty /run/dbus and a polkit rules folder holding only RULE (a JavaScript polkit
# rule file) over the machine's, starts a system bus and polkitd there, then runs COMMAND
# as USER. Only this namespace sees the bus and the rule; both end with it.
set -euo pipefail
rule="$1"
user="$2"
shift 3

mount -t tmpfs -o mode=0755 orvane-dbus /run/dbus
mount -t tmpfs -o mode=0755 orvane-polkit-rules /etc/polkit-1/rules.d
cp "$rule" /etc/polkit-1/rules.d/50-orvane-test.rules
chmod 0644 /etc/polkit-1/rules.d/50-orvane-test.rules

bus="$(dbus-daemon --system --fork --nopidfile --print-pid)"
polkit=""
cleanup() {
  [ -z "$polkit" ] || kill "$polkit" 2>/dev/null || true
  kill "$bus" 2>/dev/null || true
}
trap cleanup EXIT
/usr/lib/polkit-1/polkitd --no-debug >/dev/null 2>&1 &
polkit=$!
for _ in $(seq 200); do
  if dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q 'boolean true'; then
    break
  fi
  sleep 0.05
done

setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups -- "$@"
