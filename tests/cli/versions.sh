#!/usr/bin/env bash
# Each PROGRAM answers --version with "NAME VERSION" and exit status 0.
#
#   tests/cli/versions.sh VERSION PROGRAM...
set -uo pipefail
version="$1"
shift
status=0
for program in "$@"; do
  name="$(basename "$program")"
  answer="$("$program" --version 2>&1)" || { echo "$name --version failed: $answer" >&2; status=1; continue; }
  [[ "$answer" == "$name $version" ]] || { echo "$name --version answered '$answer'" >&2; status=1; }
done
exit $status
