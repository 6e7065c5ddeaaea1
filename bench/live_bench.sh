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
source "$(dirname "$0")/../tests/fixtures/live_saver.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
soundfont=${3:-/usr/share/sounds/sf2/default-GM.sf2}
for tool in pulseaudio pactl parec sox chrt; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

live_work
live_server || { echo "no PulseAudio server starts here" >&2; exit 2; }
live_song_root pulseaudio

live_record rec 5
poll 5 recording

# One run: the frames at the saver's start and at Enter, and its peak memory in KiB.
run() {
    local started entered peak
    started=$(frames)
    start_saver
    sleep 4
    peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$saver/status")
    entered=$(frames)
    end_saver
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
busy_every_core
marks=''
for _ in $(seq "$runs"); do marks+="$(run)"$'\n'; done
printf '%s' "${marks%$'\n'}" | measure "every core busy"
echo "the recorder's own latency (5 ms) is included in each figure"
