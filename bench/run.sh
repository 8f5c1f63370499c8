#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints their figures as a table.
# The soak (SOAK_QUERIES queries, default 10000: about 25 minutes) and the long run of the
# window (LONGRUN_SECONDS, default 600) take a while; SOAK_QUERIES=0 or LONGRUN_SECONDS=0
# leaves them out.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMENOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_transaction bench_infostack bench_busscan bench_installation bench_commissioning bench_soak bench_longrun >/dev/null
soak_queries=${SOAK_QUERIES:-10000}
longrun_seconds=${LONGRUN_SECONDS:-600}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
printf '| %-32s | %12s | %-8s |\n' benchmark value unit
printf '|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..34})" "$(printf -- '-%.0s' {1..14})" "$(printf -- '-%.0s' {1..10})"
{
    "$build/bench/bench_transaction" "${RUNS:-30}"
    "$build/bench/bench_infostack"
    "$build/bench/bench_busscan" "${SCAN_RUNS:-3}"
    "$build/bench/bench_installation"
    "$build/bench/bench_commissioning"
    [ "$soak_queries" -eq 0 ] || "$build/bench/bench_soak" --queries "$soak_queries" 2>/dev/null || true
    [ "$longrun_seconds" -eq 0 ] || "$build/bench/bench_longrun" --seconds "$longrun_seconds" 2>/dev/null
} |
while IFS=$'\t' read -r name value unit; do
    printf '| %-32s | %12s | %-8s |\n' "$name" "$value" "$unit"
done
