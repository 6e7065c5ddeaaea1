#!/bin/bash
# The README's swayidle line under a Wayland compositor: sway on its headless backend, with
# XWayland, runs `swayidle timeout 2 'kadenzo-saver /s'` (seconds for the README's minutes).
# With no input devices the session is idle at once: the saver starts under XWayland, its
# window covers the X screen, one stream plays on a private PulseAudio null sink, and a key
# (sent through XWayland's XTEST, as no Wayland input device exists here) ends it.
#   swayidle_test.sh BUILD_DIR
# Exits 77 (skipped) when a tool is missing or sway cannot start here.
set -uo pipefail
build=$1
soundfont=/usr/share/sounds/sf2/default-GM.sf2
source "$(dirname "$0")/desktop_lib.sh"

need sway swayidle Xwayland pulseaudio pactl parec sox
[ -r "$soundfont" ] || skip "no SoundFont at $soundfont"
start_work
unset DISPLAY WAYLAND_DISPLAY
start_pulse
make_root
write_ini "$root/drive_c/WINDOWS/CONTROL.INI" '[Kadenzo]' 'SONG=C:\KADENZO3\DEMO1.MID' \
    'KadenzoPath=\KADENZO3\'
own "$root"
record_sink

cat >"$work/sway.conf" <<EOT
xwayland enable
exec swayidle timeout 2 '$build/bin/kadenzo-saver /s'
EOT
own "$work/sway.conf"
"${as_user[@]}" env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
pids+=($!)
wait_for 30 '[ -n "$(copies)" ]' || { cat "$work/sway.log"; skip "swayidle started no saver: sway may not run here"; }
saver=$(copies | head -n1)
# The saver's own compositor, the one sway serves to the programs it starts.
saver_environment() { tr '\0' '\n' <"/proc/$saver/environ" | sed -n "s/^$1=//p"; }
export WAYLAND_DISPLAY=$(saver_environment WAYLAND_DISPLAY)
export XDG_RUNTIME_DIR=$(saver_environment XDG_RUNTIME_DIR)
[ -n "$WAYLAND_DISPLAY" ] || fail "the saver runs without a Wayland display"
wait_for 20 '[ "$(streams)" -eq 1 ]' || fail "$(streams) streams on the sink, not one"
wait_for 10 'sounding' || fail "nothing is heard on the sink"
mkfifo "$work/keys"
"$build/tests/wayland-virtual-input" <"$work/keys" >"$work/keys.out" 2>&1 &
pids+=($!)
exec 7>"$work/keys"
wait_for 10 'grep -q ready "$work/keys.out"' || fail "the test's keyboard does not start: $(cat "$work/keys.out")"
echo "key 57" >&7
wait_for 10 '[ -z "$(ours)" ]' || fail "a key did not end the saver"
wait_for 10 '[ "$(streams)" -eq 0 ]' || fail "a stream is left on the sink"
echo "swayidle: the saver starts with its own Wayland screen and one stream, a key ends it"
