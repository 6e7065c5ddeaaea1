#!/bin/bash
# Plays the demo song live through a private PulseAudio server whose only sink is a null sink,
# records that sink, and checks that music came out without dropouts, that Enter silences it at
# once, and that nothing is left connected to the server afterwards.
#   live_pulse_test.sh BUILD_DIR
# Exits 77 (skipped) when PulseAudio, its tools or sox are missing, or no server can start here;
# under CI=true those fail instead, so that CI never passes without having played live.
set -uo pipefail
source "$(dirname "$0")/../fixtures/live_saver.sh"
build=$1
soundfont=/usr/share/sounds/sf2/default-GM.sf2
need_live pulseaudio pactl parec sox

live_work
# The server, its socket, cookie and state all live in the work folder.
live_server || { cat "$work/pulse.log"; skip "no PulseAudio server starts here"; }

# A Windows root as the demo prepares one, playing the demo song live. No AudioDriver: the
# automatic choice, which is what users get, must find the sound server.
live_song_root

live_record rec 20
poll 5 recording || fail "the null sink's monitor records nothing"
start_saver
sleep 7
# The driver's own PulseAudio output plays, not another library's way to the same server.
pactl list clients | grep -q 'application.name = "Kadenzo"' ||
    { pactl list clients; fail "the driver's PulseAudio output is not what plays"; }
printf '\n' >&3
stopped=$(frames)
poll 3 saver_ended || fail "the saver still runs 3 s after Enter"
wait "$saver"
status=$?
saver=
sleep 1
stop_recording
cat "$work/saver.log"
[ "$status" -eq 0 ] || fail "the saver ended with status $status"
clients=$(pactl list short clients | grep -cv pactl)
[ "$clients" -eq 0 ] || fail "$clients clients are still connected to the sound server"

live_wav rec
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
