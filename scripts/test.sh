#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, then under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the scanner under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

for preset in default asan tsan; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
