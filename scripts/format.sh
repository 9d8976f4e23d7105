#!/usr/bin/env bash
# Checks that every C and C++ file follows .clang-format; lists those that
# do not and exits 1. With --fix, formats them in place instead.
#
#   scripts/format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
fix=false
case "${1:-}" in
  "") ;;
  --fix) fix=true ;;
  *) echo "usage: scripts/format.sh [--fix]" >&2; exit 64 ;;
esac
mapfile -t files < <(git ls-files '*.c' '*.cc' '*.h' ':!third_party/*')
if $fix; then
  clang-format -i "${files[@]}"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if ((${#unformatted[@]})); then
  echo "not formatted as .clang-format says (scripts/format.sh --fix formats them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format: all ${#files[@]} files follow .clang-format"
