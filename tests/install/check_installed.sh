#!/usr/bin/env bash
# check_installed.sh <build dir> <staging dir> <version> <release date>: installs the build into
# a staging folder and checks what the desktop reads (the desktop entry, the AppStream metainfo,
# the icon), the manual pages, and that the programs, manual pages, metainfo and changelog all
# give the one version and release date.
set -euo pipefail
build=$1
stage=$2
version=$3
date=$4
rm -rf "$stage"
cmake --install "$build" --prefix "$stage/usr" >/dev/null
share=$stage/usr/share
status=0
fail() {
  echo "$*" >&2
  status=1
}

desktop-file-validate "$share/applications/org.vantrel.vantrel.desktop"
metainfo=$share/metainfo/org.vantrel.vantrel.metainfo.xml
# Pedantic hints do not fail appstreamcli; here any remark does.
report=$(appstreamcli validate --pedantic --strict --no-net --explain "$metainfo" 2>&1) || fail "$report"
if grep -qE '^[EWIP]: ' <<<"$report"; then
  fail "$report"
fi
test -s "$share/icons/hicolor/scalable/apps/org.vantrel.vantrel.svg" || fail "no icon"

release="<release version=\"$version\" date=\"$date\"/>"
grep -qF "$release" "$metainfo" || fail "the metainfo lacks $release"
changelog=$(zcat "$share/doc/vantrel/changelog.Debian.gz" | head -1)
[[ $changelog == "vantrel ($version-"*")"* ]] || fail "changelog.Debian begins: $changelog"
changelog_date=$(zcat "$share/doc/vantrel/changelog.Debian.gz" | sed -n 's/^ -- .*>  //p' | head -1)
[ "$(date -u -d "$changelog_date" +%F)" = "$date" ] || fail "changelog.Debian is dated $changelog_date, not $date"
for program in vantrel vantrel-cli vantrel-board-sim; do
  page=$share/man/man1/$program.1.gz
  test -x "$stage/usr/bin/$program" || fail "no $program"
  heading=$(zcat "$page" | head -1)
  [[ $heading == *"\"$date\" \"Vantrel $version\""* ]] || fail "$program.1 is headed $heading"
  # man's own check: every request understood, every line set without complaint.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$program.1: $warnings"
  said=$(QT_QPA_PLATFORM=offscreen "$stage/usr/bin/$program" --version)
  [ "$said" = "$program $version" ] || fail "$program --version says $said"
done
exit $status
