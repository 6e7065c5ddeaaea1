# Shared by the Wayland tests (sourced after private_wayland.sh): the work folder, the tests' own
# surfaces, and what a screenshot of one output shows.

start_wayland_work() {
    work=$(mktemp -d)
    trap 'stop_private_wayland; rm -rf "$work"' EXIT
}

# start_test_surface --witness|--top-layer: one of the tests' own surfaces, back once it shows;
# its lines are in $work/<mode>.out.
start_test_surface() {
    local out=$work/${1#--}.out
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
witnessed() { grep -qx "$1" "$work/witness.out"; }
# The key presses that reached the witness.
witness_keys() { grep -c '^key ' "$work/witness.out"; }

# output_colour OUTPUT: the colour (#RRGGBB) that covers at least 99% of a screenshot of OUTPUT,
# so that a plain surface over it shows as its colour, a small pointer on it or not; otherwise
# "mixed" and the three most common colours.
output_colour() {
    grim -o "$1" "$work/shot.png" || { echo "no screenshot"; return; }
    convert "$work/shot.png" -format '%c' histogram:info:- | sort -rn | awk '
        { count = $1 + 0; total += count; if (NR <= 3) top = top " " $3; if (NR == 1) { most = count; colour = $3 } }
        END { if (most >= 0.99 * total) print colour; else print "mixed:" top }'
}
