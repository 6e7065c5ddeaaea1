#!/bin/bash
# The machine going to sleep while the saver plays live: a private D-Bus bus stands for the
# system bus, with python-dbusmock's logind on it, and a private PulseAudio server's null sink is
# recorded. The saver holds a delay inhibitor; PrepareForSleep(true) leaves the sink silent within
# 200 ms and the inhibitor let go once the music has faded; PrepareForSleep(false), the wake,
# brings no sound for the next 5 s.
#   live_sleep_test.sh BUILD_DIR
# Exits 77 (skipped) when PulseAudio, its tools, sox, dbus-daemon or python-dbusmock are missing;
# under CI=true those fail instead.
set -uo pipefail
source "$(dirname "$0")/../fixtures/live_saver.sh"
source "$(dirname "$0")/live_levels.sh"
build=$1
soundfont=/usr/share/sounds/sf2/default-GM.sf2
need_live pulseaudio pactl parec sox dbus-daemon
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null || skip "python3-dbusmock is not installed"

live_work
live_server || { cat "$work/pulse.log"; skip "no PulseAudio server starts here"; }
live_song_root

# The bus and its logind, never the machine's.
dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >"$work/bus.log" 2>&1 &
bus=$!
poll 5 test -s "$work/bus" || fail "the private bus does not start"
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$work/bus")
/usr/bin/python3 -m dbusmock --system --template logind >"$work/logind.log" 2>&1 &
logind=$!
trap 'kill $logind $bus 2>/dev/null; live_cleanup' EXIT

# login1 CALL [ARG]: ListInhibitors' holders, one per line; or PrepareForSleep emitted.
login1() {
    /usr/bin/python3 - "$@" <<'PY'
import sys, dbus
bus = dbus.bus.BusConnection(__import__("os").environ["DBUS_SYSTEM_BUS_ADDRESS"])
manager = bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
if sys.argv[1] == "holders":
    for what, who, why, mode, uid, pid in manager.ListInhibitors(
            dbus_interface="org.freedesktop.login1.Manager"):
        print(who, what, mode)
else:
    manager.EmitSignal("org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                       [dbus.Boolean(sys.argv[2] == "true")], dbus_interface="org.freedesktop.DBus.Mock")
PY
}
logind_up() { login1 holders >/dev/null 2>&1; }
poll 10 logind_up || { cat "$work/logind.log"; fail "the mocked logind does not answer"; }
ours_held() { login1 holders | grep -q '^Kadenzo sleep delay$'; }
ours_let_go() { ! ours_held; }

live_record rec 20
poll 5 recording || fail "the null sink's monitor records nothing"
start_saver
poll 10 ours_held || { login1 holders; cat "$work/saver.log"; fail "the saver holds no delay inhibitor"; }
sleep 3
slept=$(frames)
login1 emit true
poll 2 ours_let_go ||
    { login1 holders; fail "the inhibitor is still held 2 s after PrepareForSleep"; }
released=$(frames)
sleep 1
woke=$(frames)
login1 emit false
sleep 5
end_saver
stop_recording
cat "$work/saver.log"

live_wav rec
window_levels "$work/rec.wav" "$work/levels"
awk -v slept="$slept" -v released="$released" -v woke="$woke" -v gone="$GoneLevel" \
    -v music="$MusicLevel" '
    { t = $1 * 441; level[$1] = $2; n = $1 + 1 }
    END {
        s = int(slept / 441); w = int(woke / 441)
        for (i = 0; i < s; i++) if (level[i] > music) heard++
        if (heard < 100) { printf "FAIL: only %d windows of music before the sleep\n", heard; exit 1 }
        last = -1
        for (i = s; i < n; i++) if (level[i] > gone) last = i
        quiet = (last < 0 ? 0 : (last - s + 1) * 10)
        printf "music in %d windows before PrepareForSleep; the last sound %d ms after it; the inhibitor let go within %d ms\n", heard, quiet, (released - slept) * 1000 / 44100
        for (i = w; i < n; i++) if (level[i] > gone) after++
        printf "after PrepareForSleep(false): %d windows of sound in %.1f s\n", after, (n - w) / 100
        bad = 0
        if (quiet > 200) { print "FAIL: sound went on past 200 ms after PrepareForSleep"; bad = 1 }
        if (after > 0) { print "FAIL: sound after the wake"; bad = 1 }
        if ((n - w) < 450) { print "FAIL: the recording ends too soon after the wake"; bad = 1 }
        exit bad
    }' "$work/levels" || exit 1
echo "PASS"
