#!/bin/bash
# The saver beside another program's sound, on a private PulseAudio server with a null sink: a
# 1 kHz sine played by paplay stands for the user's own music, and the sink's recorded monitor
# shows what the listener hears. Everything but the sine is the saver's music: a band-reject
# filter takes the sine out, and what remains is measured in 10 ms windows, in dB of full scale.
#   1. The saver starts while the sine plays: it stays silent (its stream corked) until the sine
#      ends, and plays within 2 s after.
#   2. A sine starts while the saver plays: the music is gone within 100 ms of the sine's start,
#      stays gone while it plays, and is back within 2 s after it ends.
#   3. A notification sound (media.role=event): the music plays on under it.
#   4. With PlayOverOthers=1 in K3.INI the saver plays while the sine does.
# Each "gone" is below -60 dBFS in every window; the stream carries the properties desktops read.
#   live_sharing_test.sh BUILD_DIR
# Exits 77 (skipped) when PulseAudio, its tools or sox are missing, or no server can start here;
# under CI=true those fail instead.
set -uo pipefail
source "$(dirname "$0")/../fixtures/live_saver.sh"
source "$(dirname "$0")/live_levels.sh"
build=$1
soundfont=/usr/share/sounds/sf2/default-GM.sf2
need_live pulseaudio pactl parec paplay sox

live_work
live_server || { cat "$work/pulse.log"; skip "no PulseAudio server starts here"; }
live_song_root
# The music as quiet as the font played unmeasured, so that none of it in the sine's band reads as
# the sine.
printf 'Gain=0.07\r\n' >>"$root/drive_c/KADENZO3/K3.INI"

# The other program's sound: a sine with 20 ms edges, so that its start and end are no clicks
# that the filter would let through.
sine() { sox -n -r 44100 -c 2 "$work/$1.wav" synth "$2" sine 1000 vol 0.5 fade h 0.02 "$2" 0.02; }
sine first 6
sine second 4
sine ping 0.6
sine regardless 4

