#!/bin/bash
# kadenzo-companion says something only when the user has something to do: started by a saver
# of ours in a session without a display it ends quietly, run by hand without one it says
# what is missing, and when its display goes away under it (xvfb-run stopping its server after
# the saver has ended) it ends quietly too.
#   companion_display_test.sh COMPANION
set -euo pipefail
companion=$1
work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
failed=0
check() { # what status expected-status stderr-file expected-stderr-part ("" for none)
    local said
    said=$(cat "$4")
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1: exit status $2, expected $3; said: $said" >&2; failed=1
    elif [ -z "$5" ] && [ -n "$said" ]; then
        echo "FAIL: $1: expected silence, said: $said" >&2; failed=1
    elif [ -n "$5" ] && [[ "$said" != *"$5"* ]]; then
        echo "FAIL: $1: expected '$5', said: $said" >&2; failed=1
    else
        echo "ok: $1"
    fi
}

status=0
env -u DISPLAY KADENZO_ROOT="$work/root" "$companion" -s 2>"$work/err" || status=$?
check "started by a saver, no display" "$status" 0 "$work/err" ""

status=0
env -u DISPLAY -u KADENZO_ROOT "$companion" -s 2>"$work/err" || status=$?
check "run by hand, no display" "$status" 1 "$work/err" "cannot open the display (DISPLAY is not set)"

# A private server of our own, so that the test can end it under the companion.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
"$companion" -s 2>"$work/err" &
sky=$!
xdotool search --sync --onlyvisible --name '^Kadenzo Starfield$' >/dev/null
kill "$server"
wait "$server" 2>/dev/null || true
server=
status=0
for _ in $(seq 100); do kill -0 "$sky" 2>/dev/null || break; sleep 0.05; done
wait "$sky" || status=$?
check "its display ends under it" "$status" 0 "$work/err" ""
exit "$failed"
