#!/usr/bin/env bash
# Restores the Windows SDK's C++ headers (NuGet package Microsoft.Windows.SDK.CPP, one pinned
# version) with the machine's dotnet client and keeps only the Windows Runtime headers that
# the toast interfaces are compared with (platform/windows-toast), in <dest>. The package is
# large (about 160 MB to download, 842 MB unpacked), so it is unpacked into a temporary
# folder and dropped; dotnet's own download cache keeps the package for the next restore. A
# second run with the headers in place does nothing; nothing of it is committed.
#   restore-windows-sdk-headers.sh <dest> [version]
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 <dest> [version]" >&2
  exit 2
fi
dest="$1"
version="${2:-10.0.26100.9169}"
headers=(windows.ui.notifications.h windows.data.xml.dom.h)
# The marker is written last, so a restore that was cut short is done again.
if [ -f "$dest/$version/.orvane-restored" ]; then
  exit 0
fi
source "$(dirname "${BASH_SOURCE[0]}")/nuget-restore.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
nuget_restore restore-windows-sdk-headers Microsoft.Windows.SDK.CPP "$version" "$work/packages"

# The package's folder of headers is named after the SDK's version, without the package's
# own last number.
winrt=("$work"/packages/microsoft.windows.sdk.cpp/"$version"/c/Include/*/winrt)
if [ ${#winrt[@]} -ne 1 ] || [ ! -d "${winrt[0]}" ]; then
  echo "restore-windows-sdk-headers: no single winrt header folder in the package" >&2
  exit 1
fi
mkdir -p "$dest/$version"
for h in "${headers[@]}"; do
  if [ ! -f "${winrt[0]}/$h" ]; then
    echo "restore-windows-sdk-headers: $h is missing from the package" >&2
    exit 1
  fi
  cp "${winrt[0]}/$h" "$dest/$version/$h"
done
touch "$dest/$version/.orvane-restored"
