#!/usr/bin/env bash
# Builds the Windows program's libraries (tools/windows/build-deps.sh, cached), configures
# build/windows with the MinGW toolchain, builds it and runs its tests under wine through
# CTest. Arguments are passed to CTest (for example -R url). Installs nothing but the
# libraries: tools/install-deps.sh installs the Debian packages.
#   --build-only  libraries, configuration and build (with a new wine prefix), no tests
#   --no-build    only the tests, of what an earlier --build-only built
# (.ci/run builds beside the Linux tests, then tests once they are done.)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
build_step=1 test_step=1
case "${1:-}" in
  --build-only) test_step=0; shift ;;
  --no-build) build_step=0; shift ;;
esac

build="${ORVANE_WINDOWS_BUILD_DIR:-build/windows}"
deps="${ORVANE_MINGW_DEPS:-/var/cache/orvane-terminal/mingw-deps}"
source tools/build-env.sh

seconds() { date +%s; }
# One wine prefix per build, made afresh (build steps that run a tool under wine make it),
# and one wine server kept up for the tests so that each test program starts in a fraction
# of a second.
mkdir -p "$build"
WINEPREFIX="$(cd "$build" && pwd)/wine-prefix"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ "$build_step" = 1 ]; then
  t0=$(seconds)
  tools/windows/build-deps.sh "$deps"
  t1=$(seconds)
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x86_64-mingw.cmake" \
    -DORVANE_MINGW_DEPS="$deps" -DORVANE_WARNINGS_AS_ERRORS=ON \
    -DORVANE_DEVELOPMENT=ON "${build_options[@]}"
  rm -rf "$WINEPREFIX"
  cmake --build "$build" -j"${ORVANE_JOBS:-2}"
  t2=$(seconds)
  echo "windows: libraries $((t1 - t0)) s, configure and build $((t2 - t1)) s"
fi
[ "$test_step" = 1 ] || exit 0

t2=$(seconds)
status=0
tools/windows/wine-run.sh cmd /c exit 0 >/dev/null 2>&1 || true
wineserver -p 600 || true
summary="$build/ctest-summary.txt"
ctest --test-dir "$build" --output-on-failure -j"${ORVANE_JOBS:-2}" "$@" | tee "$summary" || status=1
wineserver -k || true
echo "windows: tests $(($(seconds) - t2)) s"
tools/test-summary.awk "$summary" | sed 's/^tests:/windows:/'
exit "$status"
