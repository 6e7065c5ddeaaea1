#!/bin/bash
# kadenzo-render beside FluidSynth's own file renderer (fluidsynth -ni -F, one thread) and beside
# the floor of the driver's design (render-floor: FluidSynth alone, set up as the driver sets it
# up, on the driver's thread count), on a dense song and two others of Debian's openttd-openmsx
# and on a small and a large SoundFont. Each command runs RUNS times (default 5), in turn with
# the others so that a machine whose speed drifts treats them alike; the medians of wall time,
# CPU time (user + system, the kernel's account of the finished process) and peak memory are
# printed, and the ratios. On a shared machine wall time is noisy: CPU time is the steadier one.
#
# Usage: bench/render_vs_fluidsynth.sh [BUILD_DIR]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-5}
songs=/usr/share/games/openttd/baseset/openmsx
fonts=(/usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/default-GM.sf2)
# tttheme2 is the densest of the set: 110 events a second, with pitch-bend and pressure streams;
# 5432gone_redfarn and ttsong_iii_imuh3 are the shortest (62 and 66 s), where start-up weighs most.
names=(tttheme2 linns_basket midnight_snow_run 5432gone_redfarn ttsong_iii_imuh3)
threads=$(sed -n 's/^constexpr unsigned RenderThreads = \([0-9]*\);.*/\1/p' \
    "$here/../musicdriver/driver.cpp")
for tool in fluidsynth /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done
[ -d "$songs" ] || { echo "needs Debian's openttd-openmsx ($songs)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run: "wall cpu peak-KiB" of the command.
measure() {
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || {
        echo "failed: $*" >&2
        exit 1
    }
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column_of() { awk -v c="$2" '{ print $c }' "$1" | median; }

printf '%-18s %-10s | %-20s | %-20s | %-20s | %-11s %-11s | %s\n' song font \
    "fluidsynth -F" "floor, $threads threads" "kadenzo-render" "vs -F wall" "vs -F cpu" \
    "vs floor cpu"
printf '%-18s %-10s | %-20s | %-20s | %-20s |\n' "" "" "wall  cpu   MiB" "wall  cpu   MiB" \
    "wall  cpu   MiB"
for name in "${names[@]}"; do
    for font in "${fonts[@]}"; do
        song=$songs/$name.mid
        : >"$work/fs"; : >"$work/floor"; : >"$work/ours"
        for ((i = 0; i < runs; ++i)); do
            measure fluidsynth -ni -q -g 0.3 -r 44100 -F "$work/fs.wav" "$font" "$song" >>"$work/fs"
            measure "$build/bin/render-floor" "$font" "$song" "$threads" >>"$work/floor"
            measure "$build/bin/kadenzo-render" --quiet --soundfont "$font" "$song" \
                "$work/ours.wav" >>"$work/ours"
        done
        line=()
        for f in fs floor ours; do
            for c in 1 2 3; do
                line+=("$(column_of "$work/$f" $c)")
            done
        done
        awk -v song="$name" -v font="$(basename "$font" .sf2)" -v l="${line[*]}" 'BEGIN {
            split(l, v, " ")
            printf "%-18s %-10s | %5.2f %5.2f %6.1f | %5.2f %5.2f %6.1f | %5.2f %5.2f %6.1f | %-11.2f %-11.2f | %.2f\n",
                song, font, v[1], v[2], v[3] / 1024, v[4], v[5], v[6] / 1024, v[7], v[8],
                v[9] / 1024, v[7] / v[1], v[8] / v[2], v[8] / v[5]
        }'
    done
done
