#!/bin/bash
# XScreenSaver 6 runs kadenzo-saver from its program list on a display with two monitors side by
# side (Xephyr with two Xinerama screens). `xscreensaver-command -select 1` starts one copy per
# monitor, each in XScreenSaver's window: no window of ours appears anywhere in the tree, both
# monitors are black, and exactly one stream plays on a private PulseAudio null sink.
# `-cycle` starts new copies and the music still plays once. `-deactivate` silences it within
# 200 ms and leaves no process of ours. Then, with a companion chosen (ours, then the installed
# hack Galaxy through the .SCR that `kadenzo-mkscr --sync-hacks` makes for it), every monitor
# shows the companion, not only the one whose copy plays, and one stream plays; with Kadenzo
# Notes, both monitors draw the notes of that one stream in their parts' colours, although only
# the copy that plays has the feed and the other copy's companion may start before it exists.
#   xscreensaver_test.sh BUILD_DIR   (on a private Xvfb display, which gives Xephyr its host display)
# XScreenSaver launches no program as root, so as root everything from the sound server on runs
# as nobody (setpriv) with a private HOME. Exits 77 (skipped) when a tool is missing.
set -uo pipefail
# fontconfig keeps what Kadenzo Notes asked of it until it ends (see lsan.supp).
export LSAN_OPTIONS=suppressions=$(dirname "$0")/../gui/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}
build=$1
soundfont=/usr/share/sounds/sf2/default-GM.sf2
source "$(dirname "$0")/desktop_lib.sh"

need xscreensaver xscreensaver-command Xephyr pulseaudio pactl parec sox xwininfo xdpyinfo \
    import convert
[ -r "$soundfont" ] || skip "no SoundFont at $soundfont"
start_work
start_xephyr 640x480 640x480
heads=$(xdpyinfo -ext XINERAMA | grep -c '^  head #')
[ "$heads" -eq 2 ] || fail "Xephyr shows $heads monitors, not two"
start_pulse
make_root
write_ini "$root/drive_c/WINDOWS/CONTROL.INI" '[Kadenzo]' 'SONG=C:\KADENZO3\DEMO1.MID' \
    'KadenzoPath=\KADENZO3\'

# Fades would start the program seconds late; locking and the splash need nothing of ours.
cat >"$HOME/.xscreensaver" <<EOT
mode: one
selected: 0
timeout: 1:00:00
lock: False
fade: False
unfade: False
splash: False
programs: "Kadenzo" $build/bin/kadenzo-saver --root \\n
EOT
own "$HOME/.xscreensaver"
"${as_user[@]}" xscreensaver -no-splash -verbose >"$work/xscreensaver.log" 2>&1 &
daemon=$!
pids+=("$daemon")
wait_for 20 '"${as_user[@]}" xscreensaver-command -time >/dev/null 2>&1' ||
    { cat "$work/xscreensaver.log"; fail "xscreensaver does not answer"; }

record_sink
"${as_user[@]}" xscreensaver-command -select 1 >/dev/null || fail "xscreensaver-command -select failed"
wait_for 20 '[ "$(copies | wc -l)" -ge 2 ]' ||
    { cat "$work/xscreensaver.log"; fail "not one copy per monitor: $(copies | wc -l) running"; }
wait_for 20 '[ "$(streams)" -eq 1 ]' || fail "$(streams) streams on the sink, not one"
wait_for 10 'sounding' || fail "nothing is heard on the sink"
# The copies that stay silent must stay silent, and all keep running.
sleep 1
[ "$(streams)" -eq 1 ] || fail "$(streams) streams on the sink, not one"
[ "$(copies | wc -l)" -eq 2 ] || fail "$(copies | wc -l) copies, not two"
# No window of ours is on the display, at any depth: the copies draw in XScreenSaver's. Only our
# own programs' windows count, since a desktop's other programs may show windows of their own.
others=$(xwininfo -root -tree | grep '^ *0x' | grep -E '\("kadenzo-[a-z-]*" ')
[ -z "$others" ] || fail "windows of ours beside XScreenSaver's: $others"
import -window root "$work/shot.png"
[ -z "${KADENZO_SHOT:-}" ] || cp "$work/shot.png" "$KADENZO_SHOT"
for half in 640x480+0+0 640x480+640+0; do
    peak=$(convert "$work/shot.png" -crop "$half" -format '%[fx:maxima]' info:)
    [ "$peak" = 0 ] || fail "the monitor at $half is not black"
