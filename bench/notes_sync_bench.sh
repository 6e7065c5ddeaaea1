#!/bin/bash
# Kadenzo Notes in step with the sound, measured as a viewer would: the saver plays a song of
# separate short notes live through a private PulseAudio server (a null sink, recorded from its
# monitor by onset-recorder with CLOCK_MONOTONIC times) with Kadenzo Notes as its companion on a
# private Xvfb, which logs when each frame was on the screen and which notes first showed in it.
# Printed:
# - sync: for each note heard, the time from its onset in the recording to the end of the first
#   frame that showed it (median, 95th percentile, worst), and the feed's own error (the moment
#   the feed said the note is heard, less the onset recorded);
# - CPU: the live saver's CPU with the note feed and without (NoteFeed=off), and the CPU per
#   frame of Kadenzo Notes at 60 frames a second against the star field's.
#   bench/notes_sync_bench.sh [BUILD_DIR] [SECONDS] [SOUNDFONT] [DELAY_MS]
# With DELAY_MS the sound reaches the listener that much later than the sink says, as through a
# Bluetooth headset or a receiver: a second null sink (ear) hears the first through a loopback
# of that latency (module-loopback latency_msec), the recording is of ear.monitor, and K3.INI
# says VisualOffset=DELAY_MS; only the sync is measured then.
# A figure, never a pass or fail.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tests/fixtures/private_pulse.sh"
source "$here/../tests/fixtures/live_root.sh"
build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
soundfont=${3:-/usr/share/sounds/sf2/default-GM.sf2}
delay=${4:-0}
for tool in pulseaudio pactl Xvfb; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
server='' xvfb='' saver='' recorder='' stars=''
cleanup() {
    for pid in $stars $saver $recorder $xvfb $server; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

private_pulse_environment "$work"
start_private_pulse "$work"
server=$pulse_pid
wait_private_pulse 5 || { echo "no PulseAudio server starts here" >&2; exit 2; }
private_pulse_realtime
heard_from=kz.monitor
if [ "$delay" -gt 0 ]; then
    pactl load-module module-null-sink sink_name=ear >/dev/null &&
        pactl load-module module-loopback source=kz.monitor sink=ear latency_msec="$delay" \
            >/dev/null || { echo "no loopback of $delay ms here" >&2; exit 2; }
    heard_from=ear.monitor
fi
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x720x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"

root=$work/root
make_live_root "$root" "$build" "$soundfont" pulseaudio
"$build/bin/kadenzo-score" "$here/notes/ticks.score" "$root/drive_c/KADENZO3/TICKS.MID"
control() { # the companion's command line, or nothing
    printf '[Kadenzo]\r\nSONG=C:\\KADENZO3\\TICKS.MID\r\nKadenzoPath=\\KADENZO3\\\r\n' \
        >"$root/drive_c/WINDOWS/CONTROL.INI"
    [ -n "$1" ] && printf 'SCREEN=Z:%s\r\n' "$1" >>"$root/drive_c/WINDOWS/CONTROL.INI"
}
feed() { # on or off
    sed -i '/^NoteFeed=/d' "$root/drive_c/KADENZO3/K3.INI"
    printf 'NoteFeed=%s\r\n' "$1" >>"$root/drive_c/KADENZO3/K3.INI"
}
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; } # user + system, in clock ticks
hz=$(getconf CLK_TCK)

# ---- In step ----
control "$build/bin/kadenzo-notes"
feed on
if [ "$delay" -gt 0 ]; then
    # The loopback is a stream of its own, beside which the saver would keep still.
    printf 'VisualOffset=%s\r\nPlayOverOthers=1\r\n' "$delay" >>"$root/drive_c/KADENZO3/K3.INI"
    pactl set-default-sink kz # the saver plays to kz; the loopback, not the saver, is heard
fi
"$build/bin/onset-recorder" "$heard_from" $((seconds + 4)) >"$work/onsets" &
recorder=$!
sleep 0.5
KADENZO_NOTES_FRAME_LOG=$work/frames KADENZO_ROOT=$root "$build/bin/kadenzo-saver" /s \
    >"$work/saver.log" 2>&1 &
saver=$!
# The saver hands its companion its own window, so the companion is found as its child.
companion_of() { # SAVER: the companion's pid, once it runs
    local pid
    for _ in $(seq 200); do
        pid=$(ps --ppid "$1" -o pid= | head -1 | tr -d ' ')
        [ -n "$pid" ] && { echo "$pid"; return; }
        sleep 0.05
    done
}
notes=$(companion_of "$saver")
for _ in $(seq 200); do [ -s "$work/frames" ] && break; sleep 0.05; done
sleep 3
notes_start=$(ticks "$notes")
frames_start=$(wc -l <"$work/frames")
sleep "$seconds"
notes_ticks=$(($(ticks "$notes") - notes_start))
notes_frames=$(($(wc -l <"$work/frames") - frames_start))
kill "$saver"; wait "$saver" 2>/dev/null; saver=
wait "$recorder" 2>/dev/null; recorder=

