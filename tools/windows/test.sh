#!/usr/bin/env bash
# Builds the Windows program's libraries (tools/windows/build-deps.sh, cached), configures
# build/windows with the MinGW toolchain, builds it and runs its tests under wine through
# CTest. Arguments are passed to CTest (for example -R url). Installs nothing but the
# libraries: tools/install-deps.sh installs the Debian packages.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

build="${ORVANE_WINDOWS_BUILD_DIR:-build/windows}"
deps="${ORVANE_MINGW_DEPS:-/var/cache/orvane-terminal/mingw-deps}"
source tools/build-env.sh

seconds() { date +%s; }
t0=$(seconds)
tools/windows/build-deps.sh "$deps"
t1=$(seconds)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x86_64-mingw.cmake" \
  -DORVANE_MINGW_DEPS="$deps" -DORVANE_WARNINGS_AS_ERRORS=ON \
  -DORVANE_DEVELOPMENT=ON "${build_options[@]}"
# One wine prefix per run, made afresh (build steps that run a tool under wine make it), and
# one wine server kept up for the tests so that each test program starts in a fraction of a
# second.
WINEPREFIX="$(cd "$build" && pwd)/wine-prefix"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
cmake --build "$build" -j"${ORVANE_JOBS:-2}"
t2=$(seconds)

status=0
tools/windows/wine-run.sh cmd /c exit 0 >/dev/null 2>&1 || true
wineserver -p 600 || true
summary="$build/ctest-summary.txt"
ctest --test-dir "$build" --output-on-failure -j"${ORVANE_JOBS:-2}" "$@" | tee "$summary" || status=1
wineserver -k || true
t3=$(seconds)
echo "windows: libraries $((t1 - t0)) s, configure and build $((t2 - t1)) s, tests $((t3 - t2)) s"
tools/test-summary.awk "$summary" | sed 's/^tests:/windows:/'
exit "$status"
