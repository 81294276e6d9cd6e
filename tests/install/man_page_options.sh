#!/usr/bin/env bash
# man_page_options.sh <man page> <program> [<args>...] [-- <program> <args>...]...
# Fails when an option that a program's help lists is missing from its manual page. Each
# program invocation (separated by --) is one help text; its exit status does not matter, since
# some programs print their usage on an unknown option.
set -uo pipefail
page=$1
shift
# The page's own text, with roff's escaped hyphens and font changes undone.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")
help=""
run=()
flush() {
  if ((${#run[@]})); then
    help+=$("${run[@]}" 2>&1)$'\n'
  fi
  run=()
}
for arg in "$@"; do
  if [ "$arg" = "--" ]; then flush; else run+=("$arg"); fi
done
flush
mapfile -t options < <(grep -oE -- '(^|[^a-zA-Z0-9-])--[a-z0-9][a-z0-9-]*' <<<"$help" |
  sed 's/^[^-]*//' | sort -u)
if ((${#options[@]} == 0)); then
  echo "no options found in the help text:" >&2
  echo "$help" >&2
  exit 1
fi
missing=0
for option in "${options[@]}"; do
  if ! grep -qE -- "(^|[^a-zA-Z0-9-])${option}([^a-zA-Z0-9-]|$)" <<<"$text"; then
    echo "$(basename "$page"): $option is in the help but not in the manual page" >&2
    missing=1
  fi
done
exit $missing
