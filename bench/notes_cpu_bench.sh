#!/bin/bash
# What Kadenzo Notes costs to draw a dense song full screen: the saver plays SONG on the null
# output (which keeps time and feeds the notes as live sound would, without a sound device) with
# Kadenzo Notes as its companion on a private Xvfb of WIDTHxHEIGHT, and the companion's CPU is
# read from /proc over SECONDS once the song is under way, and the X server's beside it, since the
# server does the drawing that the companion asks of it. Printed: the CPU time per frame of each,
# the frames drawn each second and the share of a core.
#   bench/notes_cpu_bench.sh [BUILD_DIR] [SECONDS] [SONG] [WIDTHxHEIGHT]
# The song defaults to the densest of Debian's openttd-openmsx songs. A figure, never a pass or
# fail.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
song=${3:-/usr/share/games/openttd/baseset/openmsx/keep_on_rolling.mid}
size=${4:-1920x1080}
for tool in Xvfb python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
[ -f "$song" ] || { echo "no song $song (openttd-openmsx has the default one)" >&2; exit 2; }

work=$(mktemp -d)
xvfb='' saver=''
cleanup() {
    for pid in $saver $xvfb; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 "${size}x24" 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"

root=$work/root product=$work/root/drive_c/KADENZO3
mkdir -p "$root/drive_c/WINDOWS/SYSTEM" "$product" "$root/dosdevices"
ln -s ../drive_c "$root/dosdevices/c:"
ln -s / "$root/dosdevices/z:"
ln -s "$build/lib/K3_MULTI.DLL" "$product/K3_MULTI.DLL"
cp "$song" "$product/SONG.MID"
printf '[Kadenzo]\r\nMIDIDLL=K3_MULTI.DLL\r\n\r\n[Driver]\r\nOutput=null\r\n' >"$product/K3.INI"
printf '[Kadenzo]\r\nKadenzoPath=\\KADENZO3\\\r\nSONG=C:\\KADENZO3\\SONG.MID\r\nSCREEN=Z:%s\r\n' \
    "$build/bin/kadenzo-notes" >"$root/drive_c/WINDOWS/CONTROL.INI"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; } # user + system, in clock ticks
hz=$(getconf CLK_TCK)
KADENZO_NOTES_FRAME_LOG=$work/frames KADENZO_ROOT=$root "$build/bin/kadenzo-saver" /s \
    >"$work/saver.log" 2>&1 &
saver=$!
notes=
for _ in $(seq 200); do
    notes=$(ps --ppid "$saver" -o pid= | head -1 | tr -d ' ')
    [ -n "$notes" ] && break
    sleep 0.05
done
[ -n "$notes" ] || { echo "Kadenzo Notes did not start" >&2; cat "$work/saver.log" >&2; exit 1; }
sleep 5 # past the song's start and its title
# The frame log is written through a buffer, so frames are counted afterwards by the moments it
# gives them, within the window measured (both on CLOCK_MONOTONIC).
monotonic() { python3 -c 'import time; print(time.monotonic_ns())'; }
start=$(ticks "$notes")
server_start=$(ticks "$xvfb")
from=$(monotonic)
sleep "$seconds"
until=$(monotonic)
used=$(($(ticks "$notes") - start))
server=$(($(ticks "$xvfb") - server_start))
kill "$saver"
wait "$saver" 2>/dev/null
saver=
for _ in $(seq 100); do kill -0 "$notes" 2>/dev/null || break; sleep 0.05; done
frames=$(awk -v from="$from" -v until="$until" '$1 >= from && $1 <= until { n++ } END { print n + 0 }' \
    "$work/frames")
awk -v t="$used" -v x="$server" -v f="$frames" -v s="$seconds" -v hz="$hz" -v size="$size" \
    -v song="$(basename "$song")" 'BEGIN {
    printf "cpu: Kadenzo Notes at %s on %s: %.3f ms a frame (%d frames, %.1f fps, %.1f%% of a core)\n",
        size, song, (f > 0 ? t / hz / f * 1e3 : 0), f, f / s, t / hz / s * 100
    printf "cpu: the X server drawing it: %.3f ms a frame (%.1f%% of a core)\n",
        (f > 0 ? x / hz / f * 1e3 : 0), x / hz / s * 100
}'
