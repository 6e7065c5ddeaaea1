#!/bin/bash
# What a companion costs on a Wayland session, where it draws into the saver's picture feed,
# against what it costs on X, where it draws in the saver's window; and what an installed X hack
# costs through kadenzo-xbridge (a private Xvfb whose changed frames go into the feed) against
# the hack alone on X. Each run is SECONDS long on one output of SIZE; the saver's side of the
# feed is picture-host, which copies what changed in each new frame out (CopyOutputChanges), and
# plays the same notes into a note feed for Kadenzo Notes on X and on the feed.
# Printed, in CPU seconds per second (a core = 1.00), over each run's middle:
# - each companion: on X the companion and the X server; on the feed the companion and the
#   saver's copy; companion(feed) / companion(X), and (companion + copy) / (companion + X server);
# - each hack: on X the hack and the X server; through the bridge the hack, its private Xvfb,
#   the bridge and the saver's copy; and the bridge's own cost (private Xvfb + bridge + copy)
#   against the hack's own on X.
#   bench/picture_feed_bench.sh [BUILD_DIR] [SECONDS] [SIZE] [HACK...]
# A figure, never a pass or fail.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
size=${3:-1280x720}
shift $(($# < 3 ? $# : 3))
hacks=("$@")
[ ${#hacks[@]} -gt 0 ] || hacks=(metaballs abstractile cwaves swirl)
hackdir=${KADENZO_HACK_PROGRAMS:-/usr/libexec/xscreensaver}
for tool in Xvfb xwininfo bc; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb=''
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_STATE_HOME=$work/state
unset WAYLAND_DISPLAY XSCREENSAVER_WINDOW
middle=$(echo "$seconds - 2.5" | bc)

# CPU nanoseconds of a process so far, all its threads: the scheduler's own count, finer than
# the clock ticks of /proc/PID/stat.
ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ t += $1 } END { print t + 0 }'; }
tree() { # a pid and all its descendants
    local child
    echo "$1"
    for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree "$child"; done
}
sample() { # pids... -> "name ticks" per process
    local p
    for p in "$@"; do
        printf '%s %s\n' "$(cat /proc/"$p"/comm 2>/dev/null || echo gone)" "$(ticks "$p")"
    done
}
# Runs picture-host with these arguments, the X server $xvfb sampled beside it as "X-server";
# writes "name cpu" per process name to $work/run.
measure() {
    "$build/tests/picture-host" --seconds "$seconds" "$@" >"$work/host.out" 2>"$work/host.err" &
    local host=$!
    sleep 1
    { sample $(tree "$host"); printf 'X-server %s\n' "$(ticks "$xvfb")"; } >"$work/before"
    sleep "$middle"
    { sample $(tree "$host"); printf 'X-server %s\n' "$(ticks "$xvfb")"; } >"$work/after"
    wait "$host"
    [ -s "$work/host.err" ] && echo "picture-host said: $(cat "$work/host.err")" >&2
    # A process seen only at the end started late; one seen only at the start, ended early.
    awk -v hz=1000000000 -v s="$middle" '
        NR == FNR { before[$1] += $2; next }
        { after[$1] += $2 }
        END { for (c in after) printf "%s %.4f\n", c, (after[c] - before[c]) / hz / s }' \
        "$work/before" "$work/after" >"$work/run"
}
cpu() { awk -v c="$1" '$1 == c { v = $2 } END { printf "%.4f", v + 0 }' "$work/run"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
sum() { awk 'BEGIN { for (i = 1; i < ARGC; i++) t += ARGV[i]; printf "%.4f", t }' "$@"; }

Xvfb -displayfd 3 -nolisten tcp -screen 0 "${size}x24" 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -1 "$work/display")"
root=$(xwininfo -root | awk '/Window id:/ { print $4 }')

echo "Companions, $size, ${seconds} s a run (CPU seconds per second; 1.00 is a core)"
printf '%-18s %9s %9s | %9s %9s | %8s %8s\n' "" "on X" "X server" "on feed" "copy" \
    "feed/X" "w/ server"
while read -r title program notes; do
    [ "$notes" = - ] && notes=
    name=${program:0:15} # as /proc/PID/comm holds it
    # On X the saver gives its companion its window in $XSCREENSAVER_WINDOW; here the root.
    # shellcheck disable=SC2086 # notes is one argument or none
    XSCREENSAVER_WINDOW=$root measure $notes --no-picture -- "$build/bin/$program" -s
    x=$(cpu "$name") server=$(cpu X-server)
    # shellcheck disable=SC2086
    measure $notes --output "$size" -- "$build/bin/$program" -s
    fed=$(cpu "$name") copy=$(cpu picture-host)
    printf '%-18s %9s %9s | %9s %9s | %8s %8s\n' "$title" "$x" "$server" "$fed" "$copy" \
        "$(ratio "$fed" "$x")" "$(ratio "$(sum "$fed" "$copy")" "$(sum "$x" "$server")")"
done <<'ROWS'
Kadenzo_Starfield kadenzo-companion -
Kadenzo_Notes kadenzo-notes --notes
ROWS

echo
echo "Hacks through kadenzo-xbridge against the hack alone on X"
printf '%-12s %8s %8s | %8s %8s %8s %8s | %8s\n' "" "hack" "X server" "hack" "own Xvfb" \
    "bridge" "copy" "cost/hack"
for hack in "${hacks[@]}"; do
    [ -x "$hackdir/$hack" ] || { echo "$hack: not installed"; continue; }
    name=${hack:0:15}
    XSCREENSAVER_WINDOW=$root measure --no-picture -- "$hackdir/$hack" --root
    alone=$(cpu "$name") server=$(cpu X-server)
    measure --output "$size" -- "$build/bin/kadenzo-xbridge" "$hackdir/$hack" --root
    bridged=$(cpu "$name") own=$(cpu Xvfb) bridge=$(cpu kadenzo-xbridge) copy=$(cpu picture-host)
    cost=$(sum "$own" "$bridge" "$copy")
    printf '%-12s %8s %8s | %8s %8s %8s %8s | %8s\n' "$hack" "$alone" "$server" "$bridged" \
        "$own" "$bridge" "$copy" "$(ratio "$cost" "$alone")"
done
