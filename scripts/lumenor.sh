#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine.
#   scripts/lumenor.sh run    install what is missing, build, start on the simulated bridge
#   scripts/lumenor.sh test   install what is missing, build, run every test headless
#                             (a normal build with warnings as errors, then one with
#                             AddressSanitizer and UBSan that runs every test not labelled
#                             realtime: the real-timing tier runs once), and print the time
#                             the suite took
#   scripts/lumenor.sh deb    install what is missing, build a release, make the Debian
#                             package in build-release/
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, when set, limit the jobs.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
packages=(cmake ninja-build g++ make pkg-config qt6-base-dev qt6-serialport-dev libgl-dev libmosquitto-dev libssl-dev mosquitto openssl
          libqt6sql6-sqlite poppler-utils ser2net)
# Only for the Debian package: dpkg-shlibdeps finds its dependencies.
package_tools=(dpkg-dev)

install_missing() { # packages...
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() { # dir, extra cmake args... (the targets in $targets only, when it is set)
    local dir=$1
    shift
    cmake -S "$here" -B "$dir" -G Ninja "$@"
    local jobs=()
    [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ] || jobs=(--parallel)
    local only=()
    for t in ${targets:-}; do only+=(--target "$t"); done
    cmake --build "$dir" "${jobs[@]}" "${only[@]}"
}
tests=${CTEST_PARALLEL_LEVEL:-$(nproc)}

case "${1:-}" in
run)
    install_missing "${packages[@]}"
    # Only the window it starts (the simulator is built into it), not every test and benchmark.
    targets=lumenor build "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    exec "$here/build/src/lumenor" --simulate
    ;;
test)
    install_missing "${packages[@]}"
    export QT_QPA_PLATFORM=offscreen
    began=$SECONDS
    # The suite's own wall time, also when it stops at a failure.
    trap 'took=$((SECONDS - began)); printf "Test suite: %dm%02ds, both builds and their tests\n" $((took / 60)) $((took % 60))' EXIT
    build "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENOR_WERROR=ON
    ctest --test-dir "$here/build" --output-on-failure --timeout 300 -j "$tests"
    build "$here/build-asan" -DCMAKE_BUILD_TYPE=Debug -DLUMENOR_SANITIZE=ON -DLUMENOR_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$here/build-asan" --output-on-failure --timeout 600 -j "$tests" -LE realtime
    ;;
deb)
    install_missing "${packages[@]}" "${package_tools[@]}"
    build "$here/build-release" -DCMAKE_BUILD_TYPE=Release -DLUMENOR_BUILD_TESTS=OFF -DLUMENOR_BUILD_BENCH=OFF
    (cd "$here/build-release" && cpack -G DEB)
    ;;
*)
    echo "usage: $0 run|test|deb" >&2
    exit 2
    ;;
esac
