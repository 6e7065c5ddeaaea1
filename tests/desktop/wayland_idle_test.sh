#!/bin/bash
# kadenzo-idle on Wayland, under real compositors of the test's own: headless sway, whose
# org_kde_kwin_idle it counts with, and headless mutter, whose IdleMonitor it asks over the
# session bus. ScreenSaveTimeOut is 2 seconds and the saver a test one that writes down when it
# started; input comes from the tests' own virtual keyboard, never XTEST.
#   wayland_idle_test.sh BUILD_DIR CASE
#   sway-idle       the saver starts 2 s after the last key, and 2 s after it ended by itself;
#                   the timer ends with the compositor, and its saver with it
#   sway-typing     keys typed every half second into a focused window hold it off
#   sway-inhibitor  a window's idle inhibitor (as a video player holds one) holds it off
#   sway-bus-inhibit  an inhibition over the timer's own org.freedesktop.ScreenSaver holds it off
#   sway-swayidle   the README's swayidle line: the saver at the first timeout, a later timeout
#                   not held back while it shows, and `resume` ends it
#   mutter-idle     the saver starts from mutter's IdleMonitor 2 s after the last key, and so on
#   mutter-session-hold  the session manager's idle hold (GNOME's inhibitors) holds it off
#   sway-saver, mutter-saver  the real saver through the same start, on its own Wayland screen
#                   over two outputs (sway) or one monitor: shown after the idle event, ended by
#                   a key, started again 2 s later
#   weston-none     a compositor with none of the idle protocols: said once, and status 0, so
#                   that the user unit (Restart=on-failure) does not start it again
# The idle-to-start figures are printed. Run under dbus-run-session (sway cases), so that the
# timer's own org.freedesktop.ScreenSaver is on a private bus. Exits 77 where a tool is missing.
set -uo pipefail
build=$(realpath "$1")
case=$2
fixtures=$(dirname "$0")/../fixtures
source "$(dirname "$0")/../wayland/wayland_lib.sh"

start_wayland_work
trap 'stop_idle; stop_private_wayland; rm -rf "$work"' EXIT
root=$work/root
idle_pid=
unset KADENZO_ROOT XDG_DATA_HOME XDG_STATE_HOME DISPLAY

now() { date +%s.%N; }
# Milliseconds from the time $1 to the time $2 (both as `date +%s.%N` gives them).
ms_between() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%d", (b - a) * 1000 }'; }

# A root whose saver is TEST.SCR, a script that writes "PID TIME" when it starts and then waits
# to be ended.
make_idle_root() {
    mkdir -p "$root/drive_c/WINDOWS" "$root/dosdevices"
    ln -s ../drive_c "$root/dosdevices/c:"
    printf '#!/bin/sh\necho "$$ $(date +%%s.%%N)" >>"%s"\nexec sleep 600\n' "$work/saver.log" \
        >"$work/saver.sh"
    chmod +x "$work/saver.sh"
    "$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Test" --host "$work/saver.sh" \
        "$root/drive_c/WINDOWS/TEST.SCR" || fail "kadenzo-mkscr made no TEST.SCR"
    printf '[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=2\r\n' >"$root/drive_c/WINDOWS/WIN.INI"
    printf '[boot]\r\nSCRNSAVE.EXE=TEST.SCR\r\n' >"$root/drive_c/WINDOWS/SYSTEM.INI"
    : >"$work/saver.log"
}

starts() { wc -l <"$work/saver.log"; }
# The time the Nth start (from 1) was written down, and its process.
start_time() { sed -n "${1}p" "$work/saver.log" | cut -d' ' -f2; }
start_pid() { sed -n "${1}p" "$work/saver.log" | cut -d' ' -f1; }

# start_idle SOURCE [SAVER]: kadenzo-idle on the root, back once it counts with SOURCE to start
# SAVER (TEST.SCR); its log is $work/idle.log.
start_idle() {
    KADENZO_ROOT=$root "$build/bin/kadenzo-idle" 2>"$work/idle.log" &
    idle_pid=$!
    wait_for 10 "grep -q 'starts ${2:-TEST.SCR} after 2 s without input' \"\$work/idle.log\"" ||
        { cat "$work/idle.log"; fail "kadenzo-idle does not count"; }
    grep -q "counts the idle time of $1" "$work/idle.log" ||
        { cat "$work/idle.log"; fail "kadenzo-idle does not count with $1"; }
}
# The compositor goes, as at the session's end: the timer says so and ends with status 0, and
# its saver with it.
expect_end_with_compositor() {
    kill "$compositor_pid"
    wait_for 10 '! kill -0 "$idle_pid" 2>/dev/null' || fail "kadenzo-idle outlived its compositor"
    wait "$idle_pid"
    local status=$?
    idle_pid=
    [ "$status" -eq 0 ] || { cat "$work/idle.log"; fail "status $status at the session's end"; }
    grep -q "the session has ended" "$work/idle.log" || { cat "$work/idle.log"; fail "no word of the end"; }
    wait_for 5 '! kill -0 "$(start_pid "$(starts)")" 2>/dev/null' || fail "the saver outlived the session"
}
stop_idle() {
    [ -z "$idle_pid" ] || { kill "$idle_pid" 2>/dev/null && wait "$idle_pid" 2>/dev/null; }
    idle_pid=
}

