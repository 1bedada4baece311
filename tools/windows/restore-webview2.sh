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
command -v dotnet >/dev/null || { echo "restore-webview2: the dotnet client is not installed" >&2; exit 1; }

mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A project that only names the package: restoring it fetches the package and nothing else.
cat >"$work/restore.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
PROJECT
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
dotnet restore "$work/restore.csproj" --packages "$dest" --nologo -v quiet >&2

for f in build/native/include/WebView2.h build/native/x64/WebView2Loader.dll build/native/x64/WebView2Loader.dll.lib; do
  if [ ! -f "$package_dir/$f" ]; then
    echo "restore-webview2: $package_dir/$f is missing after the restore" >&2
    exit 1
  fi
done
touch "$package_dir/.orvane-restored"
