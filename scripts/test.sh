#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, then under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the scanner under
# ThreadSanitizer; then builds the helper's fuzz targets (clang) without running
# them, and last builds the Debian packages and checks them.
#
#   scripts/test.sh            as above
#   scripts/test.sh --system   and also installs the packages on this machine,
#                              checks the helper answers, and purges them again
set -euo pipefail
cd "$(dirname "$0")/.."
system=false
case "${1:-}" in
  "") ;;
  --system) system=true ;;
  *) echo "usage: scripts/test.sh [--system]" >&2; exit 64 ;;
esac
scripts/install-deps.sh

for preset in default asan tsan; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset" --parallel "$(nproc)"
done

# The fuzz targets are only built here; scripts/fuzz.sh runs them.
echo "=== fuzz (build only)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

echo "=== packages"
scripts/package.sh build/packages
tests/install/package_test.sh build/packages
if $system; then
  echo "=== system install"
  tests/install/system_test.sh build/packages
fi
