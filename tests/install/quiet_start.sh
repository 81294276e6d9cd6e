#!/usr/bin/env bash
# quiet_start.sh <vantrel> <vantrel-cli> <vantrel-board-sim> <work dir>: started where
# XDG_RUNTIME_DIR is not set (root in a container, a login over ssh without a session), the
# programs say nothing about the runtime folder.
set -uo pipefail
gui=$1
cli=$2
sim=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
export TMPDIR=$work QT_QPA_PLATFORM=offscreen
unset XDG_RUNTIME_DIR
status=0
check() {
  local said
  said=$("$@" 2>&1 >/dev/null) || {
    echo "failed: $* said: $said" >&2
    status=1
  }
  if grep -E 'XDG_RUNTIME_DIR|QStandardPaths' <<<"$said" >&2; then
    echo "from: $*" >&2
    status=1
  fi
}
check "$gui" --help
check "$cli" va --simulate --port sim:diode --resistor 100 --start 0 --stop 3300 --step 100 \
  --output "$work/diode.csv" --plot "$work/diode.png"
check "$sim" --help
exit $status
