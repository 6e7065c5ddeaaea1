#!/bin/bash
# An installed X hack as the saver's companion on a Wayland session: under headless sway with
# two outputs, the hack's saver file (made by `kadenzo-mkscr --sync-hacks`, as `make demo` makes
# it) starts through kadenzo-xbridge, the hack draws on both outputs through the picture feed,
# and one key ends the saver, the bridge, its private X server and the hack.
#   hack_sway_test.sh BUILD_DIR
# Exits 77 (skipped) when sway, Xvfb, a tool or the hack (xscreensaver-data) is missing.
set -uo pipefail
# fontconfig keeps what the companions asked of it until they end (see lsan.supp).
export LSAN_OPTIONS=suppressions=$(dirname "$0")/../gui/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}
build=$1
source "$(dirname "$0")/wayland_lib.sh"
need grim convert Xvfb
hack=/usr/libexec/xscreensaver/abstractile
[ -x "$hack" ] || skip "abstractile is not installed (xscreensaver-data)"

start_wayland_work
start_private_sway "$work" 2 640x480
start_wayland_input "$work"
start_witness
make_saver_root 'C:\WINDOWS\abstractile.scr'
"$build/bin/kadenzo-mkscr" --sync-hacks >"$work/sync.log" 2>&1 ||
    { cat "$work/sync.log"; fail "kadenzo-mkscr --sync-hacks failed"; }
[ -f "$root/drive_c/WINDOWS/abstractile.scr" ] || { cat "$work/sync.log"; fail "no abstractile.scr"; }

start_saver
# The hack's tiles cover most of each output within a few seconds.
drawn_on_both() {
    local output
    for output in HEADLESS-1 HEADLESS-2; do
        awk -v s="$(black_share "$output")" 'BEGIN { exit !(s < 0.6) }' || return 1
    done
}
wait_for 15 drawn_on_both ||
    fail "the hack is not drawn on both outputs: $(black_share HEADLESS-1) and $(black_share HEADLESS-2) black ($(cat "$work/saver.log"))"
[ -z "${KADENZO_SHOT:-}" ] || grim "$KADENZO_SHOT" # both outputs, to look at
bridge=$(pgrep -P "$saver" -x kadenzo-xbridge)
[ -n "$bridge" ] || fail "the hack does not run through kadenzo-xbridge: $(pgrep -a -P "$saver")"
helpers=$(pgrep -P "$bridge" | tr '\n' ' ')
[ "$(pgrep -P "$bridge" -x abstractile | wc -l)" = 2 ] || fail "not one hack per output: $helpers"
for pid in $bridge $helpers; do
    watch_exit "$pid" "helper-$pid"
done
wayland_input "key 30"
wait_saver_gone
for pid in $bridge $helpers; do
    wait_for 5 '[ -s "$work/helper-$pid.exit" ]' ||
        fail "$(cat /proc/"$pid"/comm 2>/dev/null) outlives the saver"
done
[ "$(witness_keys)" -eq 0 ] || fail "the key reached the window behind the saver"
# Neither the saver nor the bridge nor the hack has a word to say: the hack ends before its X
# server does.
[ -s "$work/saver.log" ] && fail "the saver said: $(cat "$work/saver.log")"
echo "an X hack shows on both outputs of sway through kadenzo-xbridge, and a key ends it all"
