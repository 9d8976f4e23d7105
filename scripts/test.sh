#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, then under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the scanner under
# ThreadSanitizer; then builds the helper's fuzz targets (clang) without running
# them, and last builds the Debian packages and checks them.
#
# Last, the system test: boots systemd in a container over an overlay of this
# machine's root, installs the packages there, uses the helper through its
# socket and polkit, and purges them; the machine itself is not changed.
#
#   scripts/test.sh [--system]   (--system: the same; the system test always runs)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "" | --system) ;;
  *) echo "usage: scripts/test.sh [--system]" >&2; exit 64 ;;
esac
scripts/install-deps.sh

echo "=== format"
scripts/format.sh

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
echo "=== system install (in a container)"
tests/install/system_test.sh build/packages
