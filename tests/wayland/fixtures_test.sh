#!/bin/bash
# The Wayland fixtures themselves, so that a saver test that fails under them fails for the saver:
# the private compositor starts with its outputs, the tests' own keyboard and pointer reach a
# focused window, and a screenshot sees a top-layer surface on every output.
#   fixtures_test.sh BUILD_DIR sway|mutter
# Exits 77 (skipped) when the compositor or a tool is missing.
set -uo pipefail
build=$1
source "$(dirname "$0")/wayland_lib.sh"

start_wayland_work
if [ "$2" = sway ]; then
    need grim convert
    start_private_sway "$work" 2
    [ "$(swaymsg -t get_outputs | grep -c '"name": "HEADLESS-')" -eq 2 ] || fail "not two outputs"
else
    start_private_mutter "$work" 800x600
fi
start_wayland_input "$work"
start_witness
wayland_input "key 30 48"
wayland_input "move 50 50"
wayland_input "button"
wait_for 5 'witnessed "key 48"' || fail "the witness saw $(cat "$work/witness.out")"
witnessed "key 30" || fail "the first key was lost: $(cat "$work/witness.out")"
if [ "$2" = sway ]; then
    witnessed "button 272" || fail "the witness saw no button: $(cat "$work/witness.out")"
    start_test_surface --top-layer
    for output in HEADLESS-1 HEADLESS-2; do
        colour=$(output_colour "$output")
        [ "$colour" = "#D00000" ] || fail "$output shows $colour, not the top-layer surface alone"
    done
fi
echo "$2: the fixtures start, their keys and buttons reach the focused window"
