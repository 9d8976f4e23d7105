#!/usr/bin/env bash
# Every option of a program is in its --help, its man page and its bash
# completion alike.
#
#   tests/cli/options_agree.sh PROGRAM MANPAGE COMPLETION
set -euo pipefail
program="$1" manpage="$2" completion="$3"
name="$(basename "$program")"

# Option words: -x or --long-name, one per line, sorted.
options() { grep -oE -- '(^|[^[:alnum:]-])(-[[:alpha:]]|--[[:alpha:]][[:alnum:]-]*)' | sed 's/^[^-]*//' | sort -u; }

# --help: the lines that define options (they start with blanks and a dash).
# Only what stands before the description (two spaces), so that options of
# other programs named in a description do not count.
from_help="$("$program" --help | grep -E '^[[:space:]]+-' | sed -E 's/^[[:space:]]+//; s/  .*//' | options)"
# The man page: the lines right after each .TP of its OPTIONS section.
from_man="$(sed 's/\\-/-/g' "$manpage" | awk '/^\.SH/ { in_options = ($2 == "OPTIONS") } in_options && after_tp { print } { after_tp = ($0 == ".TP") }' | options)"
# The completion: the words it offers after a dash.
from_completion="$(tr '\n' ' ' <"$completion" | grep -oE "compgen -W '[^']*'" | tr "'" ' ' | sed 's/^compgen -W//' | tr ' ' '\n' | options)"

status=0
for source in man completion; do
  other="from_$source"
  if ! diff <(printf '%s\n' "$from_help") <(printf '%s\n' "${!other}") >/dev/null; then
    echo "$name: --help and the $source differ (< only in --help, > only in the $source):" >&2
    diff <(printf '%s\n' "$from_help") <(printf '%s\n' "${!other}") | grep -E '^[<>]' >&2 || true
    status=1
  fi
done
exit $status
