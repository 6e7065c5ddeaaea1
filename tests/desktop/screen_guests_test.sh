#!/bin/bash
# What a companion shows, and the screen it shows on:
# - a companion that opens a window of its own (xlogo, any ordinary X program) is seen under
#   /s: its window is taken into the saver's window and sized to the screen, the keyboard stays
#   the saver's, and one key ends the saver and xlogo;
# - the X screen growing under a running saver (from 1280x720 to 2560x720, as when a monitor is
#   plugged in; Xvfb's RandR) leaves no pixel of the desktop visible after a second, and the
#   music plays on through it.
#   screen_guests_test.sh BUILD_DIR   (on a private Xvfb display of 2560x720)
# Exits 77 (skipped) when a tool is missing.
set -uo pipefail
build=$(realpath "$1")
soundfont=/usr/share/sounds/sf2/default-GM.sf2
source "$(dirname "$0")/desktop_lib.sh"

need pulseaudio pactl parec sox xwininfo xdotool xrandr xsetroot xlogo import convert
[ -r "$soundfont" ] || skip "no SoundFont at $soundfont"
# The screen starts at half its size, as one monitor, and grows later.
xrandr --fb 1280x720 >/dev/null 2>&1
[ "$(xdpyinfo | awk '/dimensions:/ { print $2 }')" = 1280x720 ] || skip "this X server cannot change its size (RandR)"
start_work
start_pulse
make_root
desktop_colour='#13579b'
xsetroot -solid "$desktop_colour"
desktop_pixels() {
    import -window root "$work/shot.png" 2>/dev/null || { echo 999999; return; }
    convert "$work/shot.png" -fill black +opaque "$desktop_colour" -fill white -opaque "$desktop_colour" \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}
saver_id() { xwininfo -root -tree | awk '/"Kadenzo Screen Saver": \("kadenzo-saver"/ { print $1; exit }'; }
logos() { processes_of "$(command -v xlogo)"; }

# xlogo as the companion: any program can be one, through a saver file naming it.
windows=$root/drive_c/WINDOWS
"${as_user[@]}" "$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Logo" --host "$(command -v xlogo)" \
    --drop-saver-args "$windows/LOGO.SCR" || fail "kadenzo-mkscr failed"
launch_saver 'C:\WINDOWS\LOGO.SCR'
wait_for 20 '[ -n "$(saver_id)" ]' || { cat "$work/saver.log"; fail "no saver window"; }
wait_for 20 '[ -n "$(logos)" ]' || { cat "$work/saver.log"; fail "xlogo did not start"; }
logo_inside() {
    xwininfo -tree -id "$(saver_id)" | grep -q '"xlogo": ("xlogo" "XLogo")  1280x720+0+0'
}
wait_for 10 logo_inside || { xwininfo -root -tree | grep -B3 -i logo; fail "xlogo's window is not in the saver's window at the screen's size"; }
xwininfo -id "$(xwininfo -tree -id "$(saver_id)" | awk '/"xlogo": \("xlogo"/ { print $1; exit }')" |
    grep -q 'Map State: IsViewable' || fail "xlogo's window is not shown"
# xlogo paints white where the saver is black: it is seen.
import -window root "$work/logo.png"
[ "$(convert "$work/logo.png" -format '%[fx:mean > 0.2]' info:)" = 1 ] || fail "xlogo is not seen on the screen"
[ -z "${KADENZO_SHOT:-}" ] || cp "$work/logo.png" "$KADENZO_SHOT-logo.png"
xdotool key space
wait_for 10 '! kill -0 "$saver" 2>/dev/null' || fail "a key did not end the saver"
wait_for 10 '[ -z "$(logos)" ]' || fail "xlogo is left running"
echo "xlogo's own window shows inside the saver's, at the screen's size, and a key ends both"

# The screen grows under the saver with music and the star field.
record_sink
"${as_user[@]}" "$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Kadenzo Starfield" \
    --host "$build/bin/kadenzo-companion" "$windows/KZSTARS.SCR" || fail "kadenzo-mkscr failed"
launch_saver 'C:\WINDOWS\KZSTARS.SCR'
wait_for 20 '[ -n "$(saver_id)" ]' || { cat "$work/saver.log"; fail "no saver window"; }
wait_for 20 'sounding' || fail "the saver plays nothing"
[ "$(desktop_pixels)" -eq 0 ] || fail "the desktop shows beside the saver before the screen grows"
before=$(frames)
xrandr --fb 2560x720 >/dev/null 2>&1
[ "$(xdpyinfo | awk '/dimensions:/ { print $2 }')" = 2560x720 ] || fail "the screen did not grow"
sleep 1
left=$(desktop_pixels)
[ -z "${KADENZO_SHOT:-}" ] || cp "$work/shot.png" "$KADENZO_SHOT-grown.png"
[ "$left" -eq 0 ] || fail "$left pixels of the desktop show a second after the screen grew"
sounding || fail "the music stopped when the screen grew"
[ "$(frames)" -gt "$before" ] || fail "nothing was recorded while the screen grew"
# No dropout from just before the change on: a dropout is a run of at least 64 frames of exact
# zero on both channels, which an offline render of this song never has; the live test's bound
# (two short ones at most, none of 10 ms) holds here too.
gaps=$(tail -c +$((before * 4 + 1)) "$work/rec.raw" |
    sox -t raw -e signed -b 16 -r 44100 -c 2 - -t dat - | awk '
        /^;/ { next }
        { if ($2 == 0 && $3 == 0) { run++; next }
          if (seen && run >= 64) { gaps++; if (run > longest) longest = run }
          seen = 1; run = 0 }
        END { printf "%d %d\n", gaps, longest }')
read -r count longest <<<"$gaps"
[ "$count" -le 2 ] && [ "$longest" -lt 441 ] ||
    fail "the sound dropped out while the screen grew: $count gaps, the longest $longest frames"
xdotool key space
wait_for 10 '! kill -0 "$saver" 2>/dev/null' || fail "a key did not end the saver"
echo "the saver covers the screen grown to 2560x720 within a second, with the music playing on without a dropout ($count gaps)"
