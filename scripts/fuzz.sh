#!/usr/bin/env bash
# Builds the libFuzzer targets of the helper's decoders (clang, ASan + UBSan)
# and runs each for SECONDS, one after the other, on one core. Not run by CI.
#
#   scripts/fuzz.sh 600
#
# The corpus grows in build/fuzz/corpus/, seeded from helper/fuzz/seeds/ and
# helper/fuzz/regressions/. An input that crashes is left in
# build/fuzz/artifacts/TARGET/; once fixed, keep it in
# helper/fuzz/regressions/TARGET/, where the unit tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-}
if [[ ! $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh SECONDS" >&2
  exit 64
fi

scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The longest input each target gets: a little over the wire's 32 KiB limit,
# so that the limit itself is crossed; requirement texts are short.
declare -A max_len=([message_codec]=33000 [code_requirement]=8192)

failed=()
for target in message_codec code_requirement; do
  corpus=build/fuzz/corpus/$target
  artifacts=build/fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts"
  inputs=("$corpus" "helper/fuzz/seeds/$target")
  [[ -d helper/fuzz/regressions/$target ]] && inputs+=("helper/fuzz/regressions/$target")
  options=()
  [[ -f helper/fuzz/$target.dict ]] && options+=("-dict=helper/fuzz/$target.dict")
  echo "=== $target, $seconds s"
  if ! "build/fuzz/helper/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len="${max_len[$target]}" \
      -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/" "${options[@]}" "${inputs[@]}"; then
    failed+=("$target")
  fi
done

if ((${#failed[@]})); then
  echo "found a fault in: ${failed[*]} (inputs in build/fuzz/artifacts/)" >&2
  exit 1
fi
