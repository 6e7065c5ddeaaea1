#!/bin/bash
# The first input of any kind ends the saver, and nothing typed or clicked while it shows reaches
# the program behind it: a table of inputs (a key, a modifier alone, each of the buttons 1 to 9,
# the wheel among them, a move of two pixels right and two down) with and without the demo's companion. For each
# row a program of the test's own (key_witness) has the focus before the saver starts, a probe
# key proves that it has, and the saver's run must then hold the keyboard grab, end on that one
# input together with its companion (both pids checked), and leave the witness without a key or
# a click. Then the two runs around it: with the keyboard held by another program the saver says
# why and does not start, and in a framework's window (-root) the input stays the framework's.
# Run under a window manager and without one (tests/fixtures/with_xvfb.sh -w). The last
# column is the time from the input to the end of both, in milliseconds.
#   input_table_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
witness=$build/tests/key-witness
work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/../fixtures/wait_for.sh"
# A fine step, since the last column is measured by a wait.
wait_for_step=0.02
running() { kill -0 "$1" 2>/dev/null && [ "$(ps -o stat= -p "$1")" != Z ]; }

export KADENZO_ROOT=$work/root
unset XSCREENSAVER_WINDOW
"$build/bin/kadenzo-ini" root >/dev/null || fail "no Windows root"
: >"$KADENZO_ROOT/.kadenzo-prepared" # the test's own root: the saver adds nothing
windows=$("$build/bin/kadenzo-ini" path 'C:\WINDOWS')
# The demo's companion, made as the demo makes it.
"$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Kadenzo Starfield" \
    --host "$build/bin/kadenzo-companion" "$windows/KZSTARS.SCR" || fail "no KZSTARS.SCR"
: >"$work/no-input"

"$witness" >"$work/witness.log" 2>&1 &
pids+=($!)
wait_for 10 'grep -q ready "$work/witness.log"' || fail "the key witness did not start"
witness_window=$(xdotool search --name '^kadenzo key witness$' | head -1)
[ -n "$witness_window" ] || fail "the key witness has no window"
heard() { grep -c -E '^(key|button) ' "$work/witness.log"; }

# The witness gets the focus back, and a probe key proves that it has it.
focus_witness() {
    local before
    xdotool mousemove 120 120
    if [ "$KADENZO_TEST_WM" = none ]; then
        xdotool windowfocus "$witness_window"
    else
        xdotool windowactivate "$witness_window" 2>/dev/null
    fi
    before=$(heard)
    xdotool key x
    wait_for 5 '[ "$(heard)" -gt "$before" ]'
}

# send INPUT: the one input of a row, through XTest.
send() {
    case "$1" in
    key) xdotool key a ;;
    shift) xdotool key Shift_L ;;
    button*) xdotool click "${1#button}" ;;
    move) xdotool mousemove_relative 2 2 ;;
    esac
}

