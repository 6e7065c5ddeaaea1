#!/bin/bash
# The saver's sound server killed (kill -9) and started again mid-song, on a private PulseAudio
# server with a null sink: the saver says once that the server went away, and its music is
# back within 5 s of the server's return (measured on the recorded monitor of the new server).
# Then the server is killed again and Enter, pressed while there is no server, ends the saver
# within a second.
#   live_reconnect_test.sh BUILD_DIR
# Exits 77 (skipped) when PulseAudio, its tools or sox are missing, or no server can start here;
# under CI=true those fail instead.
set -uo pipefail
source "$(dirname "$0")/../fixtures/live_saver.sh"
source "$(dirname "$0")/live_levels.sh"
build=$1
soundfont=/usr/share/sounds/sf2/default-GM.sf2
need_live pulseaudio pactl parec sox

live_work
ours() { pactl list sink-inputs 2>/dev/null | grep -q 'application.name = "Kadenzo"'; }
serve() { live_serve || { cat "$work/pulse.log"; fail "the server did not start again"; }; }
kill_server() {
    kill -9 "$server"
    wait "$server" 2>/dev/null
    server=
}
# heard_after NAME: seconds from the start of the recording NAME to its first music.
heard_after() {
    live_wav "$1"
    window_levels "$work/$1.wav" "$work/$1.levels"
    awk -v music="$MusicLevel" '$2 > music { printf "%.2f\n", $1 / 100; found = 1; exit }
        END { if (!found) print "none" }' "$work/$1.levels"
}

live_server || { cat "$work/pulse.log"; skip "no PulseAudio server starts here"; }
live_song_root

start_saver
poll 5 ours || fail "the saver's stream never appeared"
live_record before 20
sleep 3
kill_server
wait "$recorder" 2>/dev/null
recorder=
[ "$(heard_after before)" != none ] || fail "no music before the server went away"

# Long enough for a few tries, each later than the one before.
sleep 3
saver_ended && fail "the saver ended when the server went away"
# Counted from the server's start, which holds its own start-up time too: a figure on the safe
# side, since the saver may reach the server before a client of the test sees it answer.
launched=$(date +%s%N)
serve
live_record after 20
# The recording begins when parec has connected, a few milliseconds after this.
lead=$((($(date +%s%N) - launched) / 1000000))
poll 10 ours || fail "the saver did not come back to the server"
sleep 6
stop_recording
heard=$(heard_after after)
[ "$heard" != none ] || fail "no music after the server came back"
back=$(awk -v s="$heard" -v lead="$lead" 'BEGIN { printf "%.2f", s + lead / 1000 }')
echo "music $back s after the server was started again"
awk -v s="$back" 'BEGIN { exit !(s <= 5) }' || fail "the music came back later than 5 s"
gone=$(grep -c 'went away' "$work/saver.log")
[ "$gone" -eq 1 ] || { cat "$work/saver.log"; fail "the saver said $gone times that the server went away"; }

# Enter ends the saver at once while there is no server to play to.
kill_server
sleep 0.5
start=$(date +%s%N)
printf '\n' >&3
poll 1 saver_ended || fail "the saver still runs a second after Enter without a server"
wait "$saver"
status=$?
saver=
echo "ended $((($(date +%s%N) - start) / 1000000)) ms after Enter without a server"
cat "$work/saver.log"
[ "$status" -eq 0 ] || fail "the saver ended with status $status"
echo "the saver plays again when its sound server comes back"
