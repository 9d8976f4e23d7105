#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, then under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the scanner under ThreadSanitizer;
# last it builds the helper's fuzz targets (clang), without running them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

for preset in default asan tsan; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# The fuzz targets are only built here; scripts/fuzz.sh runs them.
echo "=== fuzz (build only)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
