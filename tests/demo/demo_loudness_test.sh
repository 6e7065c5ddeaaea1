#!/usr/bin/env bash
# The demo songs are as loud as ordinary music with either General MIDI font Debian offers:
# integrated loudness from -18 to -14 LUFS and true peaks under -1 dBFS, as ffmpeg's ebur128
# filter measures kadenzo-render's output; and a font is measured once, then read from the cache.
# Usage: demo_loudness_test.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../fixtures/test_outcome.sh"
need ffmpeg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state

# loudness WAV: "I PEAK", the integrated loudness and the true peak.
loudness() {
    ffmpeg -nostats -hide_banner -i "$1" -af ebur128=peak=true -f null - 2>&1 |
        awk '$1 == "I:" { i = $2 } $1 == "Peak:" { p = $2 } END { print i, p }'
}

fonts=0
for font in /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/FluidR3_GM.sf2; do
    [ -f "$font" ] || continue
    fonts=$((fonts + 1))
    for song in DEMO1.MID DEMO2.CMP DEMO3.TDK; do
        out=$work/$(basename "$font" .sf2)-$song.wav
        "$build/bin/kadenzo-render" --quiet --soundfont "$font" "$build/demo/$song" "$out"
        read -r i peak < <(loudness "$out")
        echo "$(basename "$font") $song: $i LUFS, true peak $peak dBFS"
        awk -v i="$i" 'BEGIN { exit !(i >= -18 && i <= -14) }' ||
            fail "$song with $(basename "$font") measures $i LUFS, not -18 to -14"
        awk -v p="$peak" 'BEGIN { exit !(p < -1) }' ||
            fail "$song with $(basename "$font") peaks at $peak dBFS, not under -1"
    done
    grep -qF " $font" "$XDG_STATE_HOME/kadenzo/soundfont-loudness" ||
        fail "$font is not in the loudness cache"
done
[ "$fonts" -gt 0 ] || skip "neither TimGM6mb nor FluidR3 is installed"

# The cache is what the driver goes by: a font whose numbers say it is 10 dB louder than it is
# comes out 10 dB quieter, and measured afresh once it changes.
cache=$XDG_STATE_HOME/kadenzo/soundfont-loudness
font=$(awk 'NR == 2 { print $NF }' "$cache")
awk 'NR == 1 { print; next } { for (f = 3; f < NF; ++f) $f += 10; print }' "$cache" >"$cache.new"
mv "$cache.new" "$cache"
"$build/bin/kadenzo-render" --quiet --soundfont "$font" "$build/demo/DEMO1.MID" "$work/cached.wav"
read -r cached _ < <(loudness "$work/cached.wav")
read -r first _ < <(loudness "$work/$(basename "$font" .sf2)-DEMO1.MID.wav")
echo "with the cache's numbers 10 dB up: $cached LUFS (was $first)"
awk -v a="$first" -v b="$cached" 'BEGIN { d = a - b; exit !(d > 9 && d < 11) }' ||
    fail "the cached loudness was not used ($first, then $cached LUFS)"
echo "PASS"
