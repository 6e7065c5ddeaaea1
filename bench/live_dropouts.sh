#!/bin/bash
# Dropouts of the live saver on a machine whose every processor is busy: RUNS runs (default 5) of
# SECONDS seconds (default 30) each, with a busy loop of our own on every processor, through a
# private PulseAudio server whose only sink is a null sink, recorded from its monitor. A dropout
# is a run of 64 frames or more of exact zero between a run's first and last sound: the synth's
# reverb never falls to exact zero inside music, so only a sound card left without samples does.
# The song (default: Debian's openttd-openmsx tttheme2, the densest at hand, 86 s long, so that
# a run holds no gap between songs) plays from a Windows root of its own.
#   bench/live_dropouts.sh [BUILD_DIR] [RUNS] [SECONDS] [SOUNDFONT] [SONG]
# A figure, never a pass or fail. The server and the recorder get real-time priority where the
# system allows, as a desktop's sound server has it.
set -uo pipefail
source "$(dirname "$0")/../tests/fixtures/live_saver.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
seconds=${3:-30}
soundfont=${4:-/usr/share/sounds/sf2/default-GM.sf2}
song=${5:-/usr/share/games/openttd/baseset/openmsx/tttheme2.mid}
for tool in pulseaudio pactl parec chrt od; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
[ -f "$song" ] || { echo "no song $song" >&2; exit 2; }

live_work
live_server || { echo "no PulseAudio server starts here" >&2; exit 2; }
live_song_root pulseaudio "$song"

busy_every_core

for run in $(seq "$runs"); do
    live_record rec 5
    sleep 0.5
    start_saver
    sleep "$seconds"
    end_saver
    sleep 0.3
    stop_recording 2>/dev/null
    # One line a frame: both channels' samples.
    od -An -v -td2 -w4 "$work/rec.raw" | awk -v run="$run" -v said="$(tr '\n' ' ' <"$work/saver.log")" '
        {
            frame++
            if ($1 != 0 || $2 != 0) {
                if (!first) first = frame
                else if (zeros >= 64) {
                    gaps++; silent += zeros; if (zeros > longest) longest = zeros
                    at = at sprintf(" %.2f", (frame - zeros - first) / 44100)
                }
                zeros = 0; last = frame
            } else if (first) zeros++
        }
        END {
            printf "run %d: %.1f s of music, %d dropouts, %d frames silent in them, the longest %d%s%s%s\n",
                run, (last - first) / 44100, gaps, silent, longest,
                gaps ? ", at (s into the music)" at : "",
                said == "" ? "" : "; the saver said: ", said
        }'
done | tee "$work/runs"
awk '{ music += $3; drops += $7 } END {
    printf "every core busy: %d dropouts in %d runs, %.0f s of music\n", drops, NR, music }' "$work/runs"