# The saver's Nth start comes within LIMIT seconds, never sooner than 1.9 s after the time
# $3 (the last input); its delay from that input, in ms, is left in $delay.
expect_start_after() {
    local n=$1 limit=$2 from=$3
    wait_for "$limit" '[ "$(starts)" -ge "$n" ]' ||
        { cat "$work/idle.log"; fail "no saver start $n within $limit s"; }
    delay=$(ms_between "$from" "$(start_time "$n")")
    [ "$delay" -ge 1900 ] || fail "start $n came $delay ms after the last input, before 2 s"
}

# expect_start_after_own_end NAME: the first saver ends by itself, with no input, and the next
# comes after the full time, not at once; NAME says whose figure is printed.
expect_start_after_own_end() {
    local ended
    ended=$(now)
    kill "$(start_pid 1)"
    expect_start_after 2 10 "$ended"
    echo "$1: after a saver ended by itself: started again $delay ms later"
}

# The key that starts every idle count again now; $key_time is just before it went out.
press_key() {
    key_time=$(now)
    wayland_input "key 57"
}

# start_idle_probe: the tests' own client that hears the compositor's idle event for the same
# two seconds (sway's org_kde_kwin_idle), back once it listens. probe_idle_event: back once it has
# heard one, with the time of the last in $idle_event.
start_idle_probe() {
    "$build/tests/wayland-idle-client" --idle-probe 2000 >"$work/probe.out" 2>&1 &
    wayland_pids+=($!)
    wait_for 10 'grep -q "^ready" "$work/probe.out"' || fail "the idle probe does not start"
}
probe_idle_event() {
    wait_for 5 'grep -q "^idle" "$work/probe.out"' || fail "the probe heard no idle event"
    idle_event=$(grep '^idle' "$work/probe.out" | tail -n1 | cut -d' ' -f2)
}
# mutter_watch_due: mutter's idle time now ($idle_ms), and so when its two-second watch fires
# ($idle_event).
mutter_watch_due() {
    local reply asked
    reply=$(busctl --user call org.gnome.Mutter.IdleMonitor /org/gnome/Mutter/IdleMonitor/Core \
        org.gnome.Mutter.IdleMonitor GetIdletime)
    asked=$(now)
    idle_ms=${reply#t }
    idle_event=$(awk -v t="$asked" -v i="$idle_ms" 'BEGIN { printf "%.6f", t + (2000 - i) / 1000 }')
}

# The real saver's process on this root, whoever started it.
saver() {
    local exe
    for exe in $(find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$build/bin/kadenzo-saver" 2>/dev/null); do
        tr '\0' '\n' <"${exe%/exe}/environ" 2>/dev/null | grep -qx "KADENZO_ROOT=$root" &&
            { dir=${exe%/exe}; echo "${dir#/proc/}"; }
    done
}

case $case in
sway-idle)
    start_private_sway "$work" 1
    start_wayland_input "$work"
    make_idle_root
    start_idle_probe
    start_idle "Wayland display wayland-1 (org_kde_kwin_idle)"
    press_key
    [ "$(starts)" -eq 0 ] || fail "the saver started before two idle seconds"
    expect_start_after 1 10 "$key_time"
    probe_idle_event
    echo "sway: saver started $(ms_between "$idle_event" "$(start_time 1)") ms after the compositor's idle event ($delay ms after the last key)"
    expect_start_after_own_end sway
    expect_end_with_compositor
    ;;
sway-typing)
    start_private_sway "$work" 1
    start_wayland_input "$work"
    start_witness
    make_idle_root
    start_idle "Wayland display wayland-1 (org_kde_kwin_idle)"
    for ((i = 0; i < 12; i++)); do
        press_key
        sleep 0.5
    done
    [ "$(starts)" -eq 0 ] || fail "the saver started while the user typed"
    [ "$(witness_keys)" -ge 12 ] || fail "only $(witness_keys) of 12 keys reached the focused window"
    expect_start_after 1 10 "$key_time"
    echo "sway: 6 s of typing every 0.5 s held the saver off; it started $delay ms after the last key"
    ;;
