#!/bin/bash
# Renders Debian's openttd-openmsx songs through kadenzo-render with a General MIDI SoundFont and
# prints, per song, its peak, how many samples are at full scale (clipped) and its RMS level.
# Ends non-zero when any song clips or the quietest one falls under an RMS of 0.02.
#   scripts/openmsx-levels.sh [BUILD_DIR] [SOUNDFONT]
# Needs the openttd-openmsx and sox packages (scripts/install-deps.sh --test installs them).
set -uo pipefail
build=${1:-build}
soundfont=${2:-/usr/share/sounds/sf2/default-GM.sf2}
songs=/usr/share/games/openttd/baseset/openmsx
render=$build/bin/kadenzo-render

[ -x "$render" ] || { echo "no $render: build first" >&2; exit 2; }
[ -d "$songs" ] || { echo "no $songs: install openttd-openmsx" >&2; exit 2; }
command -v sox >/dev/null || { echo "sox is not installed" >&2; exit 2; }
[ -r "$soundfont" ] || { echo "no SoundFont $soundfont" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One song: its name, peak sample, clipped samples and RMS (of full scale), on one line.
measure() {
    local song=$1 soundfont=$2 render=$3 work=$4
    local name wave
    name=$(basename "$song" .mid)
    wave=$work/$name.wav
    if ! "$render" --quiet --soundfont "$soundfont" "$song" "$wave" 2>"$work/$name.err"; then
        echo "$name render-failed 0 0"
        return
    fi
    local max min rms
    read -r max min rms < <(sox "$wave" -n stat 2>&1 | awk '
        /^Maximum amplitude/ { max = $3 } /^Minimum amplitude/ { min = $3 }
        /^RMS +amplitude/ { rms = $3 } END { print max, min, rms }')
    local clipped=0
    # Only a song that reaches full scale needs its samples counted.
    if awk -v a="$max" -v b="$min" 'BEGIN { exit !(a >= 0.99997 || b <= -1.0) }'; then
        clipped=$(sox "$wave" -t s16 - | od -An -v -td2 -w2 | awk '$1 >= 32767 || $1 <= -32768 { n++ } END { print n + 0 }')
    fi
    local peak
    peak=$(awk -v a="$max" -v b="$min" 'BEGIN { p = (a > -b ? a : -b); printf "%.4f", p }')
    echo "$name $peak $clipped $rms"
    rm -f "$wave"
}
export -f measure

find "$songs" -name '*.mid' | sort |
    xargs -P "$(nproc)" -I{} bash -c 'measure "$@"' _ {} "$soundfont" "$render" "$work" \
    >"$work/levels.txt"

sort "$work/levels.txt" | awk -v font="$(basename "$soundfont")" '
    BEGIN { printf "%-28s %8s %8s %8s\n", "song (" font ")", "peak", "clipped", "RMS" }
    $2 == "render-failed" { printf "%-28s render failed\n", $1; failed++; next }
    {
        printf "%-28s %8s %8d %8.4f\n", $1, $2, $3, $4
        songs++; clipped += $3; if ($3 > 0) clippedSongs++
        if (quietest == "" || $4 < quietest) { quietest = $4; quietestName = $1 }
        if ($2 > loudest) loudest = $2
    }
    END {
        printf "%d songs: %d clipped samples in %d songs, highest peak %.4f, quietest RMS %.4f (%s)\n",
               songs, clipped, clippedSongs, loudest, quietest, quietestName
        exit (failed > 0 || clipped > 0 || quietest < 0.02)
    }'
