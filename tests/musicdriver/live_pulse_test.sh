#!/bin/bash
# Plays the demo song live through a private PulseAudio server whose only sink is a null sink,
# records that sink, and checks that music came out without dropouts, that Enter silences it at
# once, and that nothing is left connected to the server afterwards.
#   live_pulse_test.sh BUILD_DIR
# Exits 77 (skipped) when PulseAudio, its tools or sox are missing, or no server can start here;
# under CI=true those fail instead, so that CI never passes without having played live.
set -uo pipefail
source "$(dirname "$0")/../fixtures/private_pulse.sh"
source "$(dirname "$0")/../fixtures/live_root.sh"
build=$1
soundfont=/usr/share/sounds/sf2/default-GM.sf2

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() {
    [ "${CI:-}" = true ] && fail "$* (CI=true: the live path must run)"
    echo "SKIP: $*"
    exit 77
}
for tool in pulseaudio pactl parec sox; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -r "$soundfont" ] || skip "no SoundFont at $soundfont"

work=$(mktemp -d)
server='' recorder='' saver=''
cleanup() {
    exec 3>&- 2>/dev/null
    for pid in $saver $recorder $server; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The server, its socket, cookie and state all live in the work folder.
private_pulse_environment "$work"
unset DISPLAY
start_private_pulse "$work"
server=$pulse_pid
wait_private_pulse 5 || { cat "$work/pulse.log"; skip "no PulseAudio server starts here"; }
private_pulse_realtime

# A Windows root as the demo prepares one, playing the demo song live.
root=$work/root
# No AudioDriver: the automatic choice, which is what users get, must find the sound server.
make_live_root "$root" "$build" "$soundfont"
printf '[Kadenzo]\r\nSONG=C:\\KADENZO3\\DEMO1.MID\r\nKadenzoPath=\\KADENZO3\\\r\n' \
    >"$root/drive_c/WINDOWS/CONTROL.INI"

# Raw frames, so that the file's size tells how far the recording has come.
format=(--format=s16le --rate=44100 --channels=2)
parec -d kz.monitor --latency-msec=20 --raw "${format[@]}" >"$work/rec.raw" &
recorder=$!
# The recorder is the listener's ear: on a busy machine it must not lose what the sink played.
chrt -f -p 5 "$recorder" >/dev/null 2>&1 || true
frames() { echo $(($(stat -c %s "$work/rec.raw") / 4)); }
for _ in $(seq 50); do [ "$(frames)" -gt 0 ] && break; sleep 0.1; done
[ "$(frames)" -gt 0 ] || fail "the null sink's monitor records nothing"
mkfifo "$work/keys"
KADENZO_ROOT=$root "$build/bin/kadenzo-saver" /s <"$work/keys" >"$work/saver.log" 2>&1 &
saver=$!
exec 3>"$work/keys"
sleep 7
# The driver's own PulseAudio output plays, not another library's way to the same server.
pactl list clients | grep -q 'application.name = "Kadenzo"' ||
    { pactl list clients; fail "the driver's PulseAudio output is not what plays"; }
printf '\n' >&3
stopped=$(frames)
for _ in $(seq 30); do kill -0 "$saver" 2>/dev/null || break; sleep 0.1; done
kill -0 "$saver" 2>/dev/null && fail "the saver still runs 3 s after Enter"
wait "$saver"
status=$?
saver=
sleep 1
kill -INT "$recorder"
wait "$recorder"
recorder=
cat "$work/saver.log"
[ "$status" -eq 0 ] || fail "the saver ended with status $status"
clients=$(pactl list short clients | grep -cv pactl)
[ "$clients" -eq 0 ] || fail "$clients clients are still connected to the sound server"

sox -t raw -e signed -b 16 -r 44100 -c 2 "$work/rec.raw" "$work/rec.wav"
sox "$work/rec.wav" -n stat 2>&1 | grep -E 'Length|RMS +amplitude|Maximum amplitude'
# Sound is any sample off zero. Gaps are runs of at least 64 frames of exact zero on both
# channels between the first and last sound: an offline render of this song has none.
sox "$work/rec.wav" -t dat - | awk -v stop="$stopped" '
    /^;/ { if ($2 == "Sample" && $3 == "Rate") rate = $4; next }
    {
        n++
        if ($2 == 0 && $3 == 0) { run++; next }
        if (first == 0) first = n
        else if (run >= 64) {
            gaps++
            if (run > longest) { longest = run; longestAt = (n - run - first) / rate }
        }
        run = 0; last = n
        sum += $2 * $2 + $3 * $3; sounding++
    }
    END {
        if (first == 0) { print "FAIL: nothing but silence was recorded"; exit 1 }
        heard = (last - first) / rate
        rms = sqrt(sum / (2 * sounding))
        tail = (n - last) / rate
        late = (last - stop) * 1000 / rate
        printf "music for %.2f s, RMS %.4f, %d gaps (longest %d frames, %.2f s in), last sound %+d ms after Enter, then %.2f s of silence\n", heard, rms, gaps, longest, longestAt, late, tail
        bad = 0
        if (heard < 3) { print "FAIL: under 3 s of music"; bad = 1 }
        if (rms < 0.01) { print "FAIL: the music is too quiet"; bad = 1 }
        if (gaps > 2 || longest >= 441) { print "FAIL: the sound dropped out"; bad = 1 }
        if (late > 400) { print "FAIL: the sound went on after Enter"; bad = 1 }
        if (tail < 0.5) { print "FAIL: the recording does not show the silence after the stop"; bad = 1 }
        exit bad
    }' || exit 1
echo "live playback through PulseAudio is clean"
