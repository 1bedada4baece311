#!/usr/bin/env bash
# Runs COMMAND [ARGS...] on a private X server (1920 x 1200, or ORVANE_X_SCREEN such as
# 1366x768x24) with the openbox window manager
# and a private session bus, so window-manager requests behave as on a desktop and nothing
# reaches the user's session. Exits with the command's status.
set -uo pipefail

if [ -z "${ORVANE_WITH_X_INNER:-}" ]; then
  exec env ORVANE_WITH_X_INNER=1 xvfb-run -a -s "-screen 0 ${ORVANE_X_SCREEN:-1920x1200x24}" dbus-run-session -- "$0" "$@"
fi
unset ORVANE_WITH_X_INNER
# No accessibility bus: it only slows start-up down and is not part of what is tested.
export NO_AT_BRIDGE=1

openbox --sm-disable >/dev/null 2>&1 &
wm=$!
cleanup() {
  kill "$wm" 2>/dev/null
  wait "$wm" 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do
  wmctrl -m >/dev/null 2>&1 && break
  sleep 0.05
done

"$@"
