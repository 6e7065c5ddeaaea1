#!/usr/bin/env bash
# On battery the star field draws at half its frame rate: a private D-Bus bus stands for the
# system bus, with python-dbusmock's UPower on it saying OnBattery, and the companion draws into a
# picture feed (tests/fixtures/picture_host.cpp), which counts its frames.
#   companion_battery_test.sh BUILD
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../fixtures/test_outcome.sh"
need dbus-daemon
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null || skip "python3-dbusmock is not installed"
work=$(mktemp -d "${TMPDIR:-/tmp}/kadenzo-battery-XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
unset DISPLAY WAYLAND_DISPLAY XSCREENSAVER_WINDOW

dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >"$work/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/bus" ] && break; sleep 0.1; done
[ -s "$work/bus" ] || fail "the private bus does not start"
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$work/bus")

# frames_with ONBATTERY: the frames the star field draws in 3 s with UPower saying so.
frames_with() {
    /usr/bin/python3 -m dbusmock --system --template upower \
        --parameters "{\"OnBattery\": $1}" >"$work/upower.log" 2>&1 &
    local upower=$!
    local up=
    for _ in $(seq 50); do
        /usr/bin/python3 -c 'import dbus, os
bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
bus.get_object("org.freedesktop.UPower", "/org/freedesktop/UPower").Get(
    "org.freedesktop.UPower", "OnBattery", dbus_interface="org.freedesktop.DBus.Properties")' \
            2>/dev/null && up=1 && break
        sleep 0.1
    done
    [ -n "$up" ] || { cat "$work/upower.log"; fail "the mocked UPower does not answer"; }
    "$build/tests/picture-host" --output 320x240 --seconds 3 -- "$build/bin/kadenzo-companion" -s \
        >"$work/host.out" 2>"$work/host.err" || fail "picture-host: $(cat "$work/host.err")"
    kill "$upower"
    wait "$upower" 2>/dev/null
    awk '$1 == "frames" { print $2 }' "$work/host.out"
}

mains=$(frames_with false)
battery=$(frames_with true)
echo "the star field in 3 s: $mains frames on mains power, $battery on battery"
[ "${mains:-0}" -gt 30 ] || fail "only ${mains:-0} frames on mains power"
awk -v m="$mains" -v b="$battery" 'BEGIN { r = b / m; exit !(r > 0.4 && r < 0.6) }' ||
    fail "on battery $battery frames against $mains: not half"
echo "PASS"
