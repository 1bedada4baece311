#!/usr/bin/env bash
# Makes the Debian package of a configured and built tree:
#   make-deb.sh BUILD_DIR OUT_DIR [--version V] [--replace PATH=FILE]...
# The files are the build's install rules (cmake --install, stripped) under /usr. The
# packaged program's package-format marker is rewritten to end in DEB, so only the packaged
# copy updates itself as a Debian install. The control fields come from the build
# (packaging/linux/control.in, with the project version); the architecture, the installed
# size and the shared-library dependencies (dpkg-shlibdeps) are computed here. Prints the
# path of the package it made.
#
# --version and --replace exist for the end-to-end test, which makes a second release from
# the same build: --version V sets the package and changelog version, and each
# --replace puts FILE in place of the installed file PATH (relative to /usr) before
# anything is computed.
set -euo pipefail

usage() {
  echo "usage: $0 BUILD_DIR OUT_DIR [--version V] [--replace PATH=FILE]..." >&2
  exit 2
}
[ $# -ge 2 ] || usage
build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
shift 2
version=""
replacements=()
while [ $# -gt 0 ]; do
  case "$1" in
    --version) [ $# -ge 2 ] || usage; version="$2"; shift 2 ;;
    --replace) [ $# -ge 2 ] || usage; replacements+=("$2"); shift 2 ;;
    *) usage ;;
  esac
done

template="$build/packaging/deb/control.in"
if [ ! -f "$template" ]; then
  echo "make-deb: $template is missing: configure and build $build with the program first" >&2
  exit 1
fi
name="$(sed -n 's/^Package: //p' "$template")"
if [ -z "$version" ]; then
  version="$(sed -n 's/^Version: //p' "$template")"
fi
# Debian's version rules are wider than this, but a version that the project's own
# versions never take is more likely a mistake than a choice.
if ! [[ "$version" =~ ^[0-9]+(\.[0-9]+)*([~+][0-9A-Za-z.~+]+)?$ ]]; then
  echo "make-deb: '$version' is not a package version" >&2
  exit 1
fi
arch="$(dpkg --print-architecture)"
prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")"
if [ "$prefix" != /usr ]; then
  echo "make-deb: warning: $build was configured with CMAKE_INSTALL_PREFIX=$prefix, but the package" \
       "installs under /usr; paths compiled into the program may not match" >&2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-deb-XXXXXX")"
trap 'rm -rf "$work"' EXIT
stage="$work/root"
DESTDIR="$stage" cmake --install "$build" --prefix /usr --strip >/dev/null

for pair in ${replacements[@]+"${replacements[@]}"}; do
  target="$stage/usr/${pair%%=*}"
  source="${pair#*=}"
  if [ ! -e "$target" ]; then
    echo "make-deb: --replace names $target, which the install rules do not install" >&2
    exit 1
  fi
  cp "$source" "$target"
done

program="$stage/usr/bin/$name"
helper="$stage/usr/lib/$name/$name-update-helper"
if [ ! -f "$helper" ]; then
  echo "make-deb: the install rules did not install the update helper $helper" >&2
  exit 1
fi
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$program" "$helper"

# Exactly one marker, 27 characters, rewritten in place: the program reads its installer
# kind from it.
python3 - "$program" <<'PY'
import re, sys
path = sys.argv[1]
data = open(path, "rb").read()
found = re.findall(rb"__ORVANE_PACKAGE_FORMAT_(?:NSS|MSI|DEB|RPM|APP)", data)
if len(found) != 1:
    sys.exit(f"make-deb: expected one package-format marker in {path}, found {len(found)}")
data = re.sub(rb"__ORVANE_PACKAGE_FORMAT_(?:NSS|MSI|DEB|RPM|APP)", b"__ORVANE_PACKAGE_FORMAT_DEB", data)
open(path, "wb").write(data)
PY

# What dh_compress and dh_installchangelogs would do: compressed manual pages and a
# changelog of this (native) version.
doc="$stage/usr/share/doc/$name"
mkdir -p "$doc"
release_date="$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$stage/usr/share/metainfo/"*.metainfo.xml | head -n1)"
{
  echo "$name ($version) stable; urgency=medium"
  echo
  echo "  * Release $version."
  echo
  echo " -- $(sed -n 's/^Maintainer: //p' "$template")  $(LC_ALL=C date -u -R -d "${release_date:-now}")"
} > "$doc/changelog"
gzip -9n "$doc/changelog"
find "$stage/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +

find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/"* "$helper"

# dpkg-shlibdeps reads debian/control of the folder it runs in.
mkdir -p "$work/shlibs/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" > "$work/shlibs/debian/control"
depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$program" -e"$helper" 2>"$work/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')" || {
  cat "$work/shlibdeps.log" >&2
  exit 1
}
if [ -z "$depends" ]; then
  echo "make-deb: dpkg-shlibdeps found no dependencies for $program and $helper" >&2
  cat "$work/shlibdeps.log" >&2
  exit 1
fi

mkdir -p "$stage/DEBIAN"
(cd "$stage" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
{
  sed -n "/^Package: /p" "$template"
  echo "Version: $version"
  echo "Architecture: $arch"
  sed -n "/^Maintainer: /p" "$template"
  echo "Installed-Size: $size"
  echo "Depends: $depends"
  # Updates ask for administrator rights through pkexec.
  sed -n "/^Recommends: /p" "$template"
  sed -n '/^Section: /,$p' "$template"
} > "$stage/DEBIAN/control"
chmod 0644 "$stage/DEBIAN/"*

package="$out/${name}_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$package" >/dev/null
echo "$package"
