#!/usr/bin/env bash
# Runs every test: makes the development certificates, configures a development build in
# build/test whose terminal address is the local HTTPS server of the end-to-end tests (and
# which trusts the development authority), builds it and runs CTest, after the sanitizer and
# fuzzing checks of base/ (tools/check-base.sh). Arguments are passed to CTest (for example
# -L unit or -L e2e). It installs nothing: tools/install-deps.sh does, once (.ci/run calls
# both). The tests that install and remove the Debian package on this machine run only with
# ORVANE_SYSTEM_TESTS=1 (.ci/run sets it); elsewhere they are reported as skipped.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

tools/install-deps.sh --check

# The parsers under base/ also run under the sanitizers and their fuzzers (skip with
# ORVANE_SKIP_BASE_CHECKS=1 when iterating on something else).
t0=$SECONDS
if [ "${ORVANE_SKIP_BASE_CHECKS:-0}" != 1 ]; then
  tools/check-base.sh
fi
t1=$SECONDS

build="${ORVANE_TEST_BUILD_DIR:-build/test}"
# The end-to-end servers listen on this loopback port; separate work trees on one machine
# can each take their own.
port="${ORVANE_TEST_PORT:-18443}"
mkdir -p "$build"
certs="$(cd "$build" && pwd)/certs"
tools/devcert/make-dev-certs.sh "$certs"
# The updater asks the end-to-end tests' server for releases and trusts a test-only key made
# in the build folder (tests/e2e-updater).
updater_pubkey="$(tests/e2e-updater/make-test-key.sh "$build/updater-test-key")"
# The benchmarks are built too (not run), so that a change cannot break them unnoticed.
# Installed under /usr, as the Debian package the tests make from this build installs it.
# The build's own program takes the setup-program road of an update, which a development
# build records instead of starting (tests/e2e-updater); the Debian road is what the package
# made from this build takes (make-deb.sh marks the packaged copy).
source tools/build-env.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DORVANE_DEVELOPMENT=ON "${build_options[@]}" \
  -DORVANE_WARNINGS_AS_ERRORS=ON -DORVANE_BUILD_BENCH=ON \
  -DORVANE_TERMINAL_URL=https://127.0.0.1:$port/ -DORVANE_DEV_CA_FILE="$certs/ca.pem" \
  -DORVANE_UPDATER_ENDPOINTS=https://127.0.0.1:$port/latest.json -DORVANE_UPDATER_PUBKEY="$updater_pubkey" \
  -DORVANE_PACKAGE_FORMAT=NSS
cmake --build "$build" -j"$(nproc)"
t2=$SECONDS
# Unit tests run once. End-to-end tests drive a real web view on a shared, busy machine: one
# that fails is run once more before it counts as failed (the first failure stays in the output).
# The last line sums up both runs and names every test that passed only on its second try.
summary="$build/ctest-summary.txt"
status=0
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -LE e2e "$@" | tee "$summary" || status=1
t3=$SECONDS
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -L e2e --repeat until-pass:2 "$@" | tee -a "$summary" || status=1
echo "linux: base checks $((t1 - t0)) s, configure and build $((t2 - t1)) s, unit tests $((t3 - t2)) s," \
  "end-to-end tests $((SECONDS - t3)) s"
tools/test-summary.awk "$summary"
exit "$status"
