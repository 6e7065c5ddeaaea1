#!/bin/bash
# Drives "kadenzo-saver /c" on a display with the keyboard: Change, a name that is no file (the
# chooser's message box, answered with Enter), a song typed into the chooser, OK, a saver picked
# from the drop-down list, OK; then checks the saver's exit status and what CONTROL.INI holds.
# Every step waits for the window it needs to appear or go, never for a fixed time. Run on a
# private Xvfb display (tests/fixtures/with_xvfb.sh).
#   setup_dialogs_test.sh BUILD_DIR [SCREENSHOT_DIR]
set -euo pipefail
source "$(dirname "$0")/../fixtures/dialog_keys.sh"
build=$1
shots=${2:-}
root=$(mktemp -d)
saver=
trap 'if [ -n "$saver" ]; then kill "$saver" 2>/dev/null; fi; rm -rf "$root"' EXIT
export KADENZO_ROOT=$root
# The list holds our own savers only, not the hacks this machine happens to have installed.
export KADENZO_HACK_PROGRAMS=$root/no-hacks KADENZO_HACK_SETTINGS=$root/no-hacks
# The exit status is checked, so under AddressSanitizer fontconfig's memory kept to the end
# must not turn it into 1.
export LSAN_OPTIONS=suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$root/drive_c/WINDOWS"
: >"$root/.kadenzo-prepared" # the test's own root, which the saver gives nothing more
"$build/tests/setup-gui-files" "$root"

"$build/bin/kadenzo-saver" /c &
saver=$!

# Without a window manager the keys go to the window under the pointer; under one, to the window
# it has focused, once it has.
focus_on() {
    xdotool mousemove --window "$1" 2 2
    [ "${KADENZO_TEST_WM:-none}" = none ] && return
    for _ in $(seq 200); do
        [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ] && return
        sleep 0.05
    done
    fail "the window manager never focused window $1"
}
window() {
    local id
    id=$(find_window "$1") ||
        fail "no window \"$1\""
    focus_on "$id"
    echo "$id"
}
gone() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name '.*' 2>/dev/null | grep -qxF "$1" || return 0
        sleep 0.05
    done
    fail "window $1 is still there"
}

setup=$(window "Kadenzo Screen Saver")
keys Tab space # the saver list has the focus; the next tab stop is Change
chooser=$(window "Choose a Song")
if [ -n "$shots" ]; then drawn "$chooser"; import -window "$chooser" "$shots/chooser.png"; fi
# A window manager may offer minimize to the modal chooser whatever its hints (openbox does); the
# chooser comes back at once, since setup waits for it and would be left with nothing to answer.
# The window manager's iconify comes when it comes: a look right after the request may still see
# the chooser as it was, and keys typed while it is iconified and shown again would be lost. So
# every change of its state is watched, and the test goes on once it has changed twice (iconified,
# then shown again; the second may come so soon that both read as shown) and is shown.
if [ "${KADENZO_TEST_WM:-none}" != none ]; then
    xprop -spy -id "$chooser" WM_STATE >"$root/chooser-state" 2>/dev/null &
    spy=$!
    states() { grep -o 'window state: [A-Za-z]*' "$root/chooser-state" | cut -d' ' -f3; }
    for _ in $(seq 100); do [ -n "$(states)" ] && break; sleep 0.05; done
    xdotool windowminimize "$chooser"
    # A window manager that refuses to minimize a modal window (icewm) changes nothing: a second
    # without a change is taken for that.
    for i in $(seq 100); do
        [ "$(states | wc -l)" -ge 3 ] && [ "$(states | tail -1)" = Normal ] && break
        [ "$i" -ge 20 ] && [ "$(states | wc -l)" -eq 1 ] && break
        sleep 0.05
    done
    kill "$spy" 2>/dev/null
    [ "$(states | tail -1)" = Normal ] || fail "the chooser stays minimized"
    chooser=$(window "Choose a Song")
fi

# A name that is no file and no folder: the FLTK message box says so, and Enter answers it. The
# chooser gives it no caption, and it is titled "Error", as Windows titles such a box.
keys End BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 'C:\KADENZO3\NOSUCH\X.TDK'
keys Return
box=$(window "Error")
drawn "$box"
import -window "$box" "$root/box.png"
# Its warning sign is drawn in the sign's yellow.
convert "$root/box.png" -format %c histogram:info:- | grep -qi 'FFCC00' ||
    fail "the message box shows no warning sign"
[ -n "$shots" ] && cp "$root/box.png" "$shots/messagebox.png"
# FLTK hands the keys of its windows to the box, which is modal, wherever the focus is.
xdotool mousemove --window "$box" 2 2
keys Return
gone "$box"

chooser=$(window "Choose a Song")
keys End BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 'C:\KADENZO3\DEMO.TDK'
keys Return
gone "$chooser"

# Setup brought our own companions into the root as it opened, as into a root that an older
# release made: Kadenzo Notes and Kadenzo Starfield are listed, the saver itself is not.
for own in KZNOTES.SCR KZSTARS.SCR; do
    [ -f "$root/drive_c/WINDOWS/$own" ] || fail "setup did not bring $own into the root"
done

# Back on Change: four tab stops on (Music, OK, Cancel) is the saver list, whose drop-down list
# space opens; Down three times and Enter pick the saver after "(None)", Kadenzo Notes and
# Kadenzo Starfield.
setup=$(window "Kadenzo Screen Saver")
keys Tab Tab Tab Tab
before=$(unnamed)
keys space
menu=$(new_unnamed "$before")
keys Down Down Down Return
gone "$menu"
if [ -n "$shots" ]; then drawn "$setup"; import -window "$setup" "$shots/setup.png"; fi
keys Return # OK: the default button

ended "$saver" || fail "setup did not end after OK"
status=0
wait "$saver" || status=$?
saver=
[ "$status" -eq 0 ] || fail "setup ended with status $status"

ini=$root/drive_c/WINDOWS/CONTROL.INI
cat "$ini"
tr -d '\r' <"$ini" | grep -qxF 'SONG=C:\KADENZO3\DEMO.TDK' || fail "SONG not stored"
tr -d '\r' <"$ini" | grep -qxF 'SCREEN=C:\WINDOWS\stars.scr' || fail "SCREEN not stored"
echo "setup stored SONG and SCREEN"
