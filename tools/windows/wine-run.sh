#!/usr/bin/env bash
# Runs a Windows program under wine in the build tree's own prefix (made on first use), so
# that a run never touches ~/.wine and two build trees never share one. Quiet, and wine is
# told never to offer Mono or Gecko. The prefix is the one named by WINEPREFIX when set, else
# wine-prefix under the nearest folder that holds CMakeCache.txt (the current folder up).
#   wine-run.sh program.exe [arguments...]
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  dir="$PWD"
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir="$(dirname "$dir")"; done
  if [ "$dir" = / ]; then
    echo "wine-run: not inside a build tree and WINEPREFIX is not set" >&2
    exit 2
  fi
  WINEPREFIX="$dir/wine-prefix"
fi
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
# Several build steps or tests may start at once: one makes the prefix, the others wait.
mkdir -p "$WINEPREFIX"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.made" ]; then
    wineboot -i >/dev/null 2>&1 || { echo "wine-run: wineboot failed for $WINEPREFIX" >&2; exit 1; }
    touch "$WINEPREFIX/.made"
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