inputs=(key shift button1 button2 button3 button4 button5 button6 button7 button8 button9 move)
failures=0
rows=0
printf '%-8s %-11s %-4s %-7s %-9s %-6s %s\n' input companion grab saver companion behind ms
for companion in none KZSTARS.SCR; do
    if [ "$companion" = none ]; then screen=''; else screen="C:\\WINDOWS\\$companion"; fi
    "$build/bin/kadenzo-ini" set CONTROL.INI Kadenzo SCREEN "$screen" || fail "cannot set SCREEN"
    for input in "${inputs[@]}"; do
        rows=$((rows + 1))
        focus_witness || fail "$input: the witness does not have the focus before the saver starts"
        "$build/bin/kadenzo-saver" /s <"$work/no-input" >"$work/saver.log" 2>&1 &
        saver=$!
        pids+=("$saver")
        wait_for 10 '[ -n "$(xdotool search --onlyvisible --classname "^kadenzo-saver$" 2>/dev/null)" ]' ||
            { cat "$work/saver.log"; fail "$input: no saver window"; }
        child=
        if [ "$companion" != none ]; then
            wait_for 10 'child=$(ps -o pid= --ppid "$saver" | tr -d " "); [ -n "$child" ]' ||
                { cat "$work/saver.log"; fail "$input: the companion did not start"; }
            pids+=("$child")
        fi
        grab=yes
        wait_for 5 '"$witness" --grabbed' || grab=no
        before=$(heard)
        sent=$(date +%s%N)
        send "$input"
        wait_for 3 '! running "$saver" && { [ -z "$child" ] || ! running "$child"; }'
        ms=$((($(date +%s%N) - sent) / 1000000))
        saver_state=ended companion_state=ended
        running "$saver" && saver_state=running
        [ -n "$child" ] || companion_state=-
        [ -n "$child" ] && running "$child" && companion_state=running
        behind=$(($(heard) - before))
        verdict=ok
        if [ "$grab" != yes ] || [ "$saver_state" != ended ] || [ "$companion_state" = running ] ||
            [ "$behind" -ne 0 ]; then
            verdict=FAIL
            failures=$((failures + 1))
        fi
        printf '%-8s %-11s %-4s %-7s %-9s %-6s %-5s %s\n' "$input" "$companion" "$grab" \
            "$saver_state" "$companion_state" "$behind" "$ms" "$verdict"
        kill -KILL "$saver" ${child:+"$child"} 2>/dev/null
        wait "$saver" 2>/dev/null
    done
done
echo "under ${KADENZO_TEST_WM}: $failures of $rows cases fail"
[ "$failures" -eq 0 ] || exit 1

# While another program holds the keyboard and the pointer, as an open menu does, the saver
# waits a moment for them, then says why, once, and ends rather than show a screen that would
# let keys through; its companion never starts.
"$witness" --hold >"$work/hold.log" 2>&1 &
holder=$!
pids+=("$holder")
wait_for 10 'grep -q held "$work/hold.log"' || fail "nothing holds the keyboard"
"$build/bin/kadenzo-saver" /s <"$work/no-input" >"$work/saver.log" 2>&1 &
saver=$!
pids+=("$saver")
wait_for 10 '! running "$saver"' || fail "the saver runs on without the keyboard"
status=0
wait "$saver" || status=$?
said=$(grep -c "the keyboard is held by another program" "$work/saver.log")
[ "$status" = 1 ] && [ "$said" = 1 ] ||
    { cat "$work/saver.log"; fail "without the keyboard: status $status, said $said times"; }
[ -z "$(xdotool search --onlyvisible --classname '^kadenzo-(saver|companion)$' 2>/dev/null)" ] ||
    fail "a window of the saver or its companion is left on the screen"
echo "with the keyboard held elsewhere: $(head -n 1 "$work/saver.log")"
kill -KILL "$holder"
{ wait "$holder"; } 2>/dev/null

# In a framework's window (-root here) the input stays the framework's: no grab, a key goes on
# to the window that has the focus, and SIGTERM, the framework's end, ends the companion too.
focus_witness || fail "-root: the witness does not have the focus"
"$build/bin/kadenzo-saver" -root <"$work/no-input" >"$work/saver.log" 2>&1 &
saver=$!
pids+=("$saver")
wait_for 10 'child=$(ps -o pid= --ppid "$saver" | tr -d " "); [ -n "$child" ]' ||
    { cat "$work/saver.log"; fail "-root: the companion did not start"; }
pids+=("$child")
! "$witness" --grabbed || fail "-root: the saver grabbed the framework's input"
before=$(heard)
xdotool key a
wait_for 5 '[ "$(heard)" -gt "$before" ]' || fail "-root: the key did not reach the focused window"
running "$saver" || fail "-root: a key ended the saver, whose input is the framework's"
kill -TERM "$saver"
wait_for 3 '! running "$saver" && ! running "$child"' ||
    fail "-root: the saver or its companion outlives SIGTERM"
echo "in a framework's window: no grab, keys go on, SIGTERM ends the saver and its companion"