sink_inputs() { [ "$(pactl list short sink-inputs | wc -l)" -ge "$1" ]; }
ours() { pactl list sink-inputs | awk '/^Sink Input/ { n++ } { block[n] = block[n] $0 "\n" }
    END { for (i in block) if (block[i] ~ /application.name = "Kadenzo"/) printf "%s", block[i] }'; }
has_ours() { [ -n "$(ours)" ]; }
play() { paplay "$@" & player=$!; }
played() { wait "$player"; player=; }

live_record rec 20
poll 5 recording || fail "the null sink's monitor records nothing"

# 1. Another program plays first.
play "$work/first.wav"
poll 5 sink_inputs 1 || fail "paplay's stream never appeared"
start_saver
poll 5 has_ours || fail "the saver's stream never appeared"
ours >"$work/ours.txt"
grep -q 'Corked: yes' "$work/ours.txt" ||
    { cat "$work/ours.txt"; fail "the saver's stream plays beside the other program's"; }
for property in 'media.role = "music"' 'application.name = "Kadenzo"' \
    'application.id = "kadenzo"' 'application.icon_name = "applications-multimedia"' \
    'application.process.binary = "kadenzo-saver"'; do
    grep -qF "$property" "$work/ours.txt" ||
        { cat "$work/ours.txt"; fail "the saver's stream lacks $property"; }
done
played
sleep 3

# 2. Another program starts while the saver plays.
play "$work/second.wav"
played
sleep 3

# 3. A notification.
play --property=media.role=event "$work/ping.wav"
played
sleep 1.5

printf '\n' >&3
poll 3 saver_ended || fail "the saver still runs 3 s after Enter"
wait "$saver"
status=$?
saver=

# 4. Playing regardless.
printf 'PlayOverOthers=1\r\n' >>"$root/drive_c/KADENZO3/K3.INI"
play "$work/regardless.wav"
poll 5 sink_inputs 1 || fail "paplay's stream never appeared"
start_saver append
played
printf '\n' >&3
poll 3 saver_ended || fail "the saver still runs 3 s after Enter"
wait "$saver"
status=$((status | $?))
saver=
sleep 0.5
stop_recording
cat "$work/saver.log"
[ "$status" -eq 0 ] || fail "the saver ended with status $status"

live_wav rec
window_levels "$work/rec.wav" "$work/levels.txt"
awk -v music_floor="$MusicLevel" -v gone="$GoneLevel" -v sine_level="$SineLevel" '
    { t = $1 / 100; sine[$1] = ($3 > sine_level); other[$1] = $2; n = $1 + 1 }
    END {
        # The sine segments, from the recording itself.
        for (w = 0; w < n; w++) {
            if (sine[w] && (w == 0 || !sine[w - 1])) start[++segs] = w
            if (sine[w] && (w == n - 1 || !sine[w + 1])) end[segs] = w
        }
        if (segs != 4) { printf "FAIL: %d sine segments recorded, not 4\n", segs; exit 1 }
        bad = 0
        # 1: nothing but the sine while it plays (its first and last 50 ms are its edges).
        loudest = -200
        for (w = start[1] + 5; w <= end[1] - 5; w++) if (other[w] > loudest) loudest = other[w]
        printf "1. while the first sine played (%.2f s): loudest other sound %.1f dBFS\n", (end[1] - start[1]) / 100, loudest
        if (loudest >= gone) { print "FAIL: the music played over the first sine"; bad = 1 }
        back = -1
        for (w = end[1]; w < start[2]; w++) if (other[w] > music_floor) { back = w; break }
        if (back < 0) { print "FAIL: no music after the first sine"; exit 1 }
        printf "   music %.2f s after it ended\n", (back - end[1]) / 100
        if (back - end[1] > 200) { print "FAIL: the music came back later than 2 s"; bad = 1 }
        # 2: the fade, then nothing but the sine.
        last = start[2] - 1
        for (w = start[2]; w <= end[2] - 5; w++) if (other[w] >= gone) last = w
        fade = (last + 1 - start[2]) * 10
        loudest = -200
        for (w = start[2] + 10; w <= end[2] - 5; w++) if (other[w] > loudest) loudest = other[w]
        printf "2. the music was gone %d ms after the second sine began; after 100 ms the loudest other sound was %.1f dBFS\n", fade, loudest
        if (fade > 100) { print "FAIL: the music faded later than 100 ms"; bad = 1 }
        back = -1
        for (w = end[2]; w < start[3]; w++) if (other[w] > music_floor) { back = w; break }
        if (back < 0) { print "FAIL: no music after the second sine"; exit 1 }
        printf "   music %.2f s after it ended\n", (back - end[2]) / 100
        if (back - end[2] > 200) { print "FAIL: the music came back later than 2 s"; bad = 1 }
        # 3: under a notification the music goes on.
        heard = 0
        for (w = start[3] + 5; w <= end[3] - 5; w++) if (other[w] > gone) heard++
        printf "3. music heard in %d of %d windows under the notification\n", heard, end[3] - start[3] - 9
        if (heard * 2 < end[3] - start[3] - 9) { print "FAIL: the music stopped for a notification"; bad = 1 }
        # 4: the saver started a moment after the sine; from 1.5 s on, the music plays beside it.
        heard = 0
        for (w = start[4] + 150; w <= end[4] - 5; w++) if (other[w] > gone) heard++
        printf "4. with PlayOverOthers=1, music heard in %d of %d windows beside the sine\n", heard, end[4] - start[4] - 154
        if (heard * 2 < end[4] - start[4] - 154) { print "FAIL: PlayOverOthers=1 kept the music still"; bad = 1 }
        exit bad
    }' "$work/levels.txt" || exit 1
echo "the saver keeps still beside another program's sound"
