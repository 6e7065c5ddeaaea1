#!/bin/bash
# The README's recipes for the programs that start a saver by command, where this machine can run
# them: xautolock's locker line (`xautolock -locknow` stands for the idle minutes); xss-lock's
# notifier line, with seconds of idle time for minutes (Xephyr keeps the X server's screen-saver
# time; without systemd-logind xss-lock aborts right after it starts the notifier, so its lock
# step goes untested); and xsecurelock running kadenzo-saver as its saver, in its own window and
# with one stream, ended with xsecurelock. Then the saver alone in a framework's window (-root):
# SIGTERM ends it and the music is silent within 100 ms.
#   commands_test.sh BUILD_DIR   (on a private Xvfb display, which gives Xephyr its host display)
# Exits 77 (skipped) when a tool is missing.
set -uo pipefail
build=$1
soundfont=/usr/share/sounds/sf2/default-GM.sf2
source "$(dirname "$0")/desktop_lib.sh"

need xautolock xss-lock xset xsecurelock Xephyr xdotool pulseaudio pactl parec sox xwininfo xdpyinfo
[ -r "$soundfont" ] || skip "no SoundFont at $soundfont"
start_work
start_xephyr 800x600
start_pulse
make_root
write_ini "$root/drive_c/WINDOWS/CONTROL.INI" '[Kadenzo]' 'SONG=C:\KADENZO3\DEMO1.MID' \
    'KadenzoPath=\KADENZO3\'
own "$root"
record_sink
saver=$build/bin/kadenzo-saver

# xautolock -time 10 -locker 'kadenzo-saver /s'
"${as_user[@]}" xautolock -time 10 -locker "$saver /s" >"$work/xautolock.log" 2>&1 &
pids+=($!)
saver_shown() { xwininfo -root -tree | grep -q '("kadenzo-saver" "Kadenzo-saver")  800x600+0+0'; }
# xautolock takes -locknow only once it watches the display, and says nothing of one it missed,
# so it is asked again until the saver shows.
for ((asked = 0; asked < 15; asked++)); do
    xautolock -locknow 2>/dev/null
    wait_for 2 saver_shown && break
done
saver_shown || { xwininfo -root -tree; cat "$work/xautolock.log"; fail "xautolock started no saver"; }
wait_for 20 '[ "$(streams)" -eq 1 ]' || fail "$(streams) streams on the sink, not one"
wait_for 10 'sounding' || fail "nothing is heard on the sink"
xdotool key space
wait_for 10 '[ -z "$(ours)" ]' || fail "a key did not end the saver xautolock started"
echo "xautolock: -locknow starts the saver, a key ends it"
kill "${pids[-1]}"

# xset s 600 120; xss-lock -n 'kadenzo-saver /s' -- LOCKER, with 2 idle seconds for 600.
xset s 2 600
# In a subshell, so that its abort is no job notice of ours.
("${as_user[@]}" xss-lock -n "$saver /s" -- sh -c ": >'$work/locked'" >"$work/xss-lock.log" 2>&1
    true) 2>/dev/null &
pids+=($!)
wait_for 30 saver_shown || { cat "$work/xss-lock.log"; fail "xss-lock's notifier started no saver"; }
wait_for 20 '[ "$(streams)" -eq 1 ]' || fail "$(streams) streams on the sink, not one"
xset s off
xdotool key space
wait_for 10 '[ -z "$(ours)" ]' || fail "a key did not end the saver xss-lock started"
echo "xss-lock: the X server's screen saver starts the notifier, the saver; a key ends it"

# XSECURELOCK_SAVER=.../kadenzo-saver xsecurelock
"${as_user[@]}" env XSECURELOCK_SAVER="$saver" xsecurelock >"$work/xsecurelock.log" 2>&1 &
locker=$!
pids+=("$locker")
wait_for 20 '[ "$(copies | wc -l)" -eq 1 ] && [ "$(streams)" -eq 1 ]' ||
    { cat "$work/xsecurelock.log"; fail "xsecurelock runs $(copies | wc -l) savers and $(streams) streams"; }
others=$(xwininfo -root -tree | grep '^ *0x' | grep -E '\("kadenzo-[a-z-]*" ')
[ -z "$others" ] || fail "windows of ours beside xsecurelock's: $others"
wait_for 10 'sounding' || fail "nothing is heard under xsecurelock"
kill -TERM "$locker"
wait_for 10 '[ -z "$(ours)" ] && [ "$(streams)" -eq 0 ]' || fail "the saver outlives xsecurelock"
echo "xsecurelock: the saver plays in its window and ends with it"

# kadenzo-saver -root: SIGTERM ends it, and the music is silent within 100 ms.
"${as_user[@]}" "$saver" -root >"$work/saver.log" 2>&1 &
hosted=$!
pids+=("$hosted")
wait_for 20 '[ "$(streams)" -eq 1 ]' || { cat "$work/saver.log"; fail "-root plays no stream"; }
wait_for 10 'sounding' || fail "nothing is heard from -root"
stop_at=$(frames)
sent=$(date +%s%N)
kill -TERM "$hosted"
wait "$hosted"
status=$?
exit_ms=$((($(date +%s%N) - sent) / 1000000))
wait_for 10 '[ "$(streams)" -eq 0 ]' || fail "a stream is left on the sink"
sleep 0.5 # the recording must reach past the stop to show the silence after it
late_ms=$(last_sound_after "$stop_at")
echo "-root: last sound ${late_ms} ms after SIGTERM, the process gone after ${exit_ms} ms, exit status $status"
[ "$status" -eq 0 ] || fail "-root ended with status $status on SIGTERM"
[ "$late_ms" -le 100 ] || fail "the music went on ${late_ms} ms after SIGTERM"
