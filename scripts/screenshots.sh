#!/usr/bin/env bash
# Pictures of the windows for the README: starts Lumenor on the simulated bridge under Xvfb,
# switches the lamp on, chooses one menu entry per run, and saves the window it opens into
# docs/.
#   scripts/screenshots.sh            every picture of the list below
#   scripts/screenshots.sh FILE...    only those pictures (e.g. light-level.png)
# Builds the program first when needed. Entries that this version cannot choose yet (shown
# but disabled, or not there at all) are skipped with a note, so the list may run ahead of
# the program. The program's hidden option --click does the clicking.
set -euo pipefail

# One line per picture: the menu entry, by its control name (objectName), or "-" for the main
# window alone; the file in docs/; the seconds the window gets to settle (polls, downloads,
# the chart) before the picture is taken; then any buttons to click in the opened window, as
# WINDOW/BUTTON by control names, or NAME=TEXT to type into a field of the main window. Add a
# window here when its menu entry lands.
windows=(
    "-                     main-window.png        12" # the status polls come every 10 s
    "SetupDALI             program-settings.png   2"
    "SetupDALIInitSliders  ballast-settings.png   5  F_BallastSettings/C_Download"
    "SceneTools            scenes.png             5  F_GotoSceneLevel/C_Advanced F_GotoSceneLevel/C_Download"
    "GroupTools            groups.png             5  F_GotoGroup/C_Download"
    "ColourTemperature     colour-temperature.png 4  T_Address=4" # the Tc ballast
    "Diagnostics           diagnostics.png        6  T_Address=2 F_Diagnostics/C_Read" # the LED driver
    "InformationStack      information-stack.png  2"
    "LightLevel            light-level.png        8"
    "SendDirectCommands    send-direct.png        2"
    "BusScan               bus-scan.png           14 F_BusScan/C_Scan"
    "BusTraffic            bus-traffic.png        12" # a round of status polls
    "Commissioning         commissioning.png      2"
    "EmergencyLighting     emergency-lighting.png 10" # the units are found and read
    "HelpAbout             about.png              2"
)
# Clicked in the main window (by control name) before the entry, in every run: a lit lamp
# shows more than a dark one.
before=(C_TurnOn)

here=$(cd "$(dirname "$0")/.." && pwd)
build=${LUMENOR_BUILD_DIR:-$here/build}
display=${LUMENOR_SHOT_DISPLAY:-:55}
main_title='^Lumenor  v' # the main window's caption; the splash before it is "Lumenor" alone
tools=(xvfb xdotool imagemagick)

