#!/bin/bash
# The saver's own screen under headless mutter, which has no layer shell: a full-screen window
# on each of two virtual monitors, with mutter's shortcuts inhibited. Input comes through
# mutter's remote-desktop interface. A button pressed with the pointer on either monitor ends
# the saver, so each has a saver's window under it; a key ends it and reaches the window behind
# it no more than a button does (bench/wayland_saver_bench.sh times it).
#   saver_mutter_test.sh BUILD_DIR
# Exits 77 (skipped) when mutter or a tool is missing.
set -uo pipefail
build=$1
source "$(dirname "$0")/wayland_lib.sh"
wait_for_step=0.01

start_wayland_work
start_private_mutter "$work" 640x480 640x480
start_wayland_input "$work"
start_witness
make_saver_root

# The pointer rests on the second monitor, then on the first (over the witness), before the saver
# starts; a button there ends it and reaches no window. Mutter stacks the saver's first window
# under the witness for a moment while the second maps, and tells no client when that is over:
# the button waits a little.
wayland_input "move -5000 -5000"
for monitor in "second:900 100" "first:-800 0"; do
    wayland_input "move ${monitor#*:}"
    start_saver
    sleep 0.3
    wayland_input "button"
    wait_for 5 saver_ended || fail "a button on the ${monitor%%:*} monitor did not end the saver"
    witnessed "button 272" && fail "the button on the ${monitor%%:*} monitor reached the witness"
done
# The witness lies on the first monitor, under the pointer: the button reached it before the
# saver, so the saver's window on that monitor is what took the ones above.
wayland_input "button"
wait_for 5 'witnessed "button 272"' || fail "the witness is not under the pointer on the first monitor"

start_saver
wayland_input "key 30"
wait_saver_gone
[ "$(witness_keys)" -eq 0 ] || fail "the key reached the window behind the saver"
# Nothing went wrong that the saver would tell (a sanitizer's report included).
[ -s "$work/saver.log" ] && fail "the saver said: $(cat "$work/saver.log")"
echo "mutter: a window on each monitor, a key ends it"
