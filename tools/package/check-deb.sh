#!/usr/bin/env bash
# Checks a Debian package of the program as the distribution's tools see it:
#   check-deb.sh PACKAGE.deb
# lintian must report no error and no warning except the accepted ones below, each of which
# README.md lists with its reason; the desktop entry must pass desktop-file-validate and the
# AppStream metadata appstreamcli validate. Exits non-zero on the first failure.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 PACKAGE.deb" >&2; exit 2; }
package="$1"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Warnings accepted for this package; README.md says why for each.
accepted=(
)

for tool in lintian desktop-file-validate appstreamcli dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "check-deb: $tool is not installed (tools/install-deps.sh installs it)" >&2; exit 1; }
done
for tag in ${accepted[@]+"${accepted[@]}"}; do
  grep -q -- "\`$tag\`" "$root/README.md" || { echo "check-deb: the accepted lintian warning $tag is not explained in README.md" >&2; exit 1; }
done

suppress=()
if [ ${#accepted[@]} -gt 0 ]; then
  suppress=(--suppress-tags "$(IFS=,; echo "${accepted[*]}")")
fi
echo "== lintian"
lintian --fail-on error,warning --display-level '>=warning' ${suppress[@]+"${suppress[@]}"} "$package"

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-check-deb-XXXXXX")"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$package" "$work"
echo "== desktop-file-validate"
desktop-file-validate "$work"/usr/share/applications/*.desktop
echo "== appstreamcli validate"
appstreamcli validate --no-net --explain "$work"/usr/share/metainfo/*.metainfo.xml
echo "check-deb: $package passed"
