#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints their figures as one table: each figure,
# and where it has one, its floor (what the mandated pauses and the bus take) and the ratio.
#   RUNS          transactions timed (default 30)
#   SCAN_RUNS     scans timed, in the program and by lumenorctl (default 3)
#   SILENT_DOWNLOAD=0 leaves out the CPU of a whole silent download (about 20 s)
#   SOAK_QUERIES  queries of the soak on the noisy bridge (default 10000: about 25 minutes; 0
#                 leaves it out)
#   LONGRUN_SECONDS  length of the window's long run (default 600; 0 leaves it out)
#   MQTT_SAMPLES  commands timed through lumenor-mqtt and mosquitto (default 100)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMENOR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
soak_queries=${SOAK_QUERIES:-10000}
longrun_seconds=${LONGRUN_SECONDS:-600}
silent=()
[ "${SILENT_DOWNLOAD:-1}" != 0 ] || silent=(--no-silent-download)

# The peak memory of the program itself with every window open, on the simulated bridge.
program_memory() {
    local windows=(SetupDALI SetupDALIInitSliders SceneTools GroupTools InformationStack
        LightLevel SendDirectCommands BusScan BusTraffic F_BallastSettings/C_Download)
    local clicks=()
    for w in "${windows[@]}"; do clicks+=(--click "$w"); done
    "$build/src/lumenor" --simulate "${clicks[@]}" >/dev/null 2>&1 &
    local pid=$! peak
    sleep 10
    peak=$(awk '/^VmHWM:/ { print $2 / 1024 }' "/proc/$pid/status")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    printf 'peak_memory_program_all_windows\t%.1f\tMB\n' "$peak"
}

# Every benchmark prints "name<TAB>value<TAB>unit", optionally followed by its floor, the
# ratio of value to floor and the goal.
row() {
    printf '| %-36s | %10s | %-8s | %9s | %6s | %-8s |\n' "$@"
}
row benchmark value unit floor ratio goal
row "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..10})" "$(printf -- '-%.0s' {1..8})" \
    "$(printf -- '-%.0s' {1..9})" "$(printf -- '-%.0s' {1..6})" "$(printf -- '-%.0s' {1..8})"
{
    "$build/bench/bench_transaction" "${RUNS:-30}"
    "$build/bench/bench_program" "${silent[@]}" 2>/dev/null
    "$build/bench/bench_infostack" 2>/dev/null
    "$build/bench/bench_busscan" "${SCAN_RUNS:-3}" "$build/src/lumenorctl"
    "$build/bench/bench_network" "${RUNS:-30}"
    "$build/bench/bench_installation"
    "$build/bench/bench_emergency"
    "$build/bench/bench_energy"
    "$build/bench/bench_commissioning"
    "$build/bench/bench_mqtt" "$build/src/lumenor-mqtt" "${MQTT_SAMPLES:-100}"
    program_memory
    [ "$soak_queries" -eq 0 ] || "$build/bench/bench_soak" --queries "$soak_queries" 2>/dev/null || true
    [ "$longrun_seconds" -eq 0 ] || "$build/bench/bench_longrun" --seconds "$longrun_seconds" 2>/dev/null
} |
awk -F'\t' '{ printf "| %-36s | %10s | %-8s | %9s | %6s | %-8s |\n", $1, $2, $3, $4, $5, $6; fflush() }'
