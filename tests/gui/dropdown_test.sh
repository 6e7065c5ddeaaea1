#!/bin/bash
# A drop-down list of any length is usable: setup's saver list with over 200 entries opens as a
# list that fits the screen, at the entry chosen before, scrolls with the wheel, and a typed
# letter lights the next entry that begins with it. Each way reaches the last entry, "Zodiac",
# and OK stores it.
#   dropdown_test.sh BUILD_DIR [SCREENSHOT_DIR]   (on a private Xvfb display)
set -uo pipefail
build=$1
shots=${2:-}
source "$(dirname "$0")/../fixtures/dialog_keys.sh"
root=$(mktemp -d)
saver=
trap 'if [ -n "$saver" ]; then kill "$saver" 2>/dev/null; fi; rm -rf "$root"' EXIT
export KADENZO_ROOT=$root
export KADENZO_HACK_PROGRAMS=$root/no-hacks KADENZO_HACK_SETTINGS=$root/no-hacks
export LSAN_OPTIONS=suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
fail() { echo "FAIL: $*" >&2; exit 1; }

"$build/bin/kadenzo-ini" root >/dev/null || fail "kadenzo-ini root failed"
windows=$root/drive_c/WINDOWS
for i in $(seq -w 1 198); do
    "$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Saver $i" --host /bin/true \
        "$windows/S$i.SCR" || fail "kadenzo-mkscr failed"
done
"$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Zodiac" --host /bin/true "$windows/ZODIAC.SCR" ||
    fail "kadenzo-mkscr failed"
read -r screen_w screen_h < <(xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2] }')

# open_list: opens the drop-down list of the focused saver list; prints its window.
open_list() {
    local before
    before=$(unnamed)
    keys space
    new_unnamed "$before"
}
# inside_screen WINDOW: the window lies wholly on the screen.
inside_screen() {
    local x y w h
    eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { print "x=" $4 } /Absolute upper-left Y/ { print "y=" $4 }
        /Width:/ { print "w=" $2 } /Height:/ { print "h=" $2 }')"
    list_w=$w list_h=$h
    [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$screen_w" ] && [ $((y + h)) -le "$screen_h" ]
}
# start_setup: setup with the saver list focused; the caller drives it, finish_setup presses OK.
start_setup() {
    "$build/bin/kadenzo-saver" /c &
    saver=$!
    setup=$(find_window "Kadenzo Screen Saver") || fail "no setup dialog"
    xdotool mousemove --window "$setup" 2 2
    if [ "${KADENZO_TEST_WM:-none}" != none ]; then
        for _ in $(seq 200); do
            [ "$(xdotool getwindowfocus 2>/dev/null)" = "$setup" ] && break
            sleep 0.05
        done
    fi
}
finish_setup() {
    # Without a window manager the keys go to the window under the pointer.
    xdotool mousemove --window "$setup" 2 2
    keys Return # OK
    ended "$saver" || fail "setup did not end after OK"
    wait "$saver" || fail "setup failed"
    saver=
}
stored() { "$build/bin/kadenzo-ini" get CONTROL.INI Kadenzo SCREEN; }

# By the wheel: from the top, the wheel scrolls down to the end, and a click picks "Zodiac".
start_setup
list=$(open_list)
inside_screen "$list" || fail "the open list runs off the screen"
[ "$list_h" -lt "$screen_h" ] || fail "the open list is as tall as the screen"
xdotool mousemove --window "$list" $((list_w / 3)) $((list_h / 2))
xdotool click --repeat 120 --delay 5 5
sleep 0.2
[ -z "$shots" ] || import -window root "$shots/dropdown-wheel.png"
xdotool mousemove --window "$list" $((list_w / 3)) $((list_h - 6)) click 1
finish_setup
[ "$(stored)" = 'C:\WINDOWS\zodiac.scr' ] || fail "the wheel and a click stored \"$(stored)\", not Zodiac"

# At the entry chosen before: Up from "Zodiac" is the entry above it.
start_setup
list=$(open_list)
[ -z "$shots" ] || import -window root "$shots/dropdown-current.png"
keys Up Return
finish_setup
[ "$(stored)" = 'C:\WINDOWS\s198.scr' ] || fail "the list did not open at Zodiac: stored \"$(stored)\""

# By a typed letter, in the open list and on the closed box alike.
"$build/bin/kadenzo-ini" set CONTROL.INI Kadenzo SCREEN '' || fail "cannot clear SCREEN"
start_setup
list=$(open_list)
keys z Return
finish_setup
[ "$(stored)" = 'C:\WINDOWS\zodiac.scr' ] || fail "z in the open list stored \"$(stored)\", not Zodiac"
"$build/bin/kadenzo-ini" set CONTROL.INI Kadenzo SCREEN '' || fail "cannot clear SCREEN"
start_setup
keys z
finish_setup
[ "$(stored)" = 'C:\WINDOWS\zodiac.scr' ] || fail "z on the closed list stored \"$(stored)\", not Zodiac"
echo "a drop-down of $(ls "$windows" | grep -ci '\.scr$') savers fits the screen and reaches its last entry by wheel and by letter"
