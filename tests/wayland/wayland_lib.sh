# Shared by the Wayland tests (sourced): the private compositors and how a test fails or waits
# (the fixtures below), the work folder, the tests' own surfaces, and what a screenshot of one
# output shows. The caller sets $build first.

source "$(dirname "${BASH_SOURCE[0]}")/../fixtures/test_outcome.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../fixtures/wait_for.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../fixtures/private_wayland.sh"

start_wayland_work() {
    work=$(mktemp -d)
    trap 'stop_private_wayland; rm -rf "$work"' EXIT
}

# start_test_surface --witness|--top-layer [NAME]: one of the tests' own surfaces, back once it
# shows; its lines are in $work/NAME.out (NAME: the mode without its dashes, unless given).
start_test_surface() {
    local out=$work/${2:-${1#--}}.out
    "$build/tests/wayland-test-surface" "$1" >"$out" 2>&1 &
    wayland_pids+=($!)
    wait_for 10 'grep -q "^ready" "$out"' || { cat "$out"; fail "the test's $1 surface does not show"; }
}

# start_witness: the window that had the focus before the saver started, focused; its pid is
# $witness_pid.
start_witness() {
    start_test_surface --witness
    witness_pid=${wayland_pids[-1]}
    wait_for 5 'witnessed focus' || fail "the witness never gets the keyboard"
}
# witnessed LINE: the witness wrote LINE (its time left aside); witnessed_at LINE: the time, in
# wall-clock milliseconds, of the last such line.
witnessed() { grep -Eq "^$1 @[0-9]+$" "$work/witness.out"; }
witnessed_at() { grep -E "^$1 @[0-9]+$" "$work/witness.out" | tail -n1 | sed 's/.*@//'; }
# The wall clock in milliseconds.
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
# The key presses that reached the witness (or the surface NAME).
witness_keys() { grep -c '^key ' "$work/${1:-witness}.out"; }
# How often the witness wrote LINE.
witness_count() { grep -Ec "^$1 @[0-9]+$" "$work/witness.out"; }

# output_colour OUTPUT: the colour (#RRGGBB) that covers at least 99% of a screenshot of OUTPUT,
# so that a plain surface over it shows as its colour, a small pointer on it or not; otherwise
# "mixed" and the three most common colours.
output_colour() {
    grim -o "$1" "$work/shot.png" || { echo "no screenshot"; return; }
    convert "$work/shot.png" -format '%c' histogram:info:- | sort -rn | awk '
        { count = $1 + 0; total += count; if (NR <= 3) top = top " " $3; if (NR == 1) { most = count; colour = $3 } }
        END { if (most >= 0.99 * total) print colour; else print "mixed:" top }'
}

# make_saver_root [SCREEN]: a Windows root (exported as KADENZO_ROOT) that plays the demo song
# through the driver's null output, with SCREEN as the companion (none by default).
make_saver_root() {
    root=$work/root
    local product=$root/drive_c/KADENZO3
    mkdir -p "$root/drive_c/WINDOWS/SYSTEM" "$product" "$root/dosdevices"
    : >"$root/.kadenzo-prepared" # a prepared root: the saver adds nothing of the installed one
    ln -sfn ../drive_c "$root/dosdevices/c:"
    ln -sfn / "$root/dosdevices/z:"
    ln -sfn "$build/lib/K3_MULTI.DLL" "$product/K3_MULTI.DLL"
    cp "$build/demo/DEMO1.MID" "$product/"
    printf '[Kadenzo]\r\nMIDIDLL=K3_MULTI.DLL\r\n\r\n[Driver]\r\nOutput=null\r\n' >"$product/K3.INI"
    printf '[Kadenzo]\r\nSONG=C:\\KADENZO3\\DEMO1.MID\r\nSCREEN=%s\r\nKadenzoPath=\\KADENZO3\\\r\n' \
        "${1:-}" >"$root/drive_c/WINDOWS/CONTROL.INI"
    export KADENZO_ROOT=$root
}

# start_saver: kadenzo-saver /s on that root, back once its screen has taken the keyboard from the
# witness; $saver is its pid, $saver_started and $saver_shown the wall-clock milliseconds of its
# start and of the witness losing the keyboard. $work/saver.exit gets the time it exits.
start_saver() {
    local unfocused runner
    unfocused=$(witness_count unfocus)
    rm -f "$work/saver.exit"
    saver_started=$(now_ms)
    ("$build/bin/kadenzo-saver" /s </dev/null >>"$work/saver.log" 2>&1; now_ms >"$work/saver.exit") &
    runner=$!
    wayland_pids+=("$runner")
    wait_for 5 'saver=$(pgrep -P "$runner")' || { cat "$work/saver.log"; fail "the saver does not start"; }
    wayland_pids+=("$saver")
    wait_for 5 '[ "$(witness_count unfocus)" -gt "$unfocused" ]' ||
        { cat "$work/saver.log"; fail "the saver's screen never takes the keyboard"; }
    saver_shown=$(witnessed_at unfocus)
}

# saver_ended: true once the saver has exited.
saver_ended() { [ -s "$work/saver.exit" ]; }
# wait_saver_gone: back once the saver has exited, failing after 5 seconds.
wait_saver_gone() {
    wait_for 5 saver_ended || fail "the saver still runs: $(cat "$work/saver.log")"
}

# black_share OUTPUT: the share of black pixels in a screenshot of OUTPUT, 0 to 1.
black_share() {
    grim -o "$1" "$work/shot.png" || { echo 0; return; }
    convert "$work/shot.png" -fill white +opaque black -format '%[fx:1-mean]' info:
}

# watch_exit PID NAME: writes the wall-clock milliseconds of PID's end to $work/NAME.exit, from
# a watcher in the background (PID need not be a child of ours).
watch_exit() {
    (while [ -e "/proc/$1" ] && ! grep -q '^State:.*Z' "/proc/$1/status" 2>/dev/null; do
        sleep 0.002
    done
    now_ms >"$work/$2.exit") &
    wayland_pids+=($!)
}
