#!/usr/bin/env bash
# Builds the third-party libraries of the Windows build with Debian's MinGW-w64 compilers and
# installs them, static only, into one prefix (the program must import nothing but system
# DLLs and the web view loader it ships):
#   tools/windows/build-deps.sh [prefix]
# The prefix is, in this order, the argument, ORVANE_MINGW_DEPS, or
# /var/cache/orvane-terminal/mingw-deps; cmake/windows-x86_64-mingw.cmake looks there.
#
# Each library is built from Debian's source package of the very version the Linux build
# uses (the version of its -dev package on this machine), so both systems run the same code.
# A library whose stamp (name, version and recipe revision) is in the prefix is not built
# again: a second run costs nothing. GoogleTest is built from the sources Debian's googletest
# package installs; nlohmann-json is header only and its Linux headers are used as they are.
#
# HTTP is libcurl over Schannel: the updater's one client code path on both systems, with
# Windows' own TLS and certificate store (no OpenSSL). IDNA and the identifier properties
# of URL Pattern come from ICU's common library with a data package that holds only the
# UTS #46 mapping, so URLs parse as on Linux; the data is packed with Debian's icu-devtools.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
prefix="${1:-${ORVANE_MINGW_DEPS:-/var/cache/orvane-terminal/mingw-deps}}"
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
work="${ORVANE_MINGW_DEPS_WORK:-${prefix}.work}"
host=x86_64-w64-mingw32
jobs="${ORVANE_JOBS:-2}"
toolchain="$root/cmake/windows-x86_64-mingw.cmake"
stamps="$prefix/stamps"
mkdir -p "$stamps" "$prefix/lib/pkgconfig" "$prefix/include"

launcher=()
if command -v ccache >/dev/null; then launcher=(ccache); fi
export CC="${launcher[*]} $host-gcc-posix" CXX="${launcher[*]} $host-g++-posix"
export AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=

# The Debian source version behind a binary package installed on this machine.
source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || {
    echo "build-deps: $1 is not installed; run tools/install-deps.sh first" >&2
    exit 1
  }
}