install_missing() {
    local missing=()
    for p in "${tools[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

xvfb_pid=
program_pid=
sim_pid=
# What the program is started with: the simulated bridge, or (the replacement) a port.
program=(--simulate)
# Run once the entry's window is open and before the picture: typing into a dialog.
typing=
scratch=$(mktemp -d)
stop() { # pid: ends one process this script started
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
cleanup() {
    [ -z "$program_pid" ] || stop "$program_pid"
    [ -z "$sim_pid" ] || stop "$sim_pid"
    [ -z "$xvfb_pid" ] || stop "$xvfb_pid"
    rm -rf "$scratch"
}
trap cleanup EXIT

# Waits up to $1 tenths of a second for the command to succeed; its output is kept.
poll() {
    local tenths=$1
    shift
    local i
    for ((i = 0; i < tenths; i++)); do
        if "$@"; then return 0; fi
        kill -0 "$program_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# --all: xdotool's default is a window that matches any one of the conditions.
visible_windows() { xdotool search --all --onlyvisible --pid "$program_pid" "$@" </dev/null 2>/dev/null; }
main_window() { main_id=$(visible_windows --name "$main_title" | head -n 1) && [ -n "$main_id" ]; }
opened_window() {
    opened_id=$(visible_windows | grep -vx "$main_id" | tail -n 1) && [ -n "$opened_id" ]
}

unclickable() { grep -qF -- "--click: there is no menu entry or button \"$1\"" "$scratch/out"; }

# One run of the program: choose the entry, click in what it opened, take the picture.
shoot() { # entry file settle clicks...
    local entry=$1 file=$2 settle=$3
    shift 3
    local args=("${program[@]}")
    local name
    for name in "${before[@]}"; do args+=(--click "$name"); done
    [ "$entry" = - ] || args+=(--click "$entry")
    for name in "$@"; do args+=(--click "$name"); done
    # A settings folder and a data folder (the emergency logbook) of its own: the pictures
    # show the defaults and the user's stay as they are.
    XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data DISPLAY=$display QT_QPA_PLATFORM=xcb \
        "$build/src/lumenor" "${args[@]}" >"$scratch/out" 2>&1 &
    program_pid=$!
    local shown=0
    poll 150 main_window && shown=1
    if [ "$entry" != - ] && unclickable "$entry"; then
        echo "skipped $file: no menu entry $entry that can be chosen in this version"
        stop "$program_pid"
        program_pid=
        return 0
    fi
    if [ $shown -eq 0 ]; then
        echo "the main window did not appear for $file:" >&2
        cat "$scratch/out" >&2
        return 1
    fi
    local id=$main_id
    if [ "$entry" != - ]; then
        if ! poll 100 opened_window; then
            if unclickable "$entry"; then
                echo "skipped $file: no menu entry $entry that can be chosen in this version"
                stop "$program_pid"
                program_pid=
                return 0
            fi
            echo "menu entry $entry opened no window:" >&2
            cat "$scratch/out" >&2
            return 1
        fi
        id=$opened_id
    fi
    if [ -n "$typing" ]; then
        $typing
        # The window the dialog was opened from is the picture's.
        sleep 0.5
        poll 50 opened_window && id=$opened_id
    fi
    sleep "$settle"
    if ! kill -0 "$program_pid" 2>/dev/null; then
        echo "the program ended before the picture of $file:" >&2
        cat "$scratch/out" >&2
        return 1
    fi
    # A picture of a failed port would show a broken program. (On a machine shared with
    # other runs, another process's serial port lock in /run/lock can name the same pty.)
    if grep -q 'No devices found on I/O' "$scratch/out"; then
        echo "the program could not open the simulated bridge for $file:" >&2
        cat "$scratch/out" >&2
        return 1
    fi
    # The window's area of the whole screen: there is no window manager, so no frame, and
    # the window just opened is on top.
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y|WIDTH|HEIGHT)=[0-9]+$')"
    timeout 30 import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$here/docs/$file"
    echo "docs/$file: $(xdotool getwindowname "$id") ($(identify -format '%wx%h' "$here/docs/$file"))"
    stop "$program_pid"
    program_pid=
}

install_missing
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target lumenor

if DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1; then
    echo "display $display is taken; choose another with LUMENOR_SHOT_DISPLAY" >&2
    exit 1
fi
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb" 2>&1 &
xvfb_pid=$!
for ((i = 0; i < 50; i++)); do
    DISPLAY=$display xdotool getdisplaygeometry >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$scratch/xvfb" >&2; exit 1; }
    sleep 0.1
done
export DISPLAY=$display

# The Commissioning window after Replace Ballast...: lumenor --simulate has no failed ballast,
# so a bus of lumenor-sim's is backed up, then started again with the ballast at 4 gone and a
# new one in its place.
start_sim() { # installation lines...; sets sim_device
    local args=()
    local g
    for g in "$@"; do args+=(--gear "$g"); done
    "$build/sim/lumenor-sim" "${args[@]}" >"$scratch/sim.out" 2>"$scratch/sim.err" &
    sim_pid=$!
    sim_device=
    local i
    for ((i = 0; i < 50; i++)); do
        sim_device=$(head -n 1 "$scratch/sim.out")
        [ -z "$sim_device" ] || break
        sleep 0.1
    done
    [ -n "$sim_device" ] || { cat "$scratch/sim.err" >&2; return 1; }
}
replace_in_dialog() {
    local dialog
    dialog=$(visible_windows --name '^Replace Ballast$' | tail -n 1)
    [ -n "$dialog" ] || { echo "no Replace Ballast dialog" >&2; return 1; }
    xdotool windowfocus --sync "$dialog"
    xdotool key --delay 50 ctrl+a
    xdotool type --delay 20 4
    xdotool key Tab
    xdotool type --delay 5 "$scratch/floor.json"
    xdotool key Return
}
shoot_replacement() {
    cmake --build "$build" --target lumenor-sim lumenorctl >/dev/null
    start_sim "gear 0" "gear 4 type=8 tclimits=3000-6000 scene1=120 groups=0"
    "$build/src/lumenorctl" --port "$sim_device" backup "$scratch/floor.json" >/dev/null
    stop "$sim_pid"
    start_sim "gear 0" "unaddressed type=8"
    program=(--port "1=$sim_device")
    typing=replace_in_dialog
    shoot Commissioning replace-ballast.png 40 F_Commissioning/C_ReplaceBallast
    program=(--simulate)
    typing=
    stop "$sim_pid"
    sim_pid=
}

mkdir -p "$here/docs"
if [ $# -eq 0 ] || printf '%s\n' "$@" | grep -qx replace-ballast.png; then
    shoot_replacement
fi
for line in "${windows[@]}"; do
    read -r entry file settle clicks <<<"$line"
    if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$file"; then
        continue
    fi
    read -r -a clicks <<<"$clicks"
    shoot "$entry" "$file" "$settle" "${clicks[@]}"
done
