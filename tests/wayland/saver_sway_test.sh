#!/bin/bash
# The saver's own screen on a Wayland session: kadenzo-saver /s under headless sway with two
# outputs, a top-layer surface over both (where panels and notifications live) and a focused
# window, the witness, that must see none of the keys typed while the saver shows.
#   saver_sway_test.sh BUILD_DIR CASE
#   shows      the saver covers both outputs above the top layer; a key takes it away
#              (bench/wayland_saver_bench.sh times it)
#   input      each key, button, wheel step and real movement ends it; a tremor does not
#   focus      keys typed after each way of stealing the focus reach no other program
#   bindings   sway's bindings stay quiet while it shows, a chord's second key included; with
#              the input held by another program (a locker) it does not start, and says why
#   outputs    an output that comes gets a surface with the companion's picture, one that goes
#              (with the pointer on it) takes its own; the saver goes on
#   companions Kadenzo Notes and then the star field draw on both outputs, through the picture
#              feed; a key ends the saver and its companion
#   power      with every output powered off the star field gets no time: stopped within 5 s,
#              under 0.5% of a core, the picture still; with the outputs on it moves again
# Exits 77 (skipped) when sway or a tool is missing.
set -uo pipefail
build=$1
source "$(dirname "$0")/wayland_lib.sh"
need grim convert
wait_for_step=0.01
# Kadenzo Notes finds its fonts through fontconfig, which keeps what it found until the end.
export LSAN_OPTIONS=suppressions=$(dirname "$0")/../gui/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}

start_wayland_work
bound=$work/wayland/bound
# The pointer may rest anywhere without taking the focus from the witness.
start_private_sway "$work" 2 640x480 "xwayland enable
focus_follows_mouse no
mouse_warping none
bindsym Mod4+Return exec touch $bound.chord
bindsym F12 exec touch $bound.key"
start_wayland_input "$work"
start_witness
start_test_surface --top-layer
make_saver_root

# ends_saver WHAT COMMAND: the input COMMAND ends a shown saver; no key reaches the witness.
ends_saver() {
    local keys
    keys=$(witness_keys)
    start_saver
    # The compositor may give the pointer to the saver's new surfaces a moment after the
    # keyboard; a button sent before then goes to the window behind.
    case $2 in button* | wheel*) sleep 0.5 ;; esac
    wayland_input "$2"
    wait_for 5 saver_ended || { cat "$work/witness.out" "$work/saver.log"; fail "$1 did not end the saver"; }
    [ "$(witness_keys)" -eq "$keys" ] || fail "$1 reached the window behind the saver"
}

case $2 in
shows)
    start_saver
    wait_for 5 '[ "$(output_colour HEADLESS-1)" = "#000000" ]' ||
        fail "HEADLESS-1 shows $(output_colour HEADLESS-1), not the saver's black"
    [ "$(output_colour HEADLESS-2)" = "#000000" ] ||
        fail "HEADLESS-2 shows $(output_colour HEADLESS-2), not the saver's black"
    # Black to the last pixel: no pointer is drawn over the saver.
    for output in HEADLESS-1 HEADLESS-2; do
        [ "$(black_share "$output")" = 1 ] || fail "$output is not all black: a pointer shows?"
    done
    focused=$(witness_count focus)
    wayland_input "key 30"
    wait_saver_gone
    wait_for 5 '[ "$(witness_count focus)" -gt "$focused" ]' || fail "the witness never gets the keyboard back"
    [ "$(witness_keys)" -eq 0 ] || fail "the key reached the window behind the saver"
    [ "$(output_colour HEADLESS-1)" = "#D00000" ] || fail "the saver's black stays on HEADLESS-1"
    ;;
input)
    for row in "a key:key 30" "Escape:key 1" "the left button:button 272" \
        "the right button:button 273" "the middle button:button 274" "a wheel step:wheel" \
        "a movement of 10 pixels:move 10 0"; do
        ends_saver "${row%%:*}" "${row#*:}"
    done
    # The first report of the pointer's place is no movement, nor is a tremor of 3 pixels; a
    # further one beyond 3 pixels from where it was is.
    start_saver
    wayland_input "move 0 0"
    wayland_input "move 2 1"
    sleep 0.2
    saver_ended && fail "a tremor of 3 pixels ended the saver"
    wayland_input "move 2 1"
    wait_for 5 saver_ended || fail "a movement of 6 pixels did not end the saver"
    ;;
