#!/usr/bin/env bash
# Restores the web view SDK (NuGet package Microsoft.Web.WebView2, one pinned version) with
# the machine's dotnet client into <dest>, as NuGet lays out a packages folder:
#   <dest>/microsoft.web.webview2/<version>/build/native/...
# The Windows build calls it at configure time into its build tree; nothing of the package is
# committed. A second run with the package in place does nothing.
#   restore-webview2.sh <dest> [version]
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <dest> [version]" >&2
  exit 2
fi
dest="$1"
version="${2:-1.0.2903.40}"
package_dir="$dest/microsoft.web.webview2/$version"
# The marker is written last, so a restore that was cut short is done again.
if [ -f "$package_dir/.orvane-restored" ]; then
  exit 0
fi
source "$(dirname "${BASH_SOURCE[0]}")/nuget-restore.sh"

mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"
nuget_restore restore-webview2 Microsoft.Web.WebView2 "$version" "$dest"

for f in build/native/include/WebView2.h build/native/x64/WebView2Loader.dll build/native/x64/WebView2Loader.dll.lib; do
  if [ ! -f "$package_dir/$f" ]; then
    echo "restore-webview2: $package_dir/$f is missing after the restore" >&2
    exit 1
  fi
done
touch "$package_dir/.orvane-restored"
