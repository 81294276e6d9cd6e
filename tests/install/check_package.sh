#!/usr/bin/env bash
# check_package.sh <build dir> <output dir> <source dir>: builds the Debian package with CPack
# and checks its name, that Depends (from dpkg-shlibdeps) names the runtime libraries the
# programs link, that it holds the programs, desktop files, manual pages, the udev rule and Debian's files, and
# that lintian finds nothing to say about it (scripts/lintian-deb). This package is made from
# the test build, which lacks only the package build's hardening flags (scripts/package checks
# those): lintian's notes on them are left out here.
set -euo pipefail
build=$1
out=$2
top=$3
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
shopt -s nullglob
debs=("$out"/vantrel_*_"$(dpkg --print-architecture)".deb)
if ((${#debs[@]} != 1)); then
  echo "expected one vantrel_<version>_<arch>.deb in $out" >&2
  ls -l "$out" >&2
  exit 1
fi
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
status=0
for lib in libqt6serialport6 libqt6widgets6 libqcustomplot2.1-qt6; do
  if ! grep -qE "(^|, )$lib( |,|$)" <<<"$depends"; then
    echo "Depends lacks $lib" >&2
    status=1
  fi
done
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/vantrel ./usr/bin/vantrel-cli ./usr/bin/vantrel-board-sim \
  ./usr/share/applications/org.vantrel.vantrel.desktop \
  ./usr/share/metainfo/org.vantrel.vantrel.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/org.vantrel.vantrel.svg \
  ./usr/share/man/man1/vantrel.1.gz ./usr/share/man/man1/vantrel-cli.1.gz \
  ./usr/share/man/man1/vantrel-board-sim.1.gz ./usr/share/doc/vantrel/copyright \
  ./usr/share/doc/vantrel/changelog.Debian.gz ./usr/share/lintian/overrides/vantrel \
  ./usr/lib/udev/rules.d/60-vantrel-latency.rules; do
  if ! grep -qxF "$file" <<<"$contents"; then
    echo "the package lacks $file" >&2
    status=1
  fi
done
bash "$top/scripts/lintian-deb" "$deb" hardening-no-bindnow,hardening-no-fortify-functions || status=1
exit $status
