#!/bin/bash
# "kadenzo-saver /c" on a display and a stop signal: with the dialog open it ends as Cancel
# does (0, nothing stored); after OK on a read-only CONTROL.INI the message box says why the
# settings were not saved, and a stop with the box up ends the run at once (1). Run on a
# private Xvfb display (tests/fixtures/with_xvfb.sh).
#   setup_stop_test.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d)
saver=
trap 'kill "$saver" 2>/dev/null || true; rm -rf "$root"' EXIT
export KADENZO_ROOT=$root
# The exit status is checked, so under AddressSanitizer fontconfig's memory kept to the end
# must not turn it into 1.
export LSAN_OPTIONS=suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
ini=$root/drive_c/WINDOWS/CONTROL.INI
mkdir -p "$root/drive_c/WINDOWS"
: >"$root/.kadenzo-prepared" # the test's own root, which the saver gives nothing more
printf '[Kadenzo]\r\nSONG=C:\\KADENZO3\\OLD.MID\r\n' >"$ini"
before=$(cat "$ini")

# Waits up to two seconds for the saver to end and sets status to its exit status, or to
# "running". (Not in a subshell: only this shell can wait for its child.)
ended() {
    for _ in $(seq 40); do kill -0 "$saver" 2>/dev/null || break; sleep 0.05; done
    if kill -0 "$saver" 2>/dev/null; then status=running; return; fi
    status=0
    wait "$saver" || status=$?
}

for signal in TERM HUP; do
    "$build/bin/kadenzo-saver" /c 2>"$root/err" &
    saver=$!
    xdotool search --sync --onlyvisible --name "^Kadenzo Screen Saver\$" >/dev/null
    kill -"$signal" "$saver"
    ended
    [ "$status" = 0 ] || { echo "SIG$signal with the dialog open: $status" >&2; exit 1; }
    [ "$(cat "$ini")" = "$before" ] || { echo "SIG$signal stored something" >&2; exit 1; }
done

chmod 0444 "$ini"
"$build/bin/kadenzo-saver" /c 2>"$root/err" &
saver=$!
id=$(xdotool search --sync --onlyvisible --name "^Kadenzo Screen Saver\$" | head -1)
xdotool mousemove --window "$id" 2 2
# Under a window manager the keys go to the window it has focused, once it has.
if [ "${KADENZO_TEST_WM:-none}" != none ]; then
    for _ in $(seq 200); do [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ] && break; sleep 0.05; done
fi
sleep 0.5
xdotool key Return # OK, the default button
for _ in $(seq 50); do grep -q "could not be saved" "$root/err" && break; sleep 0.1; done
grep -q "could not be saved: cannot write $ini: the file is read-only" "$root/err" ||
    { echo "no word of the read-only file:" >&2; cat "$root/err" >&2; exit 1; }
sleep 0.3
kill -TERM "$saver"
ended
[ "$status" = 1 ] || { echo "SIGTERM with the message box up: $status" >&2; exit 1; }
[ "$(cat "$ini")" = "$before" ] || { echo "the read-only file changed" >&2; exit 1; }
echo "setup ends on a stop signal, with the dialog or the message box up"
