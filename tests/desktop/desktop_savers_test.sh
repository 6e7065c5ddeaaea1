#!/bin/bash
# Every entry of the Desktop dialog's Name list works as the desktop's saver: a table over our
# savers and three installed hacks, each chosen as SCRNSAVE.EXE and started with Test. Each must
# cover the screen (no pixel of the desktop's own colour left after a second), end on one key
# and leave nothing running that the row started. A hack runs in our
# saver's window with no music; an entry that cannot work is not in the list at all.
#   desktop_savers_test.sh BUILD_DIR   (on a private Xvfb display, under a window manager or not)
# Exits 77 (skipped) when a tool or xscreensaver-data is missing.
set -uo pipefail
build=$1
source "$(dirname "$0")/../fixtures/dialog_keys.sh"
source "$(dirname "$0")/../fixtures/test_outcome.sh"
source "$(dirname "$0")/../fixtures/wait_for.sh"
need xdotool xwininfo xsetroot import convert
hacks=/usr/libexec/xscreensaver
for hack in galaxy swirl deco; do
    [ -x "$hacks/$hack" ] || skip "$hack is not installed (xscreensaver-data; scripts/install-deps.sh --test)"
done
work=$(mktemp -d)
desktop=
cleanup() {
    local pid
    for pid in $(started); do kill -9 "$pid" 2>/dev/null; done
    [ -z "$desktop" ] || kill "$desktop" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export KADENZO_ROOT=$work/root XDG_STATE_HOME=$work/state
# The idle timer's places are the test's own: no user manager of the machine answers, and the
# autostart folder is the test's.
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
export LSAN_OPTIONS=suppressions=$(dirname "$0")/../gui/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
unset XSCREENSAVER_WINDOW

# The programs of ours and the hacks that this test started, by the root in their environment
# (WinExec hands it down), but for the dialog.
started() {
    local pid exe
    for pid in $(grep -lzsxF "KADENZO_ROOT=$KADENZO_ROOT" /proc/[0-9]*/environ 2>/dev/null |
        sed 's|/proc/||; s|/environ||'); do
        exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
        [ "$pid" != "${desktop:-none}" ] || continue
        case "$exe" in "$(realpath "$build")"/bin/* | "$hacks"/*) echo "$pid" ;; esac
    done
}

"$build/bin/kadenzo-ini" root >/dev/null || fail "kadenzo-ini root failed"
"$build/bin/kadenzo-mkscr" --sync-hacks >"$work/sync.log" 2>&1 || { cat "$work/sync.log"; fail "--sync-hacks failed"; }
windows=$KADENZO_ROOT/drive_c/WINDOWS
# A saver file whose program is gone cannot work, and is not offered.
printf '#!/bin/sh\n' >"$work/gone" && chmod +x "$work/gone"
"$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Gone Away" --host "$work/gone" \
    "$windows/GONE.SCR" || fail "kadenzo-mkscr failed"
rm "$work/gone"
printf '[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=600\r\n' >"$windows/WIN.INI"
desktop_colour='#13579b'
xsetroot -solid "$desktop_colour"

# desktop_pixels: how many pixels of the screen show the desktop's own colour.
desktop_pixels() {
    import -window root "$work/shot.png" 2>/dev/null || { echo 999999; return; }
    convert "$work/shot.png" -fill black +opaque "$desktop_colour" -fill white -opaque "$desktop_colour" \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}
saver_window() { xwininfo -root -tree | grep -c '"Kadenzo Screen Saver": ("kadenzo-saver"'; }

printf '%-12s %-8s %-6s %s\n' file covered ended "left running"
failures=0
for file in KADENZO.SCR KZSTARS.SCR KZNOTES.SCR galaxy.scr swirl.scr deco.scr; do
    [ -f "$windows/$file" ] || fail "no $file in the root"
    printf '[boot]\r\nSCRNSAVE.EXE=C:\\WINDOWS\\%s\r\n' "$file" >"$windows/SYSTEM.INI"
    "$build/bin/kadenzo-desktop" >"$work/desktop.log" 2>&1 &
    desktop=$!
    dialog=$(find_window Desktop) || fail "no Desktop dialog"
    xdotool mousemove --window "$dialog" 2 2
    [ "${KADENZO_TEST_WM:-none}" = none ] || xdotool windowactivate --sync "$dialog" 2>/dev/null
    keys Tab space # Test: the tab stop after Name
    covered=no ended=no
    if wait_for 10 '[ "$(saver_window)" -ge 1 ]'; then
        sleep 1
        [ "$(desktop_pixels)" -eq 0 ] && covered=yes
        xdotool key space
        wait_for 10 '[ -z "$(started)" ]' && ended=yes
    fi
    left=$(started | tr '\n' ' ')
    kill "$desktop" 2>/dev/null
    wait "$desktop" 2>/dev/null
    desktop=
    printf '%-12s %-8s %-6s %s\n' "$file" "$covered" "$ended" "${left:-none}"
    if [ "$covered$ended" != yesyes ] || [ -n "$left" ]; then
        failures=$((failures + 1))
        for pid in $left; do kill -9 "$pid" 2>/dev/null; done
    fi
done
[ "$failures" -eq 0 ] || fail "$failures of the savers did not work as the desktop's saver"
echo "every saver listed, ours and three hacks, blanks the screen, ends on a key and leaves nothing running"
