# Shared by the desktop tests (sourced): a private work folder, a private nested X server, a
# private PulseAudio server with a null sink and its recording, a Windows root playing the demo
# song live, and waits that poll for their condition instead of sleeping.
# The caller sets $build and $soundfont first.

source "$(dirname "${BASH_SOURCE[0]}")/../fixtures/private_pulse.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../fixtures/live_root.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../fixtures/test_outcome.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../fixtures/wait_for.sh"

# The work folder, and as_user: the prefix of the commands of the test's user (an array, so
# that `"${as_user[@]}" program &` leaves the program's own pid in $!). Savers and their
# frameworks refuse or misbehave as root, so as root they run as nobody, on files nobody owns.
start_work() {
    work=$(mktemp -d)
    chmod 755 "$work"
    pids=()
    trap cleanup EXIT
    private_pulse_environment "$work"
    unset XDG_DATA_HOME XDG_CONFIG_HOME XSCREENSAVER_WINDOW KADENZO_ROOT
    if [ "$(id -u)" -eq 0 ]; then
        command -v setpriv >/dev/null || skip "setpriv is not installed"
        user_id=65534
        chown -R "$user_id:$user_id" "$HOME" "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH"
        as_user=(setpriv --reuid="$user_id" --regid="$user_id" --clear-groups --)
    else
        user_id=
        as_user=(env)
    fi
}
own() { [ -z "$user_id" ] || chown -R "$user_id:$user_id" "$@"; }

cleanup() {
    local pid
    # Ours first (they may be children of the others), then what we started, newest first.
    for pid in $(ours 2>/dev/null); do kill "$pid" 2>/dev/null; done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}

# start_xephyr SIZE...: a nested X server on the current display with one Xinerama screen per
# SIZE, side by side, open to any local client (the test's user is not the display's owner).
# The server picks a free display number itself and tells it through -displayfd. -retro gives
# the root its patterned background, so a black screen means a window covers it.
start_xephyr() {
    local screens=() size
    for size in "$@"; do screens+=(-screen "$size"); done
    Xephyr -displayfd 5 -ac -noreset -retro "${screens[@]}" +xinerama 5>"$work/display" \
        >"$work/xephyr.log" 2>&1 &
    pids+=($!)
    wait_for 20 '[ -s "$work/display" ]' || { cat "$work/xephyr.log"; skip "Xephyr does not start"; }
    display=:$(head -n1 "$work/display")
    export DISPLAY=$display
    wait_for 20 'xdpyinfo >/dev/null 2>&1' || fail "Xephyr at $display does not answer"
    [ "${KADENZO_DESKTOP_WM:-none}" = none ] || start_window_manager "$KADENZO_DESKTOP_WM"
}

# start_window_manager NAME: openbox or icewm on the nested display, as a user's desktop has one,
# with a home of its own in the work folder; back once it manages the screen.
start_window_manager() {
    need "$1"
    mkdir -p "$work/wm-home/.config" "$work/wm-home/.cache"
    HOME=$work/wm-home XDG_CONFIG_HOME=$work/wm-home/.config XDG_CACHE_HOME=$work/wm-home/.cache \
        "$1" >"$work/wm.log" 2>&1 </dev/null &
    pids+=($!)
    wait_for 20 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
        { cat "$work/wm.log"; fail "$1 takes no charge of $display"; }
}

start_pulse() {
    start_private_pulse "$work" "${as_user[@]}"
    pids+=("$pulse_pid")
    wait_private_pulse 10 || { cat "$work/pulse.log"; skip "no PulseAudio server starts here"; }
}

# write_ini FILE LINE...: an INI file with Windows line ends.
write_ini() {
    local file=$1
    shift
    printf '%s\r\n' "$@" >"$file"
}

# launch_saver SCREEN: kadenzo-saver /s on the root with the demo song and that SCREEN setting,
# as the test's user, with no input on its stdin; $saver is its pid.
launch_saver() {
    write_ini "$root/drive_c/WINDOWS/CONTROL.INI" '[Kadenzo]' 'SONG=C:\KADENZO3\DEMO1.MID' \
        "SCREEN=$1" 'KadenzoPath=\KADENZO3\'
    own "$root/drive_c/WINDOWS/CONTROL.INI"
    : >"$work/no-input"
    "${as_user[@]}" "$build/bin/kadenzo-saver" /s <"$work/no-input" >"$work/saver.log" 2>&1 &
    saver=$!
    pids+=("$saver")
}

# A Windows root as the demo prepares one, with the driver playing live through PulseAudio.
make_root() {
    root=$HOME/.local/share/kadenzo
    make_live_root "$root" "$build" "$soundfont" pulseaudio
    own "$HOME/.local"
}

# processes_of PATTERN: the processes of a program matching PATTERN (a path glob) that run for
# this test's HOME, whoever started them.
processes_of() {
    local exe dir
    for exe in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$1" 2>/dev/null); do
        dir=${exe%/exe}
        { tr '\0' '\n' <"$dir/environ" | grep -qx "HOME=$HOME"; } 2>/dev/null && echo "${dir#/proc/}"
    done
}

# The processes of ours: those running on this test's Windows root. The root is the default one
# of the private HOME, so the environment names the HOME.
ours() { processes_of "$build/bin/*"; }
# The programs of ours without the watcher each running saver keeps beside it (kadenzo-watch,
# which ends what the saver started should the saver be killed): the copies and companions.
copies() {
    local pid
    for pid in $(ours); do
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = kadenzo-watch ] || echo "$pid"
    done
}

streams() { pactl list short sink-inputs | wc -l; }

# The null sink's monitor, recorded as raw frames so that the file's size tells how far it is.
record_sink() {
    parec -d kz.monitor --latency-msec=20 --raw --format=s16le --rate=44100 --channels=2 \
        >"$work/rec.raw" &
    pids+=($!)
    wait_for 10 '[ "$(frames)" -gt 0 ]' || fail "the null sink's monitor records nothing"
}
frames() { echo $(($(stat -c %s "$work/rec.raw") / 4)); }

# True when the last half second of the recording holds sound.
sounding() {
    local peak
    peak=$(tail -c $((44100 * 2)) "$work/rec.raw" |
        sox -t raw -e signed -b 16 -r 44100 -c 2 - -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
    awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0.001) }'
}

# last_sound_after FRAME: milliseconds from FRAME to the last frame that is not silent (below
# 0 when all was silent before it).
last_sound_after() {
    sox -t raw -e signed -b 16 -r 44100 -c 2 "$work/rec.raw" -t dat - | awk -v from="$1" '
        /^;/ { next }
        { n++; if ($2 != 0 || $3 != 0) last = n }
        END { printf "%d\n", (last - from) * 1000 / 44100 }'
}
