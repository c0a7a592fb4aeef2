#!/bin/sh
# Builds the broker's libFuzzer targets with clang and runs each for a bounded time.
#   tests/fuzz/run.sh [seconds per target, default 30] [build folder, default build/fuzz]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-30}
out=${2:-$root/build/fuzz}
mkdir -p "$out"

common="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I$root/src -I$root/framework/include"
broker="$root/src/broker"

clang++ $common -o "$out/request_head_fuzz" "$here/request_head_fuzz.cpp" \
  "$broker/http.cpp" "$broker/request.cpp" "$broker/text.cpp"
clang++ $common -o "$out/hook_input_fuzz" "$here/hook_input_fuzz.cpp" \
  "$broker/hook_input.cpp" "$broker/decision.cpp" "$broker/summary.cpp" "$broker/json_text.cpp" \
  "$broker/text.cpp" -lfmt

for target in request_head hook_input; do
  corpus="$out/corpus/$target"
  mkdir -p "$corpus"
  # Seeds are copied, so the fuzzer's own finds never land in the source tree.
  cp "$here/seeds/$target"/* "$corpus"/
  "$out/${target}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -artifact_prefix="$out/$target-" "$corpus"
done