# Adds deb-src entries for the archives this machine installs from (once; rewritten only
# when they differ), so that apt-get source finds the same versions.
deb_src_ready=0
ensure_deb_src() {
  [ "$deb_src_ready" = 1 ] && return
  local list=/etc/apt/sources.list.d/orvane-deb-src.sources
  local wanted
  wanted="$(sed -n 's/^Types: deb$/Types: deb-src/; p' /etc/apt/sources.list.d/debian.sources)"
  if [ ! -f "$list" ] || [ "$(cat "$list")" != "$wanted" ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo=sudo
    printf '%s\n' "$wanted" | $sudo tee "$list" >/dev/null
    $sudo apt-get update -qq
  fi
  deb_src_ready=1
}

# fetch <source package> <version>: unpacks the Debian source (its patches applied) into a
# fresh folder of the work tree and prints that folder.
fetch() {
  ensure_deb_src
  local dir="$work/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  if ! (cd "$dir" && apt-get source -qq "$1=$2" >/dev/null 2>"$dir/apt-get-source.log"); then
    # A security update's source may be missing from the archive this machine reaches: then
    # the release's own version (the suite's first line) is built, and said so.
    local suite
    suite="$(sed -n 's/^Suites:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources | head -n1)"
    echo "build-deps: the source of $1 $2 is not to be had; building $1 from $suite" >&2
    rm -rf "$dir"/*
    (cd "$dir" && apt-get source -qq "$1/$suite" >/dev/null 2>>"$dir/apt-get-source.log") || {
      cat "$dir/apt-get-source.log" >&2
      exit 1
    }
  fi
  # What was built, for the stamp: the .dsc names the source version.
  find "$dir" -maxdepth 1 -name '*.dsc' -printf '%f\n' | sed 's/\.dsc$//' >"$work/$1.built-from"
  find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1
}

cmake_build() {  # cmake_build <source> <build> [cmake options...]
  local src="$1" bld="$2"
  shift 2
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORVANE_MINGW_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_C_COMPILER_LAUNCHER="${launcher[*]}" -DCMAKE_CXX_COMPILER_LAUNCHER="${launcher[*]}" \
    -DCMAKE_POLICY_DEFAULT_CMP0063=NEW "$@" >"$bld.configure.log" 2>&1 || {
    tail -n 40 "$bld.configure.log" >&2
    exit 1
  }
  cmake --build "$bld" -j"$jobs" >"$bld.build.log" 2>&1 || { tail -n 40 "$bld.build.log" >&2; exit 1; }
  cmake --install "$bld" >"$bld.install.log" 2>&1 || { tail -n 40 "$bld.install.log" >&2; exit 1; }
}

# autotools_build <source> [configure options...]; MAKE_TARGETS and INSTALL_TARGETS narrow
# what is built and installed (default: all, install).
autotools_build() {
  local src="$1"
  shift
  (
    cd "$src"
    # Some Debian sources carry no generated configure script.
    if [ ! -x configure ]; then autoreconf -fi >autoreconf.log 2>&1 || { tail -n 40 autoreconf.log >&2; exit 1; }; fi
    ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static "$@" >configure.log 2>&1 ||
      { tail -n 40 configure.log >&2; exit 1; }
    # shellcheck disable=SC2086
    make -j"$jobs" ${MAKE_TARGETS:-all} >make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }
    # shellcheck disable=SC2086
    make ${INSTALL_TARGETS:-install} >install.log 2>&1 || { tail -n 40 install.log >&2; exit 1; }
  )
}

# A static library's users need what its .pc file keeps private, and on Windows the define
# that turns off dllimport: pkg_check_modules reads only Libs and Cflags.
pc_static() {  # pc_static <file.pc> [define...]
  local pc="$prefix/lib/pkgconfig/$1"
  shift
  local private
  private="$(sed -n 's/^Libs.private:[[:space:]]*//p' "$pc")"
  sed -i -e '/^Libs.private:/d' -e "s|^Libs:\\(.*\\)$|Libs:\\1 $private|" "$pc"
  for define in "$@"; do
    grep -q -- "$define" "$pc" || sed -i "s|^Cflags:\\(.*\\)$|Cflags:\\1 $define|" "$pc"
  done
}

# step <name> <version> <revision> <function>: runs the function unless its stamp is there.
# The revision changes with the recipe, so a changed recipe builds again.
built=0
step() {
  local name="$1" version="$2" revision="$3" fn="$4"
  local stamp="$stamps/$name-$version-r$revision"
  if [ -f "$stamp" ]; then
    echo "build-deps: $name $version (cached)"
    return
  fi
  rm -f "$stamps/$name"-*
  local start=$SECONDS
  "$fn" "$version"
  cat "$work/"*.built-from >"$stamp" 2>/dev/null || echo "${name}_$version" >"$stamp"
  rm -f "$work/"*.built-from
  built=$((built + 1))
  echo "build-deps: $name $version built in $((SECONDS - start)) s"
  rm -rf "${work:?}/$name"*
}

build_nlohmann_json() {
  rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/include/nlohmann "$prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  cp /usr/share/pkgconfig/nlohmann_json.pc "$prefix/lib/pkgconfig/" 2>/dev/null || true
}

build_googletest() {
  mkdir -p "$work/googletest"
  cmake_build /usr/src/googletest "$work/googletest/build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_fmt() {
  local src
  src="$(fetch fmtlib "$1")"
  cmake_build "$src" "$src/build" -DFMT_TEST=OFF -DFMT_DOC=OFF -DFMT_INSTALL=ON
}

build_libsodium() {
  local src
  src="$(fetch libsodium "$1")"
  # No stack protector: with it every user must link libssp as well.
  autotools_build "$src" --disable-ssp --disable-dependency-tracking
  pc_static libsodium.pc -DSODIUM_STATIC
}

build_pcre2() {
  local src
  src="$(fetch pcre2 "$1")"
  # The library only: its test programs do not link statically for Windows.
  MAKE_TARGETS="libpcre2-8.la libpcre2-posix.la" \
    INSTALL_TARGETS="install-libLTLIBRARIES install-nodist_includeHEADERS install-includeHEADERS install-pkgconfigDATA" \
    autotools_build "$src" --enable-jit --disable-pcre2grep-libz --disable-pcre2grep-libbz2 \
    --disable-pcre2test-libreadline --disable-dependency-tracking
  pc_static libpcre2-8.pc -DPCRE2_STATIC
}

build_brotli() {
  local src
  src="$(fetch brotli "$1")"
  cmake_build "$src" "$src/build" -DBROTLI_DISABLE_TESTS=ON
  # This brotli builds shared and static libraries side by side; only the static ones stay,
  # under the names the .pc files give.
  local lib
  for lib in brotlicommon brotlidec brotlienc; do
    rm -f "$prefix/lib/lib$lib.dll.a" "$prefix/bin/lib$lib.dll"
    mv "$prefix/lib/lib$lib-static.a" "$prefix/lib/lib$lib.a"
  done
  sed -i 's/^Requires.private:/Requires:/' "$prefix/lib/pkgconfig/libbrotlidec.pc" "$prefix/lib/pkgconfig/libbrotlienc.pc"
}

build_curl() {
  local src
  src="$(fetch curl "$1")"
  cmake_build "$src" "$src/build" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DENABLE_UNICODE=ON -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  # Its .pc file lists the compiler's own libraries too, winpthread's import library among
  # them, which would clash with the static one; users need only the system libraries.
  sed -i 's|^Libs:.*$|Libs: -L${libdir} -lcurl -lws2_32 -lcrypt32 -lbcrypt -ladvapi32 -lwinmm|; /^Libs.private:/d' \
    "$prefix/lib/pkgconfig/libcurl.pc"
  pc_static libcurl.pc -DCURL_STATICLIB
}

build_icu() {
  local src
  src="$(fetch icu "$1")"
  local major
  major="$(sed -n 's/^#define U_ICU_VERSION_MAJOR_NUM \([0-9]*\).*/\1/p' "$src/source/common/unicode/uvernum.h")"
  # Of the common library only the files the URL code links: UTS #46 (uidna) and character
  # properties, with what they call (nothing of i18n). A third of the library's files; the
  # rest cost minutes to compile on a new machine and would never be linked. Should a new
  # ICU call fail to link, list the members a link takes (-Wl,-Map=FILE names each
  # "libicuuc.a(NAME.cpp.obj)") with every file of the library built, and add them here.
  local members="appendable bmpset bytesinkutil bytestream bytestrie charstr cmemory cstring edits
    emojiprops loadednormalizer2impl localebuilder locid loclikely locmap normalizer2
    normalizer2impl patternprops propname punycode putil resource stringpiece uarrsort ubidi_props
    ucase uchar ucharstrie ucharstrieiterator ucln_cmn ucmndata ucol_swp ucptrie udata udatamem
    udataswp uenum uhash uinvchar uloc uloc_keytype uloc_tag umapfile umath umutablecptrie umutex
    unifilt unifunct uniset unisetspan unistr unistr_case uobject uprops uresbund uresdata
    uscript_props ustrcase ustrenum ustring ustrtrns utf_impl util utrace utrie2 utrie_swap uts46
    uvector uvectr32 wintz"
  local sources="" member
  for member in $members; do sources="$sources source/common/$member.cpp"; done
  cat >"$src/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(icu_common C CXX)
set(CMAKE_CXX_STANDARD 17)
add_library(icuuc STATIC $sources)
target_include_directories(icuuc PRIVATE source/common)
target_compile_definitions(icuuc PRIVATE U_COMMON_IMPLEMENTATION U_STATIC_IMPLEMENTATION U_ATTRIBUTE_DEPRECATED=)
add_library(icudata STATIC icudt${major}l_dat.c)
target_include_directories(icudata PRIVATE source/common)
install(TARGETS icuuc icudata ARCHIVE DESTINATION lib)
install(DIRECTORY source/common/unicode DESTINATION include)
EOF
  # The data package: only the UTS #46 normalization data (every other item the URL code
  # reads is compiled in), as the symbol the common library looks its data up under.
  mkdir -p "$src/data"
  icupkg -tl new "$src/data/icudt${major}l.dat"
  echo uts46.nrm >"$src/data/items.txt"
  icupkg -tl -a "$src/data/items.txt" -s "$src/source/data/in" "$src/data/icudt${major}l.dat"
  genccode -d "$src" "$src/data/icudt${major}l.dat" >/dev/null
  # genccode names the symbol after the file; the library looks for icudt<major>_dat.
  sed -i "s/\bicudt${major}l_dat\b/icudt${major}_dat/" "$src/icudt${major}l_dat.c"
  cmake_build "$src" "$src/build"
  cat >"$prefix/lib/pkgconfig/icu-uc.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: icu-uc
Description: ICU common library (UTS #46 data only), static
Version: ${1%%-*}
Cflags: -I\${includedir} -DU_STATIC_IMPLEMENTATION
Libs: -L\${libdir} -licuuc -licudata -ladvapi32
EOF
}

start=$SECONDS
step nlohmann-json "$(source_version nlohmann-json3-dev)" 1 build_nlohmann_json
step googletest "$(source_version googletest)" 1 build_googletest
step fmt "$(source_version libfmt-dev)" 1 build_fmt
step libsodium "$(source_version libsodium-dev)" 1 build_libsodium
step pcre2 "$(source_version libpcre2-dev)" 1 build_pcre2
step brotli "$(source_version libbrotli-dev)" 1 build_brotli
step curl "$(source_version libcurl4-openssl-dev)" 1 build_curl
step icu "$(source_version libicu-dev)" 2 build_icu
rm -rf "$work"
echo "build-deps: $built built, in $prefix ($((SECONDS - start)) s)"
