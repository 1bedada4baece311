#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the demo need.
# Idempotent: packages already present are left as they are. Run as root.
#   --check   installs nothing: lists the missing packages and fails when there are any.
set -euo pipefail
check_only=0
if [ "${1:-}" = --check ]; then check_only=1; fi

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache clang-16 libclang-rt-16-dev
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev nlohmann-json3-dev libfmt-dev
  libsodium-dev libbrotli-dev libzip-dev libicu-dev libpcre2-dev libssl-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth openbox wmctrl x11-utils xdotool imagemagick dbus dbus-x11 strace libglib2.0-bin iproute2
  glib-networking gsettings-desktop-schemas
  minisign openssl brotli zip binutils-mingw-w64-x86-64 ca-certificates curl python3 clang-format
  # the Debian package: making it, checking it, and its updates through pkexec
  dpkg-dev lintian desktop-file-utils appstream pkexec polkitd
  # the page scripts' unit tests run in node
  nodejs
  # the Windows build (tools/windows): cross compiler, the tools that
  # fetch Debian's sources and pack ICU's data, and wine to run the tests
  g++-mingw-w64-x86-64-posix icu-devtools autoconf automake libtool wine wine64
  # the Windows program's checks: what kind of executable it is
  file
  # the Windows setup program: NSIS, and Authenticode signatures made and checked
  nsis osslsigncode
)

# The Windows build restores the web view SDK from NuGet with the .NET SDK's dotnet client,
# which this kind of machine comes with; it is no Debian package.
if ! command -v dotnet >/dev/null; then
  echo "install-deps: the dotnet client (.NET SDK) is missing; the Windows build restores its web view SDK with it" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  [ "$check_only" = 1 ] || echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi
if [ "$check_only" = 1 ]; then
  echo "install-deps: missing packages: ${missing[*]}; run tools/install-deps.sh (as root) first" >&2
  exit 1
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