focus)
    # Each way of taking the keyboard from the saver, then a key: it ends the saver and reaches
    # no other program.
    start_saver
    start_test_surface --witness newcomer
    wayland_input "key 30"
    wait_saver_gone
    [ "$(witness_keys newcomer)" -eq 0 ] || fail "the key reached a window mapped while it showed"
    # The witness has the keyboard again before the next case.
    focused=$(witness_count focus)
    kill "${wayland_pids[-1]}"
    wait_for 5 '[ "$(witness_count focus)" -gt "$focused" ]' || fail "the witness gets no focus back"
    for row in "a keyboard layout change:swaymsg input type:keyboard xkb_layout de" \
        "a focus command:swaymsg [app_id=kadenzo-witness] focus"; do
        start_saver
        ${row#*:} >/dev/null || fail "sway refused: ${row#*:}"
        wayland_input "key 30"
        wait_saver_gone
        [ "$(witness_keys)" -eq 0 ] || fail "the key reached the witness after ${row%%:*}"
        [ "$(witness_keys newcomer)" -eq 0 ] || fail "the key reached a window after ${row%%:*}"
    done
    start_saver
    wayland_input "plug"
    wayland_input "key 30"
    wait_saver_gone
    [ "$(witness_keys)$(witness_keys newcomer)" = 00 ] || fail "a key of a new keyboard got through"
    # An X program that takes the focus for itself, under XWayland.
    start_saver
    "${wayland_as[@]}" "$build/tests/key-witness" >"$work/x-witness.out" 2>&1 &
    wayland_pids+=($!)
    wait_for 10 'grep -q "^ready" "$work/x-witness.out"' || { cat "$work/x-witness.out"; fail "the X witness does not start"; }
    wayland_input "key 30"
    wait_saver_gone
    grep -q '^key' "$work/x-witness.out" && fail "the key reached an X program that took the focus"
    [ "$(witness_keys)$(witness_keys newcomer)" = 00 ] || fail "the key reached a Wayland window"
    ;;
bindings)
    ends_saver "sway's F12 binding" "key 88"
    start_saver
    wayland_input "press 125"
    wayland_input "key 28"
    wayland_input "release 125"
    wait_saver_gone
    sleep 0.2
    [ -e "$bound.key" ] && fail "sway's F12 binding ran while the saver showed"
    [ -e "$bound.chord" ] && fail "the second key of a chord reached sway's binding"
    [ "$(witness_keys)" -eq 0 ] || fail "a key of the chord reached the window behind the saver"
    # The bindings themselves work once it has gone.
    wayland_input "press 125"
    wayland_input "key 28"
    wayland_input "release 125"
    wait_for 5 '[ -e "$bound.chord" ]' || fail "sway's binding does not run even without the saver"
    # A locker holds all input: a saver that showed now could not keep the keys from it.
    start_test_surface --hold-input
    "$build/bin/kadenzo-saver" /s </dev/null >"$work/refused.log" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "with the input held elsewhere the saver ended with $status, not 1"
    grep -q "another program holds all of the session's input" "$work/refused.log" &&
        [ "$(wc -l <"$work/refused.log")" -eq 1 ] ||
        fail "the saver did not say why it did not start, once: $(cat "$work/refused.log")"
    ;;
outputs)
    # With the star field, so a new output's picture is the companion's too. The pointer rests
    # on a third output, which goes while the saver shows: sway puts the pointer elsewhere, which
    # is no movement of the user's. A fourth comes, and gets the stars.
    companion=$build/bin/kadenzo-companion
    make_saver_root "Z:${companion//\//\\}"
    swaymsg create_output >/dev/null
    wait_for 5 'swaymsg -t get_outputs | grep -q HEADLESS-3' || fail "sway makes no third output"
    wayland_input "move 5000 100"
    stars_on() {
        awk -v s="$(black_share "$1")" 'BEGIN { exit !(s > 0.9 && s < 1) }'
    }
    start_saver
    wait_for 10 'stars_on HEADLESS-3' ||
        fail "the third output shows $(black_share HEADLESS-3) black, not the saver's stars"
    swaymsg output HEADLESS-3 disable >/dev/null
    swaymsg create_output >/dev/null
    wait_for 10 'stars_on HEADLESS-4' ||
        fail "a new output shows $(black_share HEADLESS-4) black, not the saver's stars"
    saver_ended && fail "the saver ended when outputs came and went: $(cat "$work/saver.log")"
    wait_for 10 'stars_on HEADLESS-1 && stars_on HEADLESS-2' ||
        fail "the first two outputs lost the stars: $(black_share HEADLESS-1), $(black_share HEADLESS-2) black"
    wayland_input "key 30"
    wait_saver_gone
    [ "$(witness_keys)" -eq 0 ] || fail "the key reached the window behind the saver"
    ;;
