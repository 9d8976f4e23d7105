#!/usr/bin/env bash
# Builds the scanner and its command-line tool, then scans what it is given
# (the current folder by default) and prints the size tree.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
(
  cd "$here"
  scripts/install-deps.sh
  cmake --preset default >/dev/null
  cmake --build --preset default --target tarvo-cli
) >&2
exec "$here/build/default/scanner/tool/tarvo" "${@:-.}"
