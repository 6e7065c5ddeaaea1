#!/bin/bash
# A screenshot of Kadenzo Notes drawing a song, as a user's screen shows it: the saver plays SONG
# on the null output (time kept, notes fed, no sound device needed) with Kadenzo Notes as its
# companion on a private Xvfb of WIDTHxHEIGHT, whose Xft.dpi is DPI, and the screen is taken
# SECONDS into the song.
#   scripts/notes-screenshot.sh BUILD_DIR SONG OUTPUT.png [SECONDS] [WIDTHxHEIGHT] [DPI]
# A playlist (.JKB) brings the files beside it, which its entries name in C:\KADENZO3. The
# README's pictures of Kadenzo Notes are taken with it.
set -euo pipefail
build=$(cd "$1" && pwd)
song=$2 output=$3 seconds=${4:-12} size=${5:-1280x720} dpi=${6:-96}
for tool in Xvfb xrdb import; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done
work=$(mktemp -d)
xvfb='' saver=''
cleanup() {
    for pid in $saver $xvfb; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# -noreset: the server keeps the resource below when xrdb, its only client yet, leaves.
Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${size}x24" 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
echo "Xft.dpi: $dpi" | xrdb -merge

root=$work/root product=$work/root/drive_c/KADENZO3
mkdir -p "$root/drive_c/WINDOWS/SYSTEM" "$product" "$root/dosdevices"
ln -s ../drive_c "$root/dosdevices/c:"
ln -s / "$root/dosdevices/z:"
ln -s "$build/lib/K3_MULTI.DLL" "$product/K3_MULTI.DLL"
name=$(basename "$song")
cp "$song" "$product/$name"
case "$name" in
*.JKB | *.jkb) # a playlist names its songs in the product folder, where they lie beside it
    for entry in "$(dirname "$song")"/*; do
        [ -f "$entry" ] && cp "$entry" "$product/"
    done ;;
esac
printf '[Kadenzo]\r\nMIDIDLL=K3_MULTI.DLL\r\n\r\n[Driver]\r\nOutput=null\r\n' >"$product/K3.INI"
printf '[Kadenzo]\r\nKadenzoPath=\\KADENZO3\\\r\nSONG=C:\\KADENZO3\\%s\r\nSCREEN=Z:%s\r\n' \
    "$name" "$build/bin/kadenzo-notes" >"$root/drive_c/WINDOWS/CONTROL.INI"
KADENZO_ROOT=$root "$build/bin/kadenzo-saver" /s >"$work/saver.log" 2>&1 &
saver=$!
sleep "$seconds"
import -window root "$output"