awk -v frames="$work/frames" '
    BEGIN {
        # The first frame that showed each note, by the moment the feed said it is heard.
        while ((getline line < frames) > 0) {
            n = split(line, f, " ")
            for (i = 2; i <= n; i++) { heard[++notes] = f[i]; shown[notes] = f[1] }
        }
    }
    { onset[++onsets] = $1 }
    END {
        for (o = 1; o <= onsets; o++) {
            best = 0
            for (i = 1; i <= notes; i++) {
                d = heard[i] - onset[o]; if (d < 0) d = -d
                if (d < 100e6 && (best == 0 || d < bestd)) { best = i; bestd = d }
            }
            if (best == 0) { missed++; continue }
            lag[++m] = (shown[best] - onset[o]) / 1e6
            err[m] = (heard[best] - onset[o]) / 1e6
        }
        if (m == 0) { print "sync: no note matched a sound (" onsets " onsets, " notes " notes drawn)"; exit }
        sort(lag, m); sort(err, m)
        i50 = int(m * 0.5) + 1; i5 = int(m * 0.05) + 1; i95 = int(m * 0.95); if (i95 < 1) i95 = 1
        printf "sync: %d notes heard, %d matched; heard to drawn: median %.1f ms, p95 %.1f ms, worst %.1f ms (target: one frame + 10 ms = 26.7 ms)\n",
            onsets, m, lag[i50], lag[i95], lag[m]
        printf "sync: the feed'"'"'s heard time less the onset: median %.1f ms, p5 %.1f ms, p95 %.1f ms\n",
            err[i50], err[i5], err[i95]
        if (missed) print "sync: " missed " sounds matched no drawn note"
    }
    function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
' "$work/onsets"
if [ "$delay" -gt 0 ]; then
    echo "sync: the sound heard $delay ms after the sink says (a loopback of that latency), VisualOffset=$delay"
    exit 0
fi

# ---- CPU of the companions, per frame, each drawing in the saver's window ----
control "$build/bin/kadenzo-companion"
KADENZO_ROOT=$root "$build/bin/kadenzo-saver" /s >"$work/saver.log" 2>&1 &
saver=$!
stars=$(companion_of "$saver")
sleep 3
stars_start=$(ticks "$stars")
sleep "$seconds"
stars_ticks=$(($(ticks "$stars") - stars_start))
kill "$saver"; wait "$saver" 2>/dev/null; saver= stars=
awk -v nt="$notes_ticks" -v nf="$notes_frames" -v st="$stars_ticks" -v s="$seconds" -v hz="$hz" 'BEGIN {
    sf = s * 30  # the star field draws 30 frames a second at the most: a bound for its cost
    n = nt / hz / nf * 1e3; t = st / hz / sf * 1e3
    printf "cpu: Kadenzo Notes %.3f ms a frame (%d frames, %.1f fps, %.1f%% of a core); star field %.3f ms a frame (%.1f%% of a core); ratio %.2f (target 3 or less)\n",
        n, nf, nf / s, nt / hz / s * 100, t, st / hz / s * 100, (t > 0 ? n / t : 0)
}'

# ---- CPU of the live saver, with the feed and without ----
control ""
saver_cpu() { # feed on|off: the saver's share of a core while it plays
    feed "$1"
    KADENZO_ROOT=$root "$build/bin/kadenzo-saver" /s >"$work/saver.log" 2>&1 </dev/null &
    saver=$!
    sleep 2
    local start
    start=$(ticks "$saver")
    sleep "$seconds"
    echo $(($(ticks "$saver") - start))
    kill "$saver"; wait "$saver" 2>/dev/null; saver=
}
unset DISPLAY # the saver alone, without a window: the music and the feed are what is measured
on=0 off=0
for _ in 1 2 3; do
    on=$((on + $(saver_cpu on)))
    off=$((off + $(saver_cpu off)))
done
awk -v on="$on" -v off="$off" -v s="$seconds" -v hz="$hz" 'BEGIN {
    a = on / hz / (3 * s) * 100; b = off / hz / (3 * s) * 100
    printf "cpu: the live saver %.2f%% of a core with the note feed, %.2f%% without: %+.1f%% (target 2%% or less)\n",
        a, b, (b > 0 ? (a - b) / b * 100 : 0)
}'
