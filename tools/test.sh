#!/usr/bin/env bash
# Sets up and runs every test: installs the Debian packages, configures a development
# build in build/test (end-to-end builds are configured by the tests themselves),
# builds it and runs CTest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

tools/install-deps.sh
build="${ORVANE_TEST_BUILD_DIR:-build/test}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_DEVELOPMENT=ON \
  -DORVANE_WARNINGS_AS_ERRORS=ON
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
