#!/usr/bin/env bash
# Makes the signed Windows setup program of a configured and built Windows tree:
#   make-installer.sh BUILD_DIR OUT_DIR [--version V] [--replace NAME=FILE]... [--unsigned]
# writes OUT_DIR/orvane-terminal-<version>-windows-x64-setup.exe and prints its path. The
# files are the program and what the build puts beside it (packaging/windows/setup-files.txt
# of the build). The program and the shortcut helper are stripped; they, the uninstaller and
# the setup program are signed with tools/windows/authenticode-sign.sh (the certificate from
# the environment, see there). --unsigned leaves every signature out, for a look at the installer without a
# certificate; a release is never made so.
#
# --version and --replace exist for the tests, which make a second release from the same
# build: --version V sets the version installed, and each --replace installs FILE in place of
# the program-folder file NAME.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

usage() {
  echo "usage: $0 BUILD_DIR OUT_DIR [--version V] [--replace NAME=FILE]... [--unsigned]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
shift 2
version=""
replacements=()
sign=1
while [ $# -gt 0 ]; do
  case "$1" in
    --version) [ $# -ge 2 ] || usage; version="$2"; shift 2 ;;
    --replace) [ $# -ge 2 ] || usage; replacements+=("$2"); shift 2 ;;
    --unsigned) sign=0; shift ;;
    *) usage ;;
  esac
done

parts="$build/packaging/windows"
helper="$parts/orvane-shortcut-app-id.exe"
for file in "$parts/setup-files.txt" "$parts/setup-version.txt" "$helper" "$build/app/orvane-terminal.exe"; do
  if [ ! -f "$file" ]; then
    echo "make-installer: $file is missing: configure and build $build for Windows first" >&2
    exit 1
  fi
done
[ -n "$version" ] || version="$(cat "$parts/setup-version.txt")"
# The version information takes four numbers: x.y.z.0.
if ! [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "make-installer: '$version' is not a version x.y.z" >&2
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-setup-XXXXXX")"
trap 'rm -rf "$work"' EXIT
stage="$work/stage"
mkdir "$stage"
files_nsh="$work/files.nsh"
echo '!macro ProgramFiles DO' >"$files_nsh"
signed=("$stage/orvane-shortcut-app-id.exe")
cp "$helper" "$stage/"
while IFS= read -r name; do
  [ -n "$name" ] || continue
  cp "$build/app/$name" "$stage/$name"
  echo "  !insertmacro \${DO} \"$name\"" >>"$files_nsh"
done <"$parts/setup-files.txt"
echo '!macroend' >>"$files_nsh"

for pair in ${replacements[@]+"${replacements[@]}"}; do
  name="${pair%%=*}"
  if [ ! -f "$stage/$name" ]; then
    echo "make-installer: --replace names $name, which is not installed" >&2
    exit 1
  fi
  cp "${pair#*=}" "$stage/$name"
done
# Our own executables go without their debug information and are signed; the web view
# loader comes signed by its maker.
signed+=("$stage/orvane-terminal.exe")
x86_64-w64-mingw32-strip --strip-unneeded "${signed[@]}"

setup="$out/orvane-terminal-$version-windows-x64-setup.exe"
rm -f "$setup"
defines=(-DVERSION="$version" -DVERSION_QUAD="$version.0" -DSTAGE="$stage" -DFILES="$files_nsh"
         -DICON="$root/icons/icon.ico" -DOUTFILE="$setup")
if [ "$sign" = 1 ]; then
  "$root/tools/windows/authenticode-sign.sh" "${signed[@]}"
  defines+=(-DSIGN="$root/tools/windows/authenticode-sign.sh")
fi
if ! makensis -V2 -NOCD "${defines[@]}" "$root/packaging/windows/orvane-terminal.nsi" >"$work/makensis.log" 2>&1; then
  cat "$work/makensis.log" >&2
  echo "make-installer: makensis failed" >&2
  exit 1
fi
echo "$setup"
