#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints their figures as a table.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMENOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_transaction bench_infostack bench_busscan >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
printf '| %-32s | %12s | %-8s |\n' benchmark value unit
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..34})" "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..10})"
{ "$build/bench/bench_transaction" "${RUNS:-30}"; "$build/bench/bench_infostack"; "$build/bench/bench_busscan" "${SCAN_RUNS:-3}"; } |
while IFS=$'\t' read -r name value unit; do
    printf '| %-32s | %12s | %-8s |\n' "$name" "$value" "$unit"
done
