#!/usr/bin/env bash
# Checks a built Windows program: a 64-bit GUI-subsystem executable that imports system DLLs
# only, besides the web view loader, which lies beside it with its licence and notices, and that carries
# its resources (icon group 32512 of six images, version information 0.1.4, the manifest).
#   check-program.sh <program.exe> [objdump] [windres]
set -euo pipefail
program="$1"
objdump="${2:-x86_64-w64-mingw32-objdump}"
windres="${3:-x86_64-w64-mingw32-windres}"
fail() { echo "check-program: $*" >&2; exit 1; }

kind="$(file -b "$program")"
case "$kind" in
  "PE32+ executable (GUI) x86-64"*) ;;
  *) fail "$program is not a PE32+ GUI executable for x86-64: $kind" ;;
esac

# DLLs every Windows installation has; anything else would have to ship with the program. The
# two API sets are the Windows Runtime's activation and strings (MinGW's runtimeobject import
# library), which the loader maps to combase.dll from Windows 8 on.
system_dlls=(kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll oleaut32.dll comctl32.dll
  msvcrt.dll bcrypt.dll crypt32.dll ws2_32.dll winhttp.dll secur32.dll shlwapi.dll ntdll.dll
  combase.dll rpcrt4.dll iphlpapi.dll normaliz.dll wldap32.dll dwmapi.dll uxtheme.dll
  api-ms-win-core-winrt-l1-1-0.dll api-ms-win-core-winrt-string-l1-1-0.dll)
mapfile -t imports < <("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
[ ${#imports[@]} -gt 0 ] || fail "no imports read from $program"
loader=0
for dll in "${imports[@]}"; do
  if [ "$dll" = webview2loader.dll ]; then loader=1; continue; fi
  known=0
  for system in "${system_dlls[@]}"; do [ "$dll" = "$system" ] && known=1; done
  [ "$known" = 1 ] || fail "$program imports $dll, which is neither a system DLL nor shipped beside it"
done
dir="$(dirname "$program")"
if [ "$loader" = 1 ]; then
  [ -f "$dir/WebView2Loader.dll" ] || fail "WebView2Loader.dll is not beside $program"
  [ -f "$dir/WebView2Loader-LICENSE.txt" ] || fail "the loader's licence text is not beside $program"
  [ -f "$dir/WebView2Loader-NOTICE.txt" ] || fail "the loader's notices are not beside $program"
fi
resources="$("$windres" -i "$program" -O rc 2>/dev/null)" || fail "no resources could be read from $program"
for expected in '32512 14 /* RT_GROUP_ICON */' 'Has 6 elements' 'FILEVERSION 0, 1, 4, 0' \
  'VALUE "FileVersion", "0.1.4"' 'VALUE "CompanyName", "veltrax"' '1 24 /* RT_MANIFEST */'; do
  grep -qF -- "$expected" <<<"$resources" || fail "$program lacks the resource line: $expected"
done
echo "check-program: $(basename "$program"): $kind; imports ${imports[*]}"
