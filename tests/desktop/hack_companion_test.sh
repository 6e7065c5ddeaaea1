#!/bin/bash
# An installed XScreenSaver hack as the companion of kadenzo-saver /s: the root is prepared as
# `make demo` prepares it (`kadenzo-mkscr --sync-hacks`), which makes galaxy.scr, "SCRNSAVE :
# Galaxy"; with it chosen, Galaxy draws on the saver's screen (a screenshot holds more than
# black) while one stream plays on a private PulseAudio null sink, and one key ends the saver,
# the music and Galaxy, Galaxy before its window goes (no X error on its way out).
#   hack_companion_test.sh BUILD_DIR   (on a private Xvfb display)
# Exits 77 (skipped) when a tool or Galaxy (xscreensaver-data) is missing.
set -uo pipefail
build=$1
soundfont=/usr/share/sounds/sf2/default-GM.sf2
galaxy=/usr/libexec/xscreensaver/galaxy
source "$(dirname "$0")/desktop_lib.sh"

need pulseaudio pactl parec sox xwininfo xdotool import convert
[ -r "$soundfont" ] || skip "no SoundFont at $soundfont"
[ -x "$galaxy" ] || skip "Galaxy is not installed (xscreensaver-data; scripts/install-deps.sh --test)"
start_work
start_pulse
make_root
record_sink

# galaxies: the Galaxy processes running for this test's HOME.
galaxies() { processes_of "$galaxy"; }

"${as_user[@]}" env KADENZO_ROOT="$root" "$build/bin/kadenzo-mkscr" --sync-hacks >"$work/sync.log" 2>&1 ||
    { cat "$work/sync.log"; fail "kadenzo-mkscr --sync-hacks failed"; }
scr=$root/drive_c/WINDOWS/galaxy.scr
[ -f "$scr" ] || { cat "$work/sync.log"; fail "no galaxy.scr was made"; }
grep -qa 'SCRNSAVE : Galaxy' "$scr" || fail "galaxy.scr is not described as Galaxy"

launch_saver 'C:\WINDOWS\galaxy.scr'
wait_for 20 'xwininfo -root -tree | grep -q "\"Kadenzo Screen Saver\""' ||
    { cat "$work/saver.log"; fail "no saver window"; }
wait_for 20 '[ "$(streams)" -eq 1 ] && sounding' || fail "$(streams) streams on the sink, not one that sounds"
wait_for 20 '[ -n "$(galaxies)" ]' || { cat "$work/saver.log"; fail "Galaxy did not start"; }
drawn() {
    import -window root "$work/shot.png" || return 1
    [ "$(convert "$work/shot.png" -format '%[fx:maxima]' info:)" != 0 ]
}
wait_for 20 drawn || fail "the screen stays black: Galaxy does not draw on the saver's screen"
[ -z "${KADENZO_SHOT:-}" ] || cp "$work/shot.png" "$KADENZO_SHOT"
[ "$(streams)" -eq 1 ] || fail "$(streams) streams on the sink, not one"

xdotool key space
wait_for 10 '! kill -0 "$saver" 2>/dev/null' || fail "a key did not end the saver"
wait_for 10 '[ -z "$(galaxies)" ]' || fail "Galaxy is left running: $(galaxies)"
wait_for 10 '[ "$(streams)" -eq 0 ]' || fail "a stream is left on the sink"
# Galaxy ends while the window it draws in is still there, so it meets no window that is gone.
if grep -E 'X error|BadDrawable|BadWindow' "$work/saver.log"; then
    fail "Galaxy drew in a window that had gone"
fi
echo "Galaxy, made a companion from its settings file, draws on the saver's screen with one stream, and a key ends both"
