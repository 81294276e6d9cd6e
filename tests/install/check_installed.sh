#!/usr/bin/env bash
# check_installed.sh <build dir> <staging dir>: installs the build into a staging folder and
# checks what the desktop reads: the desktop entry, the AppStream metainfo and the icon.
set -euo pipefail
build=$1
stage=$2
rm -rf "$stage"
cmake --install "$build" --prefix "$stage/usr" >/dev/null
share=$stage/usr/share
desktop-file-validate "$share/applications/org.vantrel.Vantrel.desktop"
appstreamcli validate --no-net --explain "$share/metainfo/org.vantrel.Vantrel.metainfo.xml"
test -s "$share/icons/hicolor/scalable/apps/org.vantrel.Vantrel.svg"
for program in vantrel vantrel-cli vantrel-board-sim; do
  test -x "$stage/usr/bin/$program"
  test -s "$share/man/man1/$program.1.gz"
done
