#!/usr/bin/env bash
# Builds everything and runs every test: the plain build, then under
# AddressSanitizer + UndefinedBehaviorSanitizer, then the scanner under
# ThreadSanitizer; builds the helper's fuzz targets (clang) without running
# them, and the Debian packages, and checks them.
#
# Last, the system test: boots systemd in a container over an overlay of this
# machine's root, installs the packages there, uses the helper through its
# socket and polkit, and purges them; the machine itself is not changed.
#
#   scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# > 0)); then
  echo "usage: scripts/test.sh" >&2
  exit 64
fi
scripts/install-deps.sh

echo "=== format"
scripts/format.sh

# Each preset's tests run while the next build compiles beside them at the lowest priority
# (nice 19): the compiler takes the processor time the tests leave idle, so the tests keep
# their pace and the builds lose none of it. A build's log goes to build/NAME-build.log.
background_pid=""
background_log=""
stop_background() {
  if [[ -n "$background_pid" ]]; then kill -- -"$background_pid" 2>/dev/null || true; fi
}
trap stop_background EXIT
build_in_background() {
  background_log="build/$1-build.log"
  shift
  mkdir -p build
  setsid nice -n 19 "$@" >"$background_log" 2>&1 &
  background_pid=$!
}
wait_for_background() {
  local status=0
  wait "$background_pid" || status=$?
  background_pid=""
  if ((status != 0)); then
    tail -n 40 "$background_log" >&2
    echo "test.sh: a build failed (log: $background_log)" >&2
    exit 1
  fi
}

echo "=== default"
cmake --preset default >/dev/null
cmake --build --preset default
presets=(default asan tsan)
for i in "${!presets[@]}"; do
  preset="${presets[i]}"
  if ((i + 1 < ${#presets[@]})); then
    next="${presets[i + 1]}"
    build_in_background "$next" bash -c "cmake --preset $next >/dev/null && cmake --build --preset $next"
  else
    # The fuzz targets are only built here; scripts/fuzz.sh runs them.
    build_in_background fuzz-and-packages bash -c \
      "cmake --preset fuzz >/dev/null && cmake --build --preset fuzz && scripts/package.sh build/packages"
  fi
  echo "=== $preset tests (and the next build beside them: $background_log)"
  ctest --preset "$preset" --parallel "$(nproc)"
  wait_for_background
done

echo "=== packages"
tests/install/package_test.sh build/packages
echo "=== system install (in a container)"
tests/install/system_test.sh build/packages
