#!/usr/bin/env bash
# The HTML report's figures on this machine: for /usr and / (or the PATHs given), how long
# tarvo takes to scan and write the report, how large it is, and how long headless Chromium
# takes to open it (a new browser each round, best of 3). Optionally a screenshot of the first.
#   bench/report.sh [--tarvo BIN] [--screenshot PNG] [PATH...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
tarvo="$here/build/default/scanner/tool/tarvo"
screenshot=()
while (($#)); do
    case "$1" in
        --tarvo) tarvo="$2"; shift 2 ;;
        --screenshot) screenshot=(--screenshot "$2"); shift 2 ;;
        *) break ;;
    esac
done
(($#)) || set -- /usr /
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

reports=()
for path in "$@"; do
    report="$work/report-$(basename "$path" | tr -c 'A-Za-z0-9\n' _).html"
    [[ "$path" == / ]] && report="$work/report-root.html"
    started=$(date +%s.%N)
    status=0
    "$tarvo" --report "$report" "$path" || status=$?
    ended=$(date +%s.%N)
    ((status <= 1)) || exit "$status"  # 1: something could not be read, the report is written
    printf '%s: scanned and written in %.2f s, %s bytes\n' "$path" "$(awk "BEGIN { print $ended - $started }")" \
        "$(stat -c %s "$report")"
    reports+=("$report")
done
/usr/bin/python3 "$here/scanner/tool/report/tests/report_open_time.py" "${screenshot[@]}" "${reports[0]}"
((${#reports[@]} > 1)) && /usr/bin/python3 "$here/scanner/tool/report/tests/report_open_time.py" "${reports[@]:1}"
exit 0
