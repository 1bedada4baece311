#!/usr/bin/env bash
# Builds a development configuration of the program and runs it against a local HTTPS
# stand-in for the terminal web application (tools/demo/server.py), which is also the demo
# build's update server: the build's updater asks it for releases and trusts only a demo
# signing key made in build/demo/updater-demo-key on first run. Installing an update only
# writes what would have been started to build/demo/opener.log, and the program then ends.
#
# With a display the program opens on it; close its window to end the demo. Without one
# it runs on a private X server, waits for the page to load, saves a screenshot to
# build/demo/screenshot.png and stops everything.
#
# Environment: ORVANE_JOBS (build jobs, default: number of cores), ORVANE_DEMO_PORT
# (default 8443; the build is configured for it), ORVANE_ONLY (passed to CMake to build a
# subset of folders).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

port="${ORVANE_DEMO_PORT:-8443}"
build="$root/build/demo"
certs="$build/certs"
jobs="${ORVANE_JOBS:-$(nproc)}"

tools/install-deps.sh
tools/devcert/make-dev-certs.sh "$certs"
update_key="$build/updater-demo-key"
pubkey="$(tests/e2e-updater/make-test-key.sh "$update_key")"

configure=(-DORVANE_TERMINAL_URL="https://127.0.0.1:$port/" -DORVANE_DEV_CA_FILE="$certs/ca.pem"
  -DORVANE_UPDATER_ENDPOINTS="https://127.0.0.1:$port/latest.json" -DORVANE_UPDATER_PUBKEY="$pubkey"
  -DORVANE_DEVELOPMENT=ON -DORVANE_BUILD_TESTS=OFF
  # The demo shows the setup-program road of an update, which the development build records
  # instead of starting; a Linux build otherwise updates through the Debian package.
  -DORVANE_PACKAGE_FORMAT=NSS)
# A subset chosen by an earlier run stays in the cache unless it is cleared here.
if [ -n "${ORVANE_ONLY:-}" ]; then configure+=(-DORVANE_ONLY="$ORVANE_ONLY"); else configure+=(-UORVANE_ONLY); fi
cmake -S . -B "$build" -G Ninja "${configure[@]}"

target=orvane-terminal
cmake --build "$build" -j"$jobs" --target "$target"
program="$build/app/$target"
[ -x "$program" ] || { echo "run-demo: $program was not built" >&2; exit 1; }

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

python3 -B tools/demo/server.py --port "$port" --cert "$certs/server.pem" --key "$certs/server.key" \
  --update-key "$update_key" 2>"$build/server.log" &
pids+=($!)
curl_args=(-sf --cacert "$certs/ca.pem" --max-time 2)
for _ in $(seq 100); do
  curl "${curl_args[@]}" -o /dev/null "https://127.0.0.1:$port/" && break
  sleep 0.1
done
echo "run-demo: terminal stand-in at https://127.0.0.1:$port/"
# A development build records the installer it would start here instead of starting it.
export ORVANE_TEST_OPENER_LOG="$build/opener.log"
echo "run-demo: an installed update is recorded in $ORVANE_TEST_OPENER_LOG"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-demo: starting $target; close its window to end the demo"
  "$program"
  exit $?
fi

# No display: a private X server with a window manager, then a screenshot once the page
# has reported that it loaded.
export ORVANE_DEMO_PROGRAM="$program" ORVANE_DEMO_STATUS="https://127.0.0.1:$port/status"
export ORVANE_DEMO_CA="$certs/ca.pem" ORVANE_DEMO_SHOT="$build/screenshot.png"
rm -f "$ORVANE_DEMO_SHOT"
xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- bash -c '
  set -u
  export NO_AT_BRIDGE=1
  openbox --sm-disable >/dev/null 2>&1 & wm=$!
  "$ORVANE_DEMO_PROGRAM" & app=$!
  loaded=""
  for _ in $(seq 300); do
    if curl -sf --cacert "$ORVANE_DEMO_CA" --max-time 2 "$ORVANE_DEMO_STATUS" | grep -q "\"loaded\""; then
      loaded=yes; break
    fi
    kill -0 $app 2>/dev/null || break
    sleep 0.1
  done
  status=1
  if [ -n "$loaded" ]; then
    # The page is dark and an unpainted web view is light: wait until the middle of the
    # screen turns dark so the screenshot shows the page, not an empty window.
    for _ in $(seq 60); do
      import -window root "$ORVANE_DEMO_SHOT" || break
      mean=$(convert "$ORVANE_DEMO_SHOT" -crop 400x200+760+500 -colorspace gray -format "%[fx:mean]" info:)
      if awk -v m="$mean" "BEGIN { exit !(m < 0.3) }"; then status=0; break; fi
      sleep 0.5
    done
    [ $status -eq 0 ] || echo "run-demo: the page did not appear on the screen in time" >&2
    echo "run-demo: page loaded: $(curl -sf --cacert "$ORVANE_DEMO_CA" "$ORVANE_DEMO_STATUS")"
  else
    echo "run-demo: the page did not load within 30 seconds" >&2
  fi
  kill $app 2>/dev/null; wait $app 2>/dev/null
  kill $wm 2>/dev/null; wait $wm 2>/dev/null
  exit $status
'
echo "run-demo: screenshot saved to $ORVANE_DEMO_SHOT"
