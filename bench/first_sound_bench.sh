#!/bin/bash
# The first sound of a song from the moment its player starts, the saver against FluidSynth's
# own player (`fluidsynth -a pulseaudio`, started the same way, playing the same file with the
# same font), each RUNS times in turn into a private PulseAudio server's null sink, recorded
# from its monitor: the median and worst of each and the saver's median against FluidSynth's,
# for each SoundFont given (default: TimGM6mb and FluidR3).
#   bench/first_sound_bench.sh [BUILD_DIR] [RUNS] [SOUNDFONT...]
# A figure, never a pass or fail.
set -uo pipefail
source "$(dirname "$0")/../tests/fixtures/live_saver.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-10}
shift 2 2>/dev/null
fonts=("$@")
[ ${#fonts[@]} -gt 0 ] || fonts=(/usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2)
for tool in pulseaudio pactl parec sox fluidsynth; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

live_work
live_server || { echo "no PulseAudio server starts here" >&2; exit 2; }
live_record rec 5
poll 5 recording

# first_sound_ms START_FRAME: milliseconds from START_FRAME to the first sample off zero.
first_sound_ms() {
    sox -t raw -e signed -b 16 -r 44100 -c 2 "$work/rec.raw" -t dat - 2>/dev/null |
        awk -v start="$1" '/^;/ { next } { frame++ } frame > start && ($2 != 0 || $3 != 0) {
            printf "%.1f\n", (frame - start) * 1000 / 44100; exit }'
}

# stats LABEL: the median and worst of the numbers on stdin.
stats() {
    sort -n | awk -v label="$1" '{ v[NR] = $1 } END {
        printf "%s: median %.1f ms, worst %.1f ms over %d runs\n", label, v[int((NR + 1) / 2)], v[NR], NR }'
}

for font in "${fonts[@]}"; do
    [ -r "$font" ] || { echo "no SoundFont $font" >&2; continue; }
    soundfont=$font
    live_song_root pulseaudio
    : >"$work/saver.ms"; : >"$work/fluidsynth.ms"
    for _ in $(seq "$runs"); do
        start=$(frames)
        start_saver
        sleep 1.5
        end_saver
        sleep 0.5
        first_sound_ms "$start" >>"$work/saver.ms"
        start=$(frames)
        fluidsynth -a pulseaudio -i -q -g 0.3 -r 44100 "$font" "$root/drive_c/KADENZO3/DEMO1.MID" \
            >/dev/null 2>&1 &
        player=$!
        sleep 1.5
        kill "$player"; wait "$player" 2>/dev/null; player=
        sleep 0.5
        first_sound_ms "$start" >>"$work/fluidsynth.ms"
    done
    echo "$(basename "$font"):"
    stats "  kadenzo-saver /s" <"$work/saver.ms"
    stats "  fluidsynth -a pulseaudio" <"$work/fluidsynth.ms"
    median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    awk -v a="$(median "$work/saver.ms")" -v b="$(median "$work/fluidsynth.ms")" \
        'BEGIN { printf "  saver against fluidsynth (medians): %.2fx\n", a / b }'
    rm -rf "$root"
done
echo "the recorder's own latency (5 ms) is in every figure alike"
