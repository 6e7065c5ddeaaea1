#!/bin/bash
# The saver with "Kadenzo Notes" as its companion, on the display it is given: a song of chords
# lights the screen, a song of the same length with no notes leaves it dark, and the companion
# ends with the saver (with_xvfb.sh -w gives it a window manager first, where one is wanted).
#   notes_gui_test.sh BUILD-FOLDER SCORES-FOLDER [SCREENSHOT]
set -euo pipefail
# fontconfig keeps what Kadenzo Notes asked of it until it ends (see lsan.supp).
export LSAN_OPTIONS=suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}
build=$1 scores=$2 screenshot=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make_root ROOT SONG: the real driver on the null output, which keeps time and feeds the notes
# without a sound device.
make_root() {
    local root=$1 song=$2 product=$1/drive_c/KADENZO3
    mkdir -p "$root/drive_c/WINDOWS/SYSTEM" "$product" "$root/dosdevices"
    ln -s ../drive_c "$root/dosdevices/c:"
    ln -s / "$root/dosdevices/z:"
    : >"$root/.kadenzo-prepared"
    ln -s "$build/lib/K3_MULTI.DLL" "$product/K3_MULTI.DLL"
    cp "$song" "$product/"
    printf '[Kadenzo]\r\nMIDIDLL=K3_MULTI.DLL\r\n\r\n[Driver]\r\nOutput=null\r\n' >"$product/K3.INI"
    printf '[Kadenzo]\r\nKadenzoPath=\\KADENZO3\\\r\nSONG=C:\\KADENZO3\\%s\r\nSCREEN=Z:%s\r\n' \
        "$(basename "$song")" "$build/bin/kadenzo-notes" >"$root/drive_c/WINDOWS/CONTROL.INI"
}

# lit SONG SHOT: the share of the screen lit while the song plays, past its title.
lit() {
    local name root saver notes
    name=$(basename "$1" .MID)
    root=$work/$name
    make_root "$root" "$1"
    KADENZO_ROOT=$root "$build/bin/kadenzo-saver" /s 2>"$work/$name.err" &
    saver=$!
    # The companion draws in the saver's own window, so it is found as the saver's child.
    notes=
    for _ in $(seq 200); do
        notes=$(ps -o pid= --ppid "$saver" | tr -d ' ')
        [ -n "$notes" ] && break
        sleep 0.05
    done
    sleep 5 # the song's title shows for its first four seconds
    import -window root "$2"
    kill "$saver"
    wait "$saver" || true
    if [ -n "$notes" ]; then
        for _ in $(seq 100); do kill -0 "$notes" 2>/dev/null || break; sleep 0.05; done
        if kill -0 "$notes" 2>/dev/null; then
            echo "FAIL: Kadenzo Notes ($notes) still runs after the saver ended" >&2
            kill "$notes"
            return 1
        fi
    else
        echo "FAIL: Kadenzo Notes did not start for $name" >&2
        cat "$work/$name.err" >&2
        return 1
    fi
    convert "$2" -colorspace Gray -threshold 15% -format '%[fx:mean]' info:
}

"$build/bin/kadenzo-score" "$scores/chords.score" "$work/CHORDS.MID"
"$build/bin/kadenzo-score" "$scores/silence.score" "$work/SILENCE.MID"
chords=$(lit "$work/CHORDS.MID" "$work/chords.png")
silence=$(lit "$work/SILENCE.MID" "$work/silence.png")
echo "lit share: chords $chords, silence $silence"
[ -n "$screenshot" ] && cp "$work/chords.png" "$screenshot"
awk -v c="$chords" -v s="$silence" 'BEGIN {
    if (c < 0.02) { print "FAIL: the chords lit only " c " of the screen"; exit 1 }
    if (s >= c / 4) { print "FAIL: the silent song lit " s ", a quarter of the chords (" c ") or more"; exit 1 }
    print "ok: chords light the screen, silence leaves it dark" }'
