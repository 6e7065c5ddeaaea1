#!/usr/bin/env bash
# Both companions draw into a picture feed that the saver hands down, as on a Wayland session:
# with no display at all, a picture of their own on each of two outputs of different sizes, at
# their frame rate; an installed X hack does through kadenzo-xbridge; and a feed they cannot draw
# in is refused with the reason, never drawn past.
#   companion_feed_test.sh BUILD
set -u
# fontconfig keeps what the companions asked of it until they end (see lsan.supp).
export LSAN_OPTIONS=suppressions=$(dirname "$0")/../gui/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kadenzo-feed-XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
unset DISPLAY WAYLAND_DISPLAY XSCREENSAVER_WINDOW
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
host() { "$build/tests/picture-host" --output 640x360 --output 320x480 --seconds 2 "$@"; }

# name, frames a second, extra host arguments, program
while read -r name rate extra program; do
    [ "$extra" = - ] && extra=
    # shellcheck disable=SC2086 # extra is one argument or none
    host $extra --shot "$work/$name" -- "$build/bin/$program" -s >"$work/$name.out" 2>"$work/$name.err" ||
        fail "$name: picture-host ended with $? ($(cat "$work/$name.err"))"
    read -r _ first second < <(grep '^frames' "$work/$name.out")
    # Both outputs keep being drawn: half of two seconds at its rate, which a sanitizer's build
    # on a busy machine still makes. How fast it draws is for bench/picture_feed_bench.sh.
    least=$((rate * 2 / 2))
    [ "${first:-0}" -ge "$least" ] && [ "${second:-0}" -ge "$least" ] ||
        fail "$name: ${first:-0} and ${second:-0} frames on the two outputs in 2 s; $least at least"
    read -r _ litFirst litSecond < <(grep '^lit' "$work/$name.out")
    [ "${litFirst:-0}" -gt 100 ] && [ "${litSecond:-0}" -gt 100 ] ||
        fail "$name: ${litFirst:-0} and ${litSecond:-0} pixels drawn on the two outputs"
    [ -s "$work/$name.err" ] && fail "$name said: $(cat "$work/$name.err")"
done <<'CASES'
stars 30 - kadenzo-companion
notes 60 --notes kadenzo-notes
CASES

# An installed X hack through the bridge: its own private X server, a window per output, and
# only what the hack changed copied into the feed. Nothing of it stays once the saver's side ends.
hack=${KADENZO_HACK_PROGRAMS:-/usr/libexec/xscreensaver}/abstractile
if [ -x "$hack" ] && command -v Xvfb >/dev/null; then
    mkdir -m 700 "$work/run"
    XDG_RUNTIME_DIR=$work/run host --shot "$work/hack" -- "$build/bin/kadenzo-xbridge" "$hack" \
        --root >"$work/hack.out" 2>"$work/hack.err" || fail "the bridge ended with $?: $(cat "$work/hack.err")"
    read -r _ first second < <(grep '^frames' "$work/hack.out")
    [ "${first:-0}" -ge 10 ] || fail "the bridge gave ${first:-0} frames in 2 s"
    read -r _ litFirst litSecond < <(grep '^lit' "$work/hack.out")
    [ "${litFirst:-0}" -gt 1000 ] && [ "${litSecond:-0}" -gt 1000 ] ||
        fail "the hack drew ${litFirst:-0} and ${litSecond:-0} pixels on the two outputs"
    sleep 0.2
    left=$(pgrep -f "$work/run" || true)
    [ -z "$left" ] || fail "left running: $(ps -o pid=,args= -p $left)"
    [ -z "$(ls -A "$work/run")" ] || fail "left in the runtime folder: $(ls -A "$work/run")"
else
    echo "no abstractile or Xvfb here: the bridge is not tried"
fi

# An output unplugged while they draw: the one left moves to the canvas's start, and the star
# field, Kadenzo Notes and the bridge (which starts the hack again at the new size) draw there.
while read -r name program; do
    [ "$name" = bridge ] && { [ -x "$hack" ] && command -v Xvfb >/dev/null || continue; }
    # shellcheck disable=SC2086 # program is the command and its arguments
    XDG_RUNTIME_DIR=$work/run host --unplug-at 1 --notes -- $program >"$work/unplug.out" \
        2>"$work/unplug.err" || fail "$name, unplugged: picture-host ended with $?"
    read -r _ left < <(grep '^after' "$work/unplug.out")
    read -r _ lit < <(grep '^lit' "$work/unplug.out")
    [ "${left:-0}" -ge 5 ] && [ "${lit:-0}" -gt 100 ] ||
        fail "$name drew ${left:-0} frames and ${lit:-0} pixels on the output left: $(cat "$work/unplug.err")"
done <<CASES
stars $build/bin/kadenzo-companion -s
notes $build/bin/kadenzo-notes -s
bridge $build/bin/kadenzo-xbridge $hack --root
CASES
sleep 0.2
left=$(pgrep -f "$work/run" || true)
[ -z "$left" ] || fail "left running after the unplug: $(ps -o pid=,args= -p $left)"

# A descriptor that holds no feed, or one that other users may read: the companion says why and
# ends, as it does with a bad window.
printf 'not a picture' >"$work/plain"
chmod 600 "$work/plain"
printf 'shared' >"$work/shared"
chmod 644 "$work/shared"
for program in kadenzo-companion kadenzo-notes; do
    while read -r file mode said; do
        if [ "$mode" = rw ]; then
            KADENZO_PICTURE_FEED=7 "$build/bin/$program" -s 7<>"$work/$file" 2>"$work/said"
        else
            KADENZO_PICTURE_FEED=7 "$build/bin/$program" -s 7<"$work/$file" 2>"$work/said"
        fi
        status=$?
        [ "$status" = 1 ] || fail "$program drew in $file ($mode; status $status)"
        grep -qF "KADENZO_PICTURE_FEED=\"7\" names no picture feed to draw in ($said" "$work/said" ||
            fail "$program, given $file ($mode), said: $(cat "$work/said")"
    done <<'FILES'
plain rw it holds no picture feed)
plain r it cannot be mapped
shared rw it is not this user's alone)
FILES
    KADENZO_PICTURE_FEED=x "$build/bin/$program" -s 2>"$work/said"
    grep -q 'KADENZO_PICTURE_FEED="x" names no picture feed to draw in (no such descriptor)' \
        "$work/said" || fail "$program, given no descriptor, said: $(cat "$work/said")"
done

[ "$failures" = 0 ] && echo "both companions draw in a picture feed"
exit $((failures > 0))
