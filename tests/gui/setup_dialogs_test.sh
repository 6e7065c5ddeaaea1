#!/bin/bash
# Drives "kadenzo-saver /c" on a display with the keyboard: Change, a song typed into the
# chooser, OK, a saver picked, OK; then checks what CONTROL.INI holds. Run under xvfb-run.
#   setup_dialogs_test.sh BUILD_DIR [SCREENSHOT_DIR]
set -euo pipefail
build=$1
shots=${2:-}
root=$(mktemp -d)
saver=
trap 'kill "$saver" 2>/dev/null || true; rm -rf "$root"' EXIT
export KADENZO_ROOT=$root

mkdir -p "$root/drive_c/WINDOWS"
"$build/tests/setup-gui-files" "$root"

"$build/bin/kadenzo-saver" /c &
saver=$!

# Without a window manager the keys go to the window under the pointer.
window() {
    local id
    id=$(xdotool search --sync --onlyvisible --name "^$1\$" | head -1)
    xdotool mousemove --window "$id" 2 2
    echo "$id"
}
keys() { xdotool key --delay 60 "$@"; sleep 0.4; }

setup=$(window "Kadenzo Screen Saver")
sleep 0.5
keys Tab space # the saver list has the focus; the next tab stop is Change
chooser=$(window "Choose a Song")
sleep 0.5
[ -n "$shots" ] && import -window "$chooser" "$shots/chooser.png"
keys End BackSpace BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 'C:\KADENZO3\DEMO.TDK'
keys Return
for _ in $(seq 50); do xdotool search --onlyvisible --name "^Choose a Song\$" >/dev/null || break; sleep 0.1; done

setup=$(window "Kadenzo Screen Saver")
# The saver list sits at 16,30 dialog units; 8-point Helv makes 7 by 14 pixels of 4 by 8 units.
xdotool mousemove --window "$setup" 156 62 click 1
sleep 0.5
keys Down Return # the saver after "(None)"
[ -n "$shots" ] && import -window "$setup" "$shots/setup.png"
keys Return # OK: the default button
for _ in $(seq 50); do kill -0 "$saver" 2>/dev/null || break; sleep 0.1; done
wait "$saver" || true

ini=$root/drive_c/WINDOWS/CONTROL.INI
cat "$ini"
tr -d '\r' <"$ini" | grep -qxF 'SONG=C:\KADENZO3\DEMO.TDK'  || { echo "SONG not stored" >&2; exit 1; }
tr -d '\r' <"$ini" | grep -qxF 'SCREEN=C:\WINDOWS\stars.scr'  || { echo "SCREEN not stored" >&2; exit 1; }
echo "setup stored SONG and SCREEN"
