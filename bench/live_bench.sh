#!/bin/bash
# The saver playing live, measured as a listener would, through a private PulseAudio server whose
# only sink is a null sink, recorded from its monitor:
# - first sound: from starting the saver to the first sample off zero;
# - stop: from Enter to the last sample off zero;
# - dropouts: runs of 64 frames or more of exact zero between the first and the last sound;
# - the saver's peak memory (VmHWM) while it plays;
# over RUNS runs on an idle machine, then RUNS runs with a busy loop on every processor.
#   bench/live_bench.sh [BUILD_DIR] [RUNS] [SOUNDFONT]
# A figure, never a pass or fail. Like the live test, the server and the recorder are given
# real-time priority where the system allows, as a desktop's sound server has it.
set -uo pipefail
source "$(dirname "$0")/../tests/fixtures/private_pulse.sh"
source "$(dirname "$0")/../tests/fixtures/live_root.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
soundfont=${3:-/usr/share/sounds/sf2/default-GM.sf2}
for tool in pulseaudio pactl parec sox chrt; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
server='' recorder='' saver='' hogs=''
cleanup() {
    exec 3>&- 2>/dev/null
    for pid in $hogs $saver $recorder $server; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

private_pulse_environment "$work"
unset DISPLAY
start_private_pulse "$work"
server=$pulse_pid
wait_private_pulse 5 || { echo "no PulseAudio server starts here" >&2; exit 2; }
private_pulse_realtime

root=$work/root
make_live_root "$root" "$build" "$soundfont" pulseaudio
printf '[Kadenzo]\r\nSONG=C:\\KADENZO3\\DEMO1.MID\r\nKadenzoPath=\\KADENZO3\\\r\n' \
    >"$root/drive_c/WINDOWS/CONTROL.INI"

format=(--format=s16le --rate=44100 --channels=2)
parec -d kz.monitor --latency-msec=5 --raw "${format[@]}" >"$work/rec.raw" &
recorder=$!
chrt -f -p 5 "$recorder" >/dev/null 2>&1 || true
frames() { echo $(($(stat -c %s "$work/rec.raw") / 4)); }
for _ in $(seq 50); do [ "$(frames)" -gt 0 ] && break; sleep 0.1; done

# One run: the frames at the saver's start and at Enter, and its peak memory in KiB.
run() {
    mkfifo "$work/keys"
    local started entered peak
    started=$(frames)
    KADENZO_ROOT=$root "$build/bin/kadenzo-saver" /s <"$work/keys" >"$work/saver.log" 2>&1 &
    saver=$!
    exec 3>"$work/keys"
    sleep 4
    peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$saver/status")
    entered=$(frames)
    printf '\n' >&3
    wait "$saver"
    saver=
    exec 3>&-
    rm -f "$work/keys"
    sleep 0.5
    echo "$started $entered $peak"
}

measure() { # label, then the runs' lines on stdin; the recording is read once at the end
    local label=$1 marks
    marks=$(cat)
    sox -t raw -e signed -b 16 -r 44100 -c 2 "$work/rec.raw" -t dat - 2>/dev/null |
        awk -v label="$label" -v marks="$marks" '
        BEGIN {
            n = split(marks, m, "\n")
            for (i = 1; i <= n; i++) { split(m[i], f, " "); s[i] = f[1]; e[i] = f[2]; mem[i] = f[3] }
            runs = n
        }
        /^;/ { next }
        {
            frame++
            for (i = 1; i <= runs; i++) {
                if (frame < s[i] || (i < runs && frame >= s[i + 1])) continue
                if ($2 != 0 || $3 != 0) {
                    if (!first[i]) first[i] = frame
                    else if (run[i] >= 64) gaps[i]++
                    run[i] = 0; last[i] = frame
                } else if (first[i]) run[i]++
            }
        }
        END {
            for (i = 1; i <= runs; i++) {
                startMs = (first[i] - s[i]) * 1000 / 44100
                stopMs = (last[i] - e[i]) * 1000 / 44100
                if (startMs > worstStart) worstStart = startMs
                if (stopMs > worstStop) worstStop = stopMs
                totalGaps += gaps[i]
                if (mem[i] > worstMem) worstMem = mem[i]
                printf "%s run %d: first sound %4.0f ms after start, last sound %+4.0f ms after Enter, %d dropouts, peak memory %.1f MB\n", label, i, startMs, stopMs, gaps[i], mem[i] / 1024
            }
            printf "%s: worst of %d: first sound %.0f ms, stop %.0f ms, %d dropouts in all, peak memory %.1f MB\n", label, runs, worstStart, worstStop, totalGaps, worstMem / 1024
        }'
}

marks=''
for _ in $(seq "$runs"); do marks+="$(run)"$'\n'; done
printf '%s' "${marks%$'\n'}" | measure idle
: >"$work/rec.raw"
for _ in $(seq "$(nproc)"); do (while :; do :; done) & hogs="$hogs $!"; done
marks=''
for _ in $(seq "$runs"); do marks+="$(run)"$'\n'; done
printf '%s' "${marks%$'\n'}" | measure "every core busy"
echo "the recorder's own latency (5 ms) is included in each figure"
