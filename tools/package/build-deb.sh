#!/usr/bin/env bash
# Builds the release Debian package from a clean checkout, as root on Debian 12:
#   tools/package/build-deb.sh [CMAKE_ARGUMENTS...]
# Installs the build's packages, configures a release build of the program alone in
# build/deb (ORVANE_DEB_BUILD_DIR), builds it and packs it with make-deb.sh. The package
# lands in build/deb/package/. Arguments go to CMake, for example
# -DORVANE_UPDATER_PUBKEY=... with the maker's release key.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"

tools/install-deps.sh
build="${ORVANE_DEB_BUILD_DIR:-build/deb}"
# Debian's hardening flags, as a package built by the distribution's tools gets them (stack
# protector, fortified functions, read-only relocations bound at start): the package installs
# a helper that runs as root. Debug information is left out; the package is stripped.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" | sed 's/\(^\| \)-g\( \|$\)/ /'; }
link_flags="$(flags LDFLAGS)"
# The prefix is compiled into the program where it looks for its own files.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DORVANE_BUILD_TESTS=OFF \
  "-DCMAKE_C_FLAGS=$(flags CPPFLAGS) $(flags CFLAGS)" "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$link_flags" "-DCMAKE_SHARED_LINKER_FLAGS=$link_flags" \
  "-DCMAKE_MODULE_LINKER_FLAGS=$link_flags" "$@"
cmake --build "$build" --target orvane-terminal orvane-terminal-update-helper
rm -rf "$build/package"
tools/package/make-deb.sh "$build" "$build/package"
