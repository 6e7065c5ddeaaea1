#!/bin/bash
# Everything the saver started ends with it: a table of companions (one that stays, holding the
# keyboard and the pointer from its own connection as soon as it can, and one that ends at once)
# that each leave two programs behind (one in the companion's process group, one that called
# setsid), by the two ends of a run (a key, and SIGKILL to the saver, which can end nothing
# itself). A second after the saver has gone, no process the companion started is left and
# nothing holds the grab. The last column is the time from the saver's end until all were gone.
#   companion_end_test.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
witness=$build/tests/key-witness
source "$(dirname "$0")/../fixtures/test_outcome.sh"
source "$(dirname "$0")/../fixtures/wait_for.sh"
need xdotool setsid
wait_for_step=0.02
running() { kill -0 "$1" 2>/dev/null && [[ "$(ps -o stat= -p "$1")" != Z* ]]; }

work=$(mktemp -d)
saver=
cleanup() {
    local pid
    [ -n "$saver" ] && kill -KILL "$saver" 2>/dev/null
    for pid in $(cat "$work"/*.pid 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

export KADENZO_ROOT=$work/root XDG_STATE_HOME=$work/state COMPANION_WORK=$work WITNESS=$witness
unset XSCREENSAVER_WINDOW
"$build/bin/kadenzo-ini" root >/dev/null || fail "no Windows root"
: >"$KADENZO_ROOT/.kadenzo-prepared" # the test's own root: the saver adds nothing
windows=$("$build/bin/kadenzo-ini" path 'C:\WINDOWS')
# The companion: what it leaves behind writes its own pid, so the test knows whom to look for.
cat >"$work/companion.sh" <<'EOF'
#!/bin/bash
echo $$ >"$COMPANION_WORK/companion.pid"
bash -c 'echo $$ >"$COMPANION_WORK/in-group.pid"; exec sleep 300' &
setsid bash -c 'echo $$ >"$COMPANION_WORK/setsid.pid"; exec sleep 300' &
while [ ! -s "$COMPANION_WORK/in-group.pid" ] || [ ! -s "$COMPANION_WORK/setsid.pid" ]; do
    sleep 0.01
done
[ "$COMPANION_MODE" = leaves ] && exit 0
# A window of its own with the input held, once the saver lets go of it.
until "$WITNESS" --hold >/dev/null 2>&1; do sleep 0.05; done
EOF
chmod +x "$work/companion.sh"
"$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Grabbing companion" --host "$work/companion.sh" \
    "$windows/GRABBER.SCR" || fail "no GRABBER.SCR"
"$build/bin/kadenzo-ini" set CONTROL.INI Kadenzo SCREEN 'C:\WINDOWS\GRABBER.SCR' ||
    fail "cannot set SCREEN"
: >"$work/no-input"

left() {
    local pid name
    for name in companion in-group setsid; do
        pid=$(cat "$work/$name.pid" 2>/dev/null)
        [ -n "$pid" ] && running "$pid" && echo "$name"
    done
}

failures=0
printf '%-7s %-5s %-24s %-8s %s\n' companion end left grabbed ms
for mode in stays leaves; do
    for end in key kill; do
        rm -f "$work"/*.pid
        COMPANION_MODE=$mode "$build/bin/kadenzo-saver" /s <"$work/no-input" \
            >"$work/saver.log" 2>&1 &
        saver=$!
        wait_for 10 '"$witness" --grabbed' || { cat "$work/saver.log"; fail "$mode: no grab"; }
        wait_for 10 '[ -s "$work/in-group.pid" ] && [ -s "$work/setsid.pid" ]' ||
            { cat "$work/saver.log"; fail "$mode: the companion left nothing behind"; }
        if [ "$end" = key ]; then xdotool key a; else kill -KILL "$saver"; fi
        wait_for 3 '! running "$saver"'
        gone=$(date +%s%N)
        wait_for 1 '[ -z "$(left)" ]'
        ms=$((($(date +%s%N) - gone) / 1000000))
        remaining=$(left | tr '\n' ,)
        grabbed=no
        wait_for 1 '! "$witness" --grabbed' || grabbed=yes
        verdict=ok
        if [ -n "$remaining" ] || [ "$grabbed" = yes ] || running "$saver" || [ "$ms" -gt 1000 ]; then
            verdict=FAIL
            failures=$((failures + 1))
        fi
        printf '%-7s %-5s %-24s %-8s %-5s %s\n' "$mode" "$end" "${remaining:-none}" "$grabbed" \
            "$ms" "$verdict"
        wait "$saver" 2>/dev/null
        saver=
        for pid in $(cat "$work"/*.pid 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
    done
done
[ "$failures" -eq 0 ] || fail "$failures rows fail"
