#!/usr/bin/env bash
# Builds the signed Windows setup program from a clean checkout, as root on Debian 12:
#   tools/windows/build-installer.sh [CMAKE_ARGUMENTS...]
# Installs the build's packages, builds the MinGW libraries (cached), configures a release
# build of the Windows program alone in build/windows-setup (ORVANE_WINDOWS_SETUP_BUILD_DIR),
# builds it and packs it with make-installer.sh, signing with the certificate the environment
# names (ORVANE_AUTHENTICODE_*, see authenticode-sign.sh). The setup program lands in
# build/windows-setup/setup/. Arguments go to CMake, for example -DORVANE_UPDATER_PUBKEY=...
# with the maker's release key.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

tools/install-deps.sh
build="${ORVANE_WINDOWS_SETUP_BUILD_DIR:-build/windows-setup}"
deps="${ORVANE_MINGW_DEPS:-/var/cache/orvane-terminal/mingw-deps}"
source tools/build-env.sh
tools/windows/build-deps.sh "$deps"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows-x86_64-mingw.cmake" \
  -DORVANE_MINGW_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF "${ccache_launcher[@]}" "$@"
cmake --build "$build" -j"${ORVANE_JOBS:-2}" --target orvane-terminal orvane-shortcut-app-id
rm -rf "$build/setup"
tools/windows/make-installer.sh "$build" "$build/setup"