sway-inhibitor)
    start_private_sway "$work" 1
    start_wayland_input "$work"
    make_idle_root
    "$build/tests/wayland-idle-client" --inhibit >"$work/inhibitor.out" 2>&1 &
    inhibitor=$!
    wayland_pids+=($inhibitor)
    wait_for 10 'grep -q "^ready" "$work/inhibitor.out"' ||
        { cat "$work/inhibitor.out"; fail "the inhibiting window does not show"; }
    start_idle "Wayland display wayland-1 (org_kde_kwin_idle)"
    press_key
    sleep 5
    [ "$(starts)" -eq 0 ] || fail "the saver started while an idle inhibitor was held"
    released=$(now)
    kill "$inhibitor"
    expect_start_after 1 10 "$released"
    echo "sway: an idle inhibitor held the saver off for 5 s; released, it started $delay ms later"
    ;;
sway-bus-inhibit)
    start_private_sway "$work" 1
    start_wayland_input "$work"
    make_idle_root
    start_idle "Wayland display wayland-1 (org_kde_kwin_idle)"
    mkfifo "$work/hold.in"
    "$build/tests/screensaver-inhibit" <"$work/hold.in" >"$work/hold.out" 2>&1 &
    holder=$!
    exec {hold_fd}>"$work/hold.in"
    wayland_pids+=($holder)
    wait_for 10 'grep -q "^held" "$work/hold.out"' || { cat "$work/hold.out"; fail "no inhibition"; }
    press_key
    sleep 4
    [ "$(starts)" -eq 0 ] || fail "the saver started while an inhibition was held on the bus"
    released=$(now)
    kill "$holder"
    exec {hold_fd}>&-
    expect_start_after 1 10 "$released"
    echo "sway: an inhibition on the timer's own bus held the saver off; released, it started $delay ms later"
    ;;
sway-swayidle)
    need swayidle
    soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
    [ -r "$soundfont" ] || skip "no SoundFont at $soundfont"
    # The real saver, silent (the null output) and without a companion, on surfaces of its own.
    start_private_sway "$work" 1
    start_wayland_input "$work"
    source "$fixtures/live_root.sh"
    make_live_root "$root" "$build" "$soundfont"
    sed -i 's/^Output=synth/Output=null/' "$root/drive_c/KADENZO3/K3.INI"
    printf '[Kadenzo]\r\nSONG=C:\\KADENZO3\\DEMO1.MID\r\nSCREEN=\r\nKadenzoPath=\\KADENZO3\\\r\n' \
        >"$root/drive_c/WINDOWS/CONTROL.INI"
    # The README's line, with seconds for its minutes and a marker for the locker; nothing on
    # the saver's standard input, where a saver with no window would take Enter for a key.
    : >"$work/no-input"
    KADENZO_ROOT=$root PATH=$build/bin:$PATH swayidle -w \
        timeout 2 'kadenzo-saver /s &' resume 'kadenzo-saver --end' \
        timeout 4 "touch $work/locked" <"$work/no-input" >"$work/swayidle.log" 2>&1 &
    wayland_pids+=($!)
    press_key
    wait_for 10 '[ -n "$(saver)" ]' || { cat "$work/swayidle.log"; fail "swayidle started no saver"; }
    started=$(now)
    last_key=$key_time
    wait_for 5 '[ -e "$work/locked" ]' || fail "the later timeout was held back while the saver showed"
    [ -n "$(saver)" ] || fail "the saver ended before any input"
    press_key
    wait_for 5 '[ -z "$(saver)" ]' || fail "resume did not end the saver"
    echo "swayidle: the saver started at the first timeout (seen ~$(ms_between "$last_key" "$started") ms after the last key), the later one came while it showed, and resume ended it"
    ;;
mutter-idle)
    start_private_mutter "$work"
    start_wayland_input "$work"
    make_idle_root
    start_idle "GNOME's mutter"
    press_key
    mutter_watch_due
    [ "$idle_ms" -lt 2000 ] || fail "mutter's idle time is $idle_ms ms right after a key"
    expect_start_after 1 10 "$key_time"
    echo "mutter: saver started $(ms_between "$idle_event" "$(start_time 1)") ms after mutter's idle watch was due ($delay ms after the last key)"
    expect_start_after_own_end mutter
    expect_end_with_compositor
    ;;
