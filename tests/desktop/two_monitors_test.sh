#!/bin/bash
# kadenzo-saver /s on a display with two monitors side by side (Xephyr with two Xinerama
# screens over a patterned root): its window covers both, a screenshot shows both black, one
# stream plays on a private PulseAudio null sink; with the companion chosen, the companion draws
# stars on each monitor in the saver's own window, and makes no window of its own; Kadenzo Notes
# draws the notes in colour on each. The saver's window carries its WM_NAME and WM_CLASS.
#   two_monitors_test.sh BUILD_DIR   (on a private Xvfb display, which gives Xephyr its host display)
# Exits 77 (skipped) when a tool is missing.
set -uo pipefail
# fontconfig keeps what Kadenzo Notes asked of it until it ends (see lsan.supp).
export LSAN_OPTIONS=suppressions=$(dirname "$0")/../gui/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}
build=$1
soundfont=/usr/share/sounds/sf2/default-GM.sf2
source "$(dirname "$0")/desktop_lib.sh"

need Xephyr pulseaudio pactl parec sox xwininfo xdpyinfo import convert
[ -r "$soundfont" ] || skip "no SoundFont at $soundfont"
start_work
start_xephyr 640x480 640x480
heads=$(xdpyinfo -ext XINERAMA | grep -c '^  head #')
[ "$heads" -eq 2 ] || fail "Xephyr shows $heads monitors, not two"
start_pulse
make_root
record_sink

# black_fraction GEOMETRY: how much of that part of the screen is black, 0 to 1.
black_fraction() {
    convert "$work/shot.png" -crop "$1" +repage -fill white +opaque black -format '%[fx:1-mean]' info:
}
halves=(640x480+0+0 640x480+640+0)

# run_saver COMPANION: starts the saver with that SCREEN setting and waits for its window.
run_saver() {
    launch_saver "$1"
    wait_for 20 'xwininfo -root -tree | grep -q "\"Kadenzo Screen Saver\": (\"kadenzo-saver\" \"Kadenzo-saver\")  1280x480+0+0"' ||
        { xwininfo -root -tree; cat "$work/saver.log"; fail "no saver window over both monitors"; }
    wait_for 20 '[ "$(streams)" -eq 1 ]' || fail "$(streams) streams on the sink, not one"
    wait_for 10 'sounding' || fail "nothing is heard on the sink"
}

stop_saver() {
    kill -TERM "$saver"
    wait_for 5 '[ -z "$(ours)" ]' || { ps -o pid,ppid,stat,args -p "$(ours | tr "\n" ,)1"; cat "$work/saver.log"; fail "processes of ours are left: $(ours)"; }
    wait_for 5 '[ "$(streams)" -eq 0 ]' || fail "a stream is left on the sink"
}

# Without a companion: both monitors black, one stream.
run_saver ''
wait_for 10 'import -window root "$work/shot.png" && [ "$(black_fraction 1280x480+0+0)" = 1 ]' ||
    fail "the screen is not all black: $(black_fraction "${halves[0]}") and $(black_fraction "${halves[1]}") black"
[ -z "${KADENZO_SHOT:-}" ] || cp "$work/shot.png" "$KADENZO_SHOT-black.png"
stop_saver

# With the companion: stars on both monitors, drawn in the saver's window.
companion=$build/bin/kadenzo-companion
run_saver "Z:${companion//\//\\}"
stars() {
    import -window root "$work/shot.png" || return 1
    local half fraction
    for half in "${halves[@]}"; do
        fraction=$(black_fraction "$half")
        # Mostly black sky, some stars: neither the bare pattern nor an empty screen.
        awk -v f="$fraction" 'BEGIN { exit !(f > 0.9 && f < 1) }' || return 1
    done
}
wait_for 20 stars || fail "no stars on both monitors: $(black_fraction "${halves[0]}") and $(black_fraction "${halves[1]}") black"
[ -z "${KADENZO_SHOT:-}" ] || cp "$work/shot.png" "$KADENZO_SHOT-stars.png"
! xwininfo -root -tree | grep -q '"kadenzo-companion"' ||
    { xwininfo -root -tree; fail "the companion made a window of its own"; }
[ "$(streams)" -eq 1 ] || fail "$(streams) streams on the sink, not one"
stop_saver

# With Kadenzo Notes: the notes in their parts' colours on both monitors, in each one's roll right
# of the lanes' names (a message would be grey).
notes=$build/bin/kadenzo-notes
run_saver "Z:${notes//\//\\}"
coloured_halves() {
    import -window root "$work/shot.png" || return 1
    local half
    for half in 400x440+200+30 400x440+840+30; do
        convert "$work/shot.png" -crop "$half" +repage -colorspace HSL -channel G -separate \
            -format '%[fx:maxima]' info: | awk '{ exit !($1 > 0.4) }' || return 1
    done
}
wait_for 20 coloured_halves || fail "Kadenzo Notes does not draw notes on both monitors"
[ -z "${KADENZO_SHOT:-}" ] || cp "$work/shot.png" "$KADENZO_SHOT-notes.png"
stop_saver

echo "the saver and its companion cover both monitors, with one stream"
