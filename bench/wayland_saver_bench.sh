#!/bin/bash
# How quickly the saver's own screen comes and goes on a Wayland session: kadenzo-saver /s with
# the star field as its companion, under headless sway with two outputs of SIZE and a focused
# window, RUNS times. For each run:
# - shown: from starting the saver to the focused window losing the keyboard to its screen;
# - gone: from a key on the tests' own virtual keyboard to that window getting the keyboard back
#   (the saver's surfaces are gone), to the companion's end, and to the saver's exit (its music
#   stopped before: the driver is let go as the window is destroyed).
# All in wall-clock milliseconds; the smallest, the median and the largest are printed.
#   bench/wayland_saver_bench.sh [BUILD_DIR] [RUNS] [SIZE]
# A figure, never a pass or fail.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
size=${3:-1920x1080}
source "$(dirname "$0")/../tests/wayland/wayland_lib.sh"
wait_for_step=0.005

start_wayland_work
start_private_sway "$work" 2 "$size"
start_wayland_input "$work"
start_witness
companion=$build/bin/kadenzo-companion
make_saver_root "Z:${companion//\//\\}"

: >"$work/figures"
for ((run = 1; run <= runs; run++)); do
    start_saver
    # A moment for the companion to draw, as a user would see it.
    sleep 0.5
    drawn=$(pgrep -P "$saver")
    [ -n "$drawn" ] && watch_exit "$drawn" companion
    focused=$(witness_count focus)
    wayland_input "key 30"
    wait_saver_gone
    wait_for 5 '[ "$(witness_count focus)" -gt "$focused" ]' || fail "the window never gets the keyboard back"
    wait_for 5 '[ -z "$drawn" ] || [ -s "$work/companion.exit" ]' || fail "the companion outlives the saver"
    printf '%s %s %s %s\n' "$((saver_shown - saver_started))" \
        "$(($(witnessed_at focus) - input_sent))" \
        "$(($(cat "$work/companion.exit" 2>/dev/null || echo "$input_sent") - input_sent))" \
        "$(($(cat "$work/saver.exit") - input_sent))" >>"$work/figures"
    rm -f "$work/companion.exit"
done
echo "sway, two outputs of $size, the star field, $runs runs (ms: smallest / median / largest)"
for column in "1:start to shown" "2:key to the screen gone" "3:key to the companion's end" \
    "4:key to the saver's exit"; do
    cut -d' ' -f"${column%%:*}" "$work/figures" | sort -n |
        awk -v name="${column#*:}" '{ v[NR] = $1 } END { printf "  %-28s %4d / %4d / %4d\n", name, v[1], v[int((NR + 1) / 2)], v[NR] }'
done