done

# A new run (XScreenSaver cycling its programs) starts the new copies while the old ones are
# still ending: the music passes to one of them, and plays once.
"${as_user[@]}" xscreensaver-command -cycle >/dev/null || fail "xscreensaver-command -cycle failed"
wait_for 20 '[ "$(streams)" -eq 1 ] && [ "$(copies | wc -l)" -eq 2 ] && sounding' ||
    fail "after -cycle: $(copies | wc -l) copies, $(streams) streams"
sleep 1
[ "$(streams)" -eq 1 ] || fail "after -cycle: $(streams) streams on the sink, not one"

stop_at=$(frames)
started=$(date +%s%N)
"${as_user[@]}" xscreensaver-command -deactivate >/dev/null
wait_for 10 '[ -z "$(ours)" ]' || fail "processes of ours are left: $(ours)"
gone_ms=$((($(date +%s%N) - started) / 1000000))
wait_for 10 '[ "$(streams)" -eq 0 ]' || fail "a stream is left on the sink"
sleep 0.5
late_ms=$(last_sound_after "$stop_at")
echo "after -deactivate: last sound ${late_ms} ms later, no process of ours after ${gone_ms} ms"
[ "$late_ms" -le 200 ] || fail "the music went on ${late_ms} ms after -deactivate"

# hacks: the processes of installed hacks running for this test's HOME.
hacks() { processes_of "/usr/libexec/xscreensaver/*"; }
# drawn_on_both CHECK: CHECK HALF passes for both monitors of a fresh screenshot.
drawn_on_both() {
    import -window root "$work/shot.png" || return 1
    local half
    for half in 640x480+0+0 640x480+640+0; do
        "$1" "$half" || return 1
    done
}
lit() { [ "$(convert "$work/shot.png" -crop "$1" -format '%[fx:maxima]' info:)" != 0 ]; }
# Notes are drawn in colour, in the roll right of the lanes' names; a message such as "No note
# feed" is grey.
coloured() {
    local width=${1%%x*} rest=${1#*+}
    local x=${rest%%+*}
    convert "$work/shot.png" -crop "$((width - 240))x440+$((x + 200))+30" +repage -colorspace HSL \
        -channel G -separate -format '%[fx:maxima]' info: | awk '{ exit !($1 > 0.4) }'
}
# companion_on_both SCREEN NAME [CHECK]: with that companion chosen, both monitors show it
# (CHECK, by default lit), with one stream.
companion_on_both() {
    write_ini "$root/drive_c/WINDOWS/CONTROL.INI" '[Kadenzo]' 'SONG=C:\KADENZO3\DEMO1.MID' \
        'KadenzoPath=\KADENZO3\' "SCREEN=$1"
    own "$root/drive_c/WINDOWS/CONTROL.INI"
    "${as_user[@]}" xscreensaver-command -select 1 >/dev/null || fail "xscreensaver-command -select failed"
    wait_for 20 '[ "$(streams)" -eq 1 ] && sounding' || fail "with $1: $(streams) streams on the sink, not one"
    wait_for 20 "drawn_on_both ${3:-lit}" || fail "with $1 the companion does not show on both monitors"
    [ -z "${KADENZO_SHOT:-}" ] || cp "$work/shot.png" "$KADENZO_SHOT-$2.png"
    [ "$(streams)" -eq 1 ] || fail "with $1: $(streams) streams on the sink, not one"
    "${as_user[@]}" xscreensaver-command -deactivate >/dev/null
    wait_for 10 '[ -z "$(ours)" ] && [ -z "$(hacks)" ]' ||
        fail "with $1, processes are left: $(ours) $(hacks)"
    wait_for 10 '[ "$(streams)" -eq 0 ]' || fail "with $1 a stream is left on the sink"
}
companion=$build/bin/kadenzo-companion
companion_on_both "Z:${companion//\//\\}" stars
notes=$build/bin/kadenzo-notes
companion_on_both "Z:${notes//\//\\}" notes coloured
if [ -x /usr/libexec/xscreensaver/galaxy ]; then
    "${as_user[@]}" env KADENZO_ROOT="$root" "$build/bin/kadenzo-mkscr" --sync-hacks >/dev/null ||
        fail "kadenzo-mkscr --sync-hacks failed"
    companion_on_both 'C:\WINDOWS\galaxy.scr' galaxy
fi
echo "kadenzo-saver runs inside XScreenSaver on both monitors with one stream, and so does its companion"
