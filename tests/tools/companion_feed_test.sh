#!/usr/bin/env bash
# Both companions draw into a picture feed that the saver hands down, as on a Wayland session:
# with no display at all, a picture of their own on each of two outputs of different sizes, at
# their frame rate; and a feed they cannot draw in is refused with the reason, never drawn past.
#   companion_feed_test.sh BUILD
set -u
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
    # Two seconds at its rate, less a little for starting and the odd late frame.
    least=$((rate * 2 * 8 / 10))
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

# A descriptor that holds no feed: the companion says why and ends, as it does with a bad window.
printf 'not a picture' >"$work/plain"
for program in kadenzo-companion kadenzo-notes; do
    KADENZO_PICTURE_FEED=7 "$build/bin/$program" -s 7<"$work/plain" 2>"$work/said"
    status=$?
    [ "$status" = 1 ] || fail "$program drew in a plain file's descriptor (status $status)"
    grep -q 'KADENZO_PICTURE_FEED="7" names no picture feed to draw in (it cannot be mapped' \
        "$work/said" || grep -q 'names no picture feed to draw in (it holds no picture feed)' \
        "$work/said" || fail "$program said: $(cat "$work/said")"
    KADENZO_PICTURE_FEED=x "$build/bin/$program" -s 2>"$work/said"
    grep -q 'KADENZO_PICTURE_FEED="x" names no picture feed to draw in (no such descriptor)' \
        "$work/said" || fail "$program, given no descriptor, said: $(cat "$work/said")"
done

[ "$failures" = 0 ] && echo "both companions draw in a picture feed"
exit $((failures > 0))
