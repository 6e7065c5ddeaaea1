#!/bin/bash
# What a companion costs while the saver shows it, with the X server it draws through, since a
# user's machine pays for both: the saver plays the demo into a private sound server on a
# private Xvfb of each size, with each companion in turn (Kadenzo Starfield, Kadenzo Notes and an
# XScreenSaver hack when one is installed), and the companion's and the X server's CPU over
# SECONDS are printed in percent of one core, then the star field's against the others'.
#   bench/companion_cpu.sh [BUILD_DIR] [SECONDS] [WxH...]
# A figure, never a pass or fail.
set -uo pipefail
source "$(dirname "$0")/../tests/fixtures/live_saver.sh"
build=$(cd "${1:-build}" && pwd)
seconds=${2:-10}
shift 2 2>/dev/null
sizes=("${@:-1280x720 1920x1080}")
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
[ -r "$soundfont" ] || soundfont=/usr/share/sounds/sf2/default-GM.sf2
hack=
for name in metaballs galaxy; do
    [ -x "/usr/libexec/xscreensaver/$name" ] && { hack=$name; break; }
done
ticks=$(getconf CLK_TCK)

live_work
live_server || { echo "no PulseAudio server starts here" >&2; exit 2; }
live_song_root pulseaudio
windows=$root/drive_c/WINDOWS
"$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Kadenzo Starfield" \
    --host "$build/bin/kadenzo-companion" "$windows/KZSTARS.SCR" >/dev/null
"$build/bin/kadenzo-mkscr" --description "SCRNSAVE : Kadenzo Notes" \
    --host "$build/bin/kadenzo-notes" "$windows/KZNOTES.SCR" >/dev/null
[ -n "$hack" ] && "$build/bin/kadenzo-mkscr" --description "SCRNSAVE : $hack" \
    --host "/usr/libexec/xscreensaver/$hack" --drop-saver-args "$windows/HACK.SCR" -- --root >/dev/null

# cpu PID...: the clock ticks the processes have used so far.
cpu() {
    local pid total=0
    for pid in "$@"; do
        total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}

# measure SIZE SCR: "COMPANION% XSERVER%" with that companion on an Xvfb of that size.
measure() {
    local display=:$((200 + RANDOM % 600)) xvfb companion before after xbefore xafter
    Xvfb "$display" -screen 0 "${1}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    xvfb=$!
    poll 5 env DISPLAY="$display" xdpyinfo >/dev/null 2>&1 || { kill "$xvfb"; echo "- -"; return; }
    printf '[Kadenzo]\r\nSONG=C:\\KADENZO3\\DEMO1.MID\r\nKadenzoPath=\\KADENZO3\\\r\nSCREEN=C:\\WINDOWS\\%s\r\n' \
        "$2" >"$windows/CONTROL.INI"
    DISPLAY=$display start_saver
    sleep 2
    companion=$(pgrep -P "$saver" | head -1)
    before=$(cpu $companion); xbefore=$(cpu $xvfb)
    sleep "$seconds"
    after=$(cpu $companion); xafter=$(cpu $xvfb)
    # With a display the saver ends on input, not on Enter; a stop signal ends it the same way.
    kill -TERM "$saver"; wait "$saver"; saver=; exec 3>&-
    kill "$xvfb"; wait "$xvfb" 2>/dev/null
    awk -v c=$((after - before)) -v x=$((xafter - xbefore)) -v t="$ticks" -v s="$seconds" \
        'BEGIN { printf "%.1f %.1f\n", 100 * c / t / s, 100 * x / t / s }'
}

for size in ${sizes[*]}; do
    read -r stars starsx <<<"$(measure "$size" KZSTARS.SCR)"
    read -r notes notesx <<<"$(measure "$size" KZNOTES.SCR)"
    line="$size: Kadenzo Starfield $stars% + X $starsx%; Kadenzo Notes $notes% + X $notesx%"
    ratio="stars+X against Notes+X: $(awk -v a="$stars" -v b="$starsx" -v c="$notes" -v d="$notesx" \
        'BEGIN { printf "%.2fx", (a + b) / (c + d) }')"
    if [ -n "$hack" ]; then
        read -r h hx <<<"$(measure "$size" HACK.SCR)"
        line="$line; $hack $h% + X $hx%"
        ratio="$ratio, against $hack+X: $(awk -v a="$stars" -v b="$starsx" -v c="$h" -v d="$hx" \
            'BEGIN { printf "%.2fx", (a + b) / (c + d) }')"
    fi
    echo "$line"
    echo "  $ratio"
done
