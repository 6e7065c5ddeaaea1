#!/usr/bin/env bash
# What the idle timer costs: kadenzo-idle on a private Xvfb display and session bus, with
# ScreenSaveTimeOut=10, through one 60 s cycle: 30 s without input (the saver starts after 10 s
# and runs on) and 30 s of typing, a key every half second (the first key ends the saver). It
# prints the timer's CPU time and memory at the end of each half. A measurement, not a test:
# it takes a minute, so CI does not run it.
#   bench/idle_cycle.sh [BUILD_DIR]       (default: build)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
for tool in xvfb-run dbus-run-session xdotool; do
    command -v "$tool" >/dev/null || { echo "idle_cycle: $tool is not installed" >&2; exit 1; }
done
[ -x "$build/bin/kadenzo-idle" ] || { echo "idle_cycle: no $build/bin/kadenzo-idle" >&2; exit 1; }

if [ "${IDLE_CYCLE_INSIDE:-}" != 1 ]; then
    export IDLE_CYCLE_INSIDE=1
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build"
fi

work=$(mktemp -d)
idle=''
cleanup() {
    [ -n "$idle" ] && kill "$idle" 2>/dev/null && wait "$idle" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A root whose saver is the real kadenzo-saver, with the driver's music going nowhere (null).
export KADENZO_ROOT=$work/root
ini() { "$build/bin/kadenzo-ini" "$@"; }
ini root >/dev/null
windows=$(ini path 'C:\WINDOWS')
product=$(ini path 'C:\KADENZO3')
mkdir -p "$product"
"$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Kadenzo" --host "$build/bin/kadenzo-saver" \
    "$windows/KADENZO.SCR"
ln -s "$build/lib/K3_MULTI.DLL" "$product/K3_MULTI.DLL"
cp "$build/demo/DEMO1.MID" "$product/"
ini set 'C:\KADENZO3\K3.INI' Kadenzo MIDIDLL K3_MULTI.DLL
ini set 'C:\KADENZO3\K3.INI' Driver Output null
ini set CONTROL.INI Kadenzo SONG 'C:\KADENZO3\DEMO1.MID'
ini set CONTROL.INI Kadenzo KadenzoPath '\KADENZO3\'
ini set WIN.INI windows ScreenSaveTimeOut 10

"$build/bin/kadenzo-idle" 2>"$work/idle.log" &
idle=$!
# CPU time from the scheduler's own count in nanoseconds (schedstat), finer than the 10 ms ticks
# of /proc/PID/stat, which would show the whole cycle as 0.
cpu_microseconds() { awk '{ printf "%d", $1 / 1000 }' "/proc/$idle/schedstat"; }
figures() {
    local rss peak
    rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$idle/status")
    peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$idle/status")
    printf '%-34s CPU %7.3f ms   RSS %6d KiB   peak RSS %6d KiB\n' "$1" \
        "$(awk -v u="$(cpu_microseconds)" 'BEGIN { print u / 1000 }')" "$rss" "$peak"
}
sleep 0.5
figures "started"
before=$(cpu_microseconds)
sleep 30
figures "after 30 s idle (saver running)"
pgrep -P "$idle" >/dev/null && echo "  the saver is running, as it should be" ||
    echo "  the saver is NOT running"
for _ in $(seq 60); do
    xdotool key shift
    sleep 0.5
done
figures "after 30 s of typing"
pgrep -P "$idle" >/dev/null && echo "  the saver still runs, which it should not" ||
    echo "  the saver ended at the first key, as it should"
after=$(cpu_microseconds)
echo "over the 60 s cycle: $(awk -v u=$((after - before)) 'BEGIN { printf "%.3f", u / 1000 }') ms of CPU"
kill "$idle"
wait "$idle" || true
idle=''
echo "kadenzo-idle said:"
sed 's/^/  /' "$work/idle.log"
