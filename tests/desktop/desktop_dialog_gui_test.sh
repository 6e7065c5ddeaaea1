#!/bin/bash
# Drives kadenzo-desktop on a display with the keyboard, bare or under the window manager named
# by WM: a delay of letters (the message box, answered with Enter, and WIN.INI as it was), then
# Test (the chosen saver starts with /s), then 12 minutes and Enter (OK): the program ends with 0
# and WIN.INI holds 720 seconds. Run on a private Xvfb display (tests/fixtures/with_xvfb.sh).
#   desktop_dialog_gui_test.sh BUILD_DIR [SCREENSHOT_DIR]
set -euo pipefail
source "$(dirname "$0")/../fixtures/dialog_keys.sh"
build=$1
shots=${2:-}
root=$(mktemp -d)
program= wm=
trap 'for p in $program $wm; do kill "$p" 2>/dev/null; done; rm -rf "$root"' EXIT
export KADENZO_ROOT=$root KADENZO_HACK_PROGRAMS=$root/no-hacks KADENZO_HACK_SETTINGS=$root/no-hacks
# The idle timer's places are the test's own: no user manager of the machine answers, and the
# autostart folder is the test's.
export XDG_CONFIG_HOME=$root/config XDG_RUNTIME_DIR=$root DBUS_SESSION_BUS_ADDRESS=unix:path=$root/no-bus
export LSAN_OPTIONS=suppressions=$(dirname "$0")/../gui/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}

fail() { echo "FAIL: $*" >&2; exit 1; }

if [ -n "${WM:-}" ]; then
    command -v "$WM" >/dev/null || { echo "no $WM here"; exit 77; }
    "$WM" >/dev/null 2>&1 &
    wm=$!
    # The program's window must come after the window manager has taken the screen over.
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.05
    done
fi

"$build/bin/kadenzo-ini" root >/dev/null
: >"$KADENZO_ROOT/.kadenzo-prepared" # the test's own root: the saver adds nothing
windows=$root/drive_c/WINDOWS
# A saver that says how it was started, and our own name for it.
printf '#!/bin/sh\necho "$*" > "%s/started"\n' "$root" >"$root/saver.sh"
chmod +x "$root/saver.sh"
"$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Kadenzo Screen Saver" --host "$root/saver.sh" \
    "$windows/KADENZO.SCR"
"$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Kadenzo Starfield" \
    --host "$build/bin/kadenzo-companion" "$windows/KZSTARS.SCR"
printf '[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=600\r\n' >"$windows/WIN.INI"
printf '[boot]\r\nSCRNSAVE.EXE=C:\\WINDOWS\\KADENZO.SCR\r\n' >"$windows/SYSTEM.INI"

"$build/bin/kadenzo-desktop" &
program=$!

window() {
    local id
    id=$(find_window "$1") ||
        fail "no window \"$1\""
    # Bare, the keys go to the window under the pointer; a window manager wants it active too.
    xdotool mousemove --window "$id" 2 2
    if [ -n "$wm" ]; then xdotool windowactivate --sync "$id" 2>/dev/null || true; fi
    echo "$id"
}
delay() { tr -d '\r' <"$windows/WIN.INI" | sed -n 's/^ScreenSaveTimeOut=//p'; }

dialog=$(window Desktop)
drawn "$dialog"
[ -n "$shots" ] && import -window "$dialog" "$shots/desktop.png"

# The tab stops: Name, Test, Setup, then Delay.
keys Tab Tab Tab
keys End BackSpace BackSpace BackSpace
xdotool type --delay 40 'ab'
count=$(xdotool search --onlyvisible --name '.*' | wc -l)
keys Return
for _ in $(seq 100); do
    [ "$(xdotool search --onlyvisible --name '.*' | wc -l)" -gt "$count" ] && break
    sleep 0.05
done
[ "$(xdotool search --onlyvisible --name '.*' | wc -l)" -gt "$count" ] ||
    fail "a delay of letters brought no message box"
[ "$(delay)" = 600 ] || fail "a bad delay changed WIN.INI to $(delay)"
kill -0 "$program" || fail "the dialog ended on a bad delay"
keys Return # answers the message box, which has the focus
visible() { xdotool search --onlyvisible --name '.*' | wc -l; }
for _ in $(seq 100); do
    [ "$(visible)" -le "$count" ] && break
    sleep 0.05
done
[ "$(visible)" -le "$count" ] || fail "Return did not close the message box"

dialog=$(window Desktop)
keys shift+Tab shift+Tab space # Test, two stops back from Delay
for _ in $(seq 100); do [ -s "$root/started" ] && break; sleep 0.05; done
[ "$(cat "$root/started" 2>/dev/null)" = /s ] || fail "Test did not start the saver with /s"

dialog=$(window Desktop)
keys Tab Tab End BackSpace BackSpace BackSpace
xdotool type --delay 40 '12'
keys Return
ended "$program" || fail "the dialog did not end on OK"
status=0
wait "$program" || status=$?
program=
[ "$status" -eq 0 ] || fail "kadenzo-desktop ended with $status"
[ "$(delay)" = 720 ] || fail "OK wrote ScreenSaveTimeOut=$(delay), not 720"
echo "kadenzo-desktop${WM:+ under $WM}: a bad delay was refused, Test started /s, OK wrote 720 s"