mutter-session-hold)
    start_private_mutter "$work"
    start_wayland_input "$work"
    make_idle_root
    mkfifo "$work/session.in"
    "$build/tests/fake-session-manager" <"$work/session.in" >"$work/session.out" 2>&1 &
    wayland_pids+=($!)
    exec {session_fd}>"$work/session.in"
    wait_for 10 'grep -q "^ready" "$work/session.out"' || fail "the session manager does not start"
    # Held before the timer starts, as a video may already play.
    echo hold >&"$session_fd"
    wait_for 5 '[ "$(grep -c "^done" "$work/session.out")" -ge 1 ]' || fail "no hold"
    start_idle "GNOME's mutter"
    press_key
    sleep 4
    [ "$(starts)" -eq 0 ] || fail "the saver started while the session held idleness off"
    released=$(now)
    echo release >&"$session_fd"
    expect_start_after 1 10 "$released"
    exec {session_fd}>&-
    echo "mutter: the session manager's idle hold held the saver off; released, it started $delay ms later"
    ;;
sway-saver | mutter-saver)
    if [ "$case" = sway-saver ]; then
        start_private_sway "$work" 2
        source_name="Wayland display wayland-1 (org_kde_kwin_idle)"
    else
        start_private_mutter "$work"
        source_name="GNOME's mutter"
    fi
    start_wayland_input "$work"
    if [ "$case" = sway-saver ]; then
        start_idle_probe # before the witness, which must keep the focus until the saver takes it
    fi
    start_witness
    make_saver_root
    "$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Kadenzo" --host "$build/bin/kadenzo-saver" \
        "$root/drive_c/WINDOWS/KADENZO.SCR" || fail "kadenzo-mkscr made no KADENZO.SCR"
    printf '[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=2\r\n' >"$root/drive_c/WINDOWS/WIN.INI"
    printf '[boot]\r\nSCRNSAVE.EXE=KADENZO.SCR\r\n' >"$root/drive_c/WINDOWS/SYSTEM.INI"
    start_idle "$source_name" KADENZO.SCR
    press_key
    if [ "$case" = mutter-saver ]; then mutter_watch_due; fi
    wait_for 10 '[ "$(witness_count unfocus)" -ge 1 ]' ||
        { cat "$work/idle.log"; fail "the saver's screen never took the keyboard"; }
    shown=$(witnessed_at unfocus)
    keys_before=$(witness_keys) # the key that started the count reached it, before the saver
    after_key=$(ms_between "$key_time" "$(awk -v m="$shown" 'BEGIN { printf "%.3f", m / 1000 }')")
    [ "$after_key" -ge 1900 ] || fail "the saver showed $after_key ms after the last key"
    if [ "$case" = sway-saver ]; then probe_idle_event; fi
    to_shown=$(awk -v e="$idle_event" -v m="$shown" 'BEGIN { printf "%d", m - e * 1000 }')
    echo "${case%-saver}: the real saver shown (the keyboard taken) $to_shown ms after the idle event ($after_key ms after the last key)"
    press_key
    wait_for 5 '[ "$(witness_count focus)" -ge 2 ]' || fail "a key did not end the saver"
    wait_for 10 '[ "$(witness_count unfocus)" -ge 2 ]' || fail "the saver did not come back"
    again=$(ms_between "$key_time" "$(awk -v m="$(witnessed_at unfocus)" 'BEGIN { printf "%.3f", m / 1000 }')")
    [ "$again" -ge 1900 ] || fail "the saver came back $again ms after the key"
    [ "$(witness_keys)" -eq "$keys_before" ] || fail "a key reached the window behind the saver"
    echo "${case%-saver}: a key ended it; it came back $again ms after that key"
    ;;
weston-none)
    need weston
    export XDG_RUNTIME_DIR=$work/weston
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    weston --backend=headless-backend.so --socket=wayland-1 >"$work/weston.log" 2>&1 &
    wayland_pids+=($!)
    wait_for 20 '[ -S "$XDG_RUNTIME_DIR/wayland-1" ]' ||
        { cat "$work/weston.log"; skip "weston does not start here"; }
    export WAYLAND_DISPLAY=wayland-1
    make_idle_root
    KADENZO_ROOT=$root "$build/bin/kadenzo-idle" 2>"$work/idle.log" &
    idle_pid=$!
    wait_for 10 '! kill -0 "$idle_pid" 2>/dev/null' || fail "kadenzo-idle runs on with nothing to count"
    wait "$idle_pid"
    status=$?
    idle_pid=
    [ "$status" -eq 0 ] || fail "status $status, which a user unit would start again"
    [ "$(wc -l <"$work/idle.log")" -eq 1 ] || { cat "$work/idle.log"; fail "not said in one line"; }
    for source in ext-idle-notify-v1 org_kde_kwin_idle org.gnome.Mutter.IdleMonitor; do
        grep -q "$source:" "$work/idle.log" || { cat "$work/idle.log"; fail "$source not named"; }
    done
    echo "weston: $(cat "$work/idle.log")"
    ;;
*)
    fail "no case $case"
    ;;
esac
