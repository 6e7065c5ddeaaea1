#!/bin/bash
# Nothing outside holds the saver while it holds the input: a table of things that hang (a sound
# server that takes the connection and never answers, stopped with SIGSTOP; the problem log a
# FIFO that nobody reads) by the two ends of a run (a key, SIGTERM). In each row the saver shows
# its window with both grabs, plays on in its fallback and says so once where the sound server
# does not answer, and then ends within a second of the key or the signal with the grab released.
# The last column is that time, in milliseconds. Then a start that waits for another's
# preparation of the root ends on SIGTERM as soon.
#   outside_hang_test.sh BUILD_DIR
set -uo pipefail
source "$(dirname "$0")/../fixtures/live_saver.sh"
source "$(dirname "$0")/../fixtures/wait_for.sh"
build=$(cd "$1" && pwd)
witness=$build/tests/key-witness
soundfont=/usr/share/sounds/sf2/default-GM.sf2
need_live pulseaudio pactl xdotool flock
wait_for_step=0.02
running() { kill -0 "$1" 2>/dev/null && [ "$(ps -o stat= -p "$1")" != Z ]; }

live_work
display=$DISPLAY
private_pulse_environment "$work"
# The server needs no display, and with one a session bus could be started through it.
DISPLAY='' DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus live_serve ||
    { cat "$work/pulse.log"; skip "no PulseAudio server starts here"; }
export DISPLAY=$display
live_song_root pulseaudio
export KADENZO_ROOT=$root XDG_STATE_HOME=$work/state
: >"$work/no-input"

# hang NAME: sets up what hangs; unhang NAME puts it back for the next row.
hang() {
    case "$1" in
    server) kill -STOP "$server" ;;
    log-fifo)
        mkdir -p "$XDG_STATE_HOME/kadenzo"
        rm -f "$XDG_STATE_HOME/kadenzo/kadenzo.log"
        mkfifo "$XDG_STATE_HOME/kadenzo/kadenzo.log"
        # A problem line the saver meets at once: the companion named cannot start. The music
        # plays into nothing, so that the time measured is the log's alone.
        "$build/bin/kadenzo-ini" set CONTROL.INI Kadenzo SCREEN 'C:\WINDOWS\GONE.SCR'
        "$build/bin/kadenzo-ini" set 'C:\KADENZO3\K3.INI' Driver Output null ;;
    esac
}
unhang() {
    case "$1" in
    server) kill -CONT "$server" ;;
    log-fifo)
        rm -f "$XDG_STATE_HOME/kadenzo/kadenzo.log"
        "$build/bin/kadenzo-ini" set CONTROL.INI Kadenzo SCREEN ''
        "$build/bin/kadenzo-ini" set 'C:\KADENZO3\K3.INI' Driver Output synth ;;
    esac
}

failures=0
printf '%-9s %-5s %-4s %-8s %-6s %s\n' hang end grab said released ms
for what in server log-fifo; do
    for end in key TERM; do
        hang "$what"
        "$build/bin/kadenzo-saver" /s <"$work/no-input" >"$work/saver.log" 2>&1 &
        saver=$!
        grab=yes
        wait_for 10 '"$witness" --grabbed' || grab=no
        if [ "$what" = server ]; then
            wait_for 5 'grep -q "music goes to" "$work/saver.log"'
            said=$(grep -c "no usable audio device" "$work/saver.log")
        else
            wait_for 5 'grep -q "GONE.SCR" "$work/saver.log"'
            said=$(grep -c "are no longer kept in" "$work/saver.log")
        fi
        sent=$(date +%s%N)
        if [ "$end" = key ]; then xdotool key a; else kill -TERM "$saver"; fi
        wait_for 3 '! running "$saver"'
        ms=$((($(date +%s%N) - sent) / 1000000))
        released=yes
        "$witness" --grabbed && released=no
        verdict=ok
        if [ "$grab" != yes ] || running "$saver" || [ "$ms" -gt 1000 ] || [ "$released" != yes ] ||
            [ "$said" != 1 ]; then
            verdict=FAIL
            failures=$((failures + 1))
            cat "$work/saver.log"
        fi
        printf '%-9s %-5s %-4s %-8s %-6s %-5s %s\n' "$what" "$end" "$grab" "$said" "$released" \
            "$ms" "$verdict"
        kill -KILL "$saver" 2>/dev/null
        wait "$saver" 2>/dev/null
        saver=
        unhang "$what"
    done
done

# A start that waits for another's preparation of the root (here the test holds the root's lock
# over a root that is not marked prepared) ends on SIGTERM at once, and shows no window.
rm -f "$root/.kadenzo-prepared"
exec 8>"$root/.kadenzo-prepare.lock"
flock -x 8
"$build/bin/kadenzo-saver" /s <"$work/no-input" >"$work/saver.log" 2>&1 8>&- &
saver=$!
sleep 0.3
sent=$(date +%s%N)
kill -TERM "$saver"
wait_for 3 '! running "$saver"'
ms=$((($(date +%s%N) - sent) / 1000000))
shown=$(xdotool search --classname '^kadenzo-saver$' 2>/dev/null | head -1)
exec 8>&-
echo "waiting on the root's lock: SIGTERM ends the start in $ms ms${shown:+, with a window shown}"
if running "$saver" || [ "$ms" -gt 1000 ] || [ -n "$shown" ]; then
    cat "$work/saver.log"
    failures=$((failures + 1))
fi
: >"$root/.kadenzo-prepared"
[ "$failures" -eq 0 ] || fail "$failures rows fail"