companions)
    # Mostly black, but not all: the companion's picture, on each output.
    drawn_on_both() {
        local output share
        for output in HEADLESS-1 HEADLESS-2; do
            share=$(black_share "$output")
            awk -v s="$share" -v low="$1" 'BEGIN { exit !(s >= low && s < 1) }' || return 1
        done
    }
    for row in "Kadenzo Notes:kadenzo-notes:0.3" "the star field:kadenzo-companion:0.9"; do
        IFS=: read -r name program darkest <<<"$row"
        companion=$build/bin/$program
        make_saver_root "Z:${companion//\//\\}"
        start_saver
        wait_for 10 'drawn_on_both "$darkest"' ||
            fail "$name is not drawn on both outputs: $(black_share HEADLESS-1) and $(black_share HEADLESS-2) black"
        drawn=$(pgrep -P "$saver")
        [ -n "$drawn" ] || fail "the saver runs no companion"
        watch_exit "$drawn" companion
        wayland_input "key 30"
        wait_saver_gone
        wait_for 5 '[ -s "$work/companion.exit" ]' || fail "$name outlives the saver"
        rm -f "$work/companion.exit"
    done
    [ "$(witness_keys)" -eq 0 ] || fail "a key reached the window behind the saver"
    ;;
power)
    # wlroots' headless outputs cannot be powered off (`swaymsg output * dpms off` fails there),
    # so the saver talks to sway through a go-between that tells it what a real output would.
    mkfifo "$work/proxy.in"
    "$build/tests/wayland-power-proxy" wayland-power <"$work/proxy.in" >"$work/proxy.out" 2>&1 &
    wayland_pids+=($!)
    exec 7>"$work/proxy.in"
    wait_for 5 'grep -q listening "$work/proxy.out"' || fail "the go-between does not start"
    # tell_power MODE: every output's power is MODE (off or on) as the saver hears it.
    tell_power() {
        local told
        told=$(grep -c done "$work/proxy.out")
        echo "$1" >&7
        wait_for 5 '[ "$(grep -c done "$work/proxy.out")" -gt "$told" ]' || fail "the go-between is stuck"
    }
    # cpu_ticks PID: the clock ticks (100 a second) PID has used so far.
    cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
    stopped() { sed 's/.*) //' "/proc/$1/stat" | awk '{ exit $1 != "T" }'; }
    # moving OUTPUT: two screenshots of OUTPUT a moment apart differ.
    moving() {
        grim -o "$1" "$work/a.png" && sleep 0.3 && grim -o "$1" "$work/b.png" &&
            ! cmp -s <(convert "$work/a.png" rgb:-) <(convert "$work/b.png" rgb:-)
    }
    companion=$build/bin/kadenzo-companion
    make_saver_root "Z:${companion//\//\\}"
    WAYLAND_DISPLAY=wayland-power start_saver
    wait_for 10 'stars=$(pgrep -P "$saver")' || fail "the saver runs no companion"
    wait_for 10 'moving HEADLESS-1' || fail "the star field does not move"
    before=$(cpu_ticks "$stars")
    sleep 2
    on=$(($(cpu_ticks "$stars") - before))
    tell_power off
    off_at=$(now_ms)
    wait_for 5 'stopped "$stars"' || fail "the star field is not stopped with the outputs off"
    paused_after=$(($(now_ms) - off_at))
    before=$(cpu_ticks "$stars")
    sleep 2
    off=$(($(cpu_ticks "$stars") - before))
    # Under 0.5% of a core over two seconds: not one tick.
    [ "$off" -eq 0 ] || fail "the star field used $off ticks in 2 s with the outputs off"
    moving HEADLESS-1 && fail "the picture moves with the outputs off"
    saver_ended && fail "the saver ended when the outputs were powered off"
    tell_power on
    wait_for 5 '! stopped "$stars"' || fail "the star field stays stopped with an output on"
    wait_for 5 'moving HEADLESS-1' || fail "the star field does not move again with the outputs on"
    echo "star field: $on ticks in 2 s on, $off off (stopped after $paused_after ms)"
    watch_exit "$stars" companion
    wayland_input "key 30"
    wait_saver_gone
    wait_for 5 '[ -s "$work/companion.exit" ]' || fail "the star field outlives the saver"
    ;;
*)
    fail "no such case: $2"
    ;;
esac
# Nothing went wrong that the saver would tell (a sanitizer's report included).
[ -s "$work/saver.log" ] && fail "the saver said: $(cat "$work/saver.log")"
echo "sway $2: passed"
