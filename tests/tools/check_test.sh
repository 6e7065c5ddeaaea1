#!/usr/bin/env bash
# What the user is told: each setting that used to leave the saver silent is named, by the saver
# in its log while it runs with nobody at its terminal, and by `kadenzo-saver --check` on
# demand, which exits 1 until the setting is mended and then says "ready".
#   check_test.sh BUILD
set -u
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/fixtures/live_root.sh"
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
[ -f "$soundfont" ] || soundfont=/usr/share/sounds/sf2/default-GM.sf2
work=$(mktemp -d "${TMPDIR:-/tmp}/kadenzo-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A root as the demo makes it, with this test's own state folder and no sound server; the music
# goes to a WAV file by choice, so that only the sound table below meets the sound server.
fresh_root() {
    rm -rf "$work/root" "$work/state"
    make_live_root "$work/root" "$build" "$soundfont"
    cp "$build/demo/DEMO.JKB" "$build/demo/DEMO2.CMP" "$build/demo/DEMO3.TDK" \
        "$work/root/drive_c/KADENZO3/"
    ini set CONTROL.INI Kadenzo SONG 'C:\KADENZO3\DEMO.JKB'
    ini set CONTROL.INI Kadenzo SCREEN ''
    ini set 'C:\KADENZO3\K3.INI' Driver Output wave-file
}
ini() { "$build/bin/kadenzo-ini" --root "$work/root" "$@" >/dev/null; }
export XDG_STATE_HOME=$work/state KADENZO_ROOT=$work/root PULSE_SERVER=unix:$work/no-server
unset DISPLAY
check() { "$build/bin/kadenzo-saver" --check >"$work/said" 2>"$work/errors"; }
# Root reads any file; a file of mode 000 is unreadable to it only without that privilege.
unprivileged() {
    if [ "$(id -u)" = 0 ]; then
        setpriv --bounding-set=-dac_override,-dac_read_search -- "$@"
    else
        "$@"
    fi
}

# 1. The user's first week: a wrong song and a missing companion, the saver's output thrown away.
fresh_root
ini set CONTROL.INI Kadenzo SONG 'C:\KADENZO3\NOPE.MID'
ini set CONTROL.INI Kadenzo SCREEN 'C:\WINDOWS\GONE.SCR'
(sleep 1; echo) | "$build/bin/kadenzo-saver" /s >"$work/thrown-away" 2>&1
log=$work/state/kadenzo/kadenzo.log
grep -q 'kadenzo-saver\[[0-9]*\]: .*SONG=C:\\KADENZO3\\NOPE.MID in CONTROL.INI names no file' "$log" ||
    fail "the wrong song is not in the log"
grep -q 'SCREEN=C:\\WINDOWS\\GONE.SCR in CONTROL.INI cannot start: the file does not exist' "$log" ||
    fail "the missing companion is not in the log"
check && fail "--check said ready with a wrong song"
grep -q '^FIX  SONG=C:\\KADENZO3\\NOPE.MID' "$work/said" || fail "--check does not name the song"
grep -q '^FIX  SCREEN=C:\\WINDOWS\\GONE.SCR: the file does not exist; choose another companion' "$work/said" ||
    fail "--check does not name the companion"
tail -1 "$work/said" | grep -q '^not ready: 2 things to mend$' || fail "$(tail -1 "$work/said")"
ini set CONTROL.INI Kadenzo SONG 'C:\KADENZO3\DEMO.JKB'
ini set CONTROL.INI Kadenzo SCREEN ''
if ! check || [ "$(tail -1 "$work/said")" != ready ]; then
    fail "--check after mending: $(cat "$work/said" "$work/errors")"
fi
grep -q '^ok   SONG=C:\\KADENZO3\\DEMO.JKB: a playlist of 3 songs' "$work/said" ||
    fail "the playlist's entries: $(cat "$work/said")"
grep -q '^ok   sound: Output=wave-file; the music goes to .*K3OUT.WAV' "$work/said" ||
    fail "where the music goes: $(cat "$work/said")"
[ -s "$work/errors" ] && fail "--check wrote to stderr: $(cat "$work/errors")"

# A playlist's header that claims COUNT entries.
entry_count() {
    printf "\\x$(printf %02x $(($1 % 256)))\\x$(printf %02x $(($1 / 256)))" |
        dd of="$2" bs=1 seek=10 conv=notrunc status=none
}

# 2. Each case that said nothing before: how it is set up, and the words --check gives.
c=$work/root/drive_c
rows=(
    "CONTROL.INI a FIFO|rm $c/WINDOWS/CONTROL.INI; mkfifo $c/WINDOWS/CONTROL.INI|FIX  CONTROL.INI .* is no plain file"
    "CONTROL.INI a folder|rm $c/WINDOWS/CONTROL.INI; mkdir $c/WINDOWS/CONTROL.INI|FIX  CONTROL.INI .* is a folder"
    "SCREEN missing|ini set CONTROL.INI Kadenzo SCREEN 'C:\\WINDOWS\\NONE.SCR'|FIX  SCREEN=C:.WINDOWS.NONE.SCR: the file does not exist"
    "SCREEN a text file|echo hello >$c/WINDOWS/TEXT.SCR; ini set CONTROL.INI Kadenzo SCREEN 'C:\\WINDOWS\\TEXT.SCR'|FIX  SCREEN=.*TEXT.SCR: it is no program or screen saver that runs here.*; choose another companion"
    "SCREEN a host path|ini set CONTROL.INI Kadenzo SCREEN /usr/bin/true|FIX  SCREEN=/usr/bin/true: it is a host path; SCREEN takes a DOS path"
    "SCREEN naming a missing host|cp $build/bin/kadenzo-companion $work/host; $build/bin/kadenzo-mkscr --description 'SCRNSAVE : Gone' --host $work/host $c/WINDOWS/GONEHOST.SCR; rm $work/host; ini set CONTROL.INI Kadenzo SCREEN 'C:\\WINDOWS\\GONEHOST.SCR'|FIX  SCREEN=.*GONEHOST.SCR: it names the host program .*host, which is missing or cannot run .*; install it again"
    "K3.INI missing|rm $c/KADENZO3/K3.INI|FIX  the music driver's .KADENZO3.K3.INI (in KadenzoPath of CONTROL.INI) is no file there"
    "K3.INI a FIFO|rm $c/KADENZO3/K3.INI; mkfifo $c/KADENZO3/K3.INI|FIX  the music driver's .KADENZO3.K3.INI .* is no file there (nothing of that name, or a folder, a FIFO"
    "driver library missing|rm $c/KADENZO3/K3_MULTI.DLL|FIX  the music driver's .KADENZO3.K3_MULTI.DLL (MIDIDLL of K3.INI) is no file there"
    "driver library no library|rm $c/KADENZO3/K3_MULTI.DLL; echo no >$c/KADENZO3/K3_MULTI.DLL|FIX  the music driver's .KADENZO3.K3_MULTI.DLL .* is no driver library"
    "SoundFont missing|ini set 'C:\\KADENZO3\\K3.INI' Driver SoundFont /nowhere/font.sf2|FIX  K3_MULTI: cannot open the SoundFont /nowhere/font.sf2: .*; choose a General MIDI SoundFont"
    "no song chosen|ini set CONTROL.INI Kadenzo SONG X|FIX  SONG: none is chosen"
    "CONTROL.INI nobody may read|chmod 000 $c/WINDOWS/CONTROL.INI|FIX  CONTROL.INI .* cannot be read: Permission denied: .*chmod u+rw"
    "SONG a host path|ini set CONTROL.INI Kadenzo SONG /tmp/x.mid|FIX  SONG=/tmp/x.mid .* is a host path"
    "SONG no song|echo text >$c/KADENZO3/TEXT.MID; ini set CONTROL.INI Kadenzo SONG 'C:\\KADENZO3\\TEXT.MID'|FIX  SONG=.*TEXT.MID .* is not a song file"
    "playlist over 698 entries|entry_count 699 $c/KADENZO3/DEMO.JKB|FIX  SONG=C:.KADENZO3.DEMO.JKB .* more than the 698 entries a playlist holds"
    "SONG too long|ini set CONTROL.INI Kadenzo SONG \"Z:\\\\$(printf 'A%.0s' {1..100})\\\\SONG.MID\"|FIX  SONG=.*: 112 characters, and setup and the saver hold 89; .* drive M:"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name setup expected <<<"$row"
    fresh_root
    eval "$setup" || { fail "$name: the set-up failed"; continue; }
    if unprivileged timeout 20 "$build/bin/kadenzo-saver" --check >"$work/said" 2>"$work/errors"; then
        fail "$name: --check said ready"
    fi
    grep -q -- "$expected" "$work/said" || fail "$name: expected /$expected/ in: $(cat "$work/said")"
    # One cause is one line, counted once.
    [ "$(grep -c '^FIX ' "$work/said")" = 1 ] || fail "$name: more than one FIX line: $(cat "$work/said")"
    tail -1 "$work/said" | grep -q '^not ready: 1 thing to mend$' || fail "$name: $(tail -1 "$work/said")"
    [ -s "$work/errors" ] && fail "$name: stderr: $(cat "$work/errors")"
    echo "row: $name"
done

# 3. Where the sound goes, as --check says it: each state of the sound path, the line it gives
# and whether it counts as a thing to mend. Without a sound server the music goes to a file
# nobody hears, unless the kernel has sound devices the driver tries first.
. "$here/fixtures/private_pulse.sh"
if [ -e /dev/snd ] || [ -e /dev/dsp ]; then
    unheard='^ok   sound: no sound server answers.*; the driver tries '
else
    unheard='^FIX  sound: no sound server answers.*, so the music goes to .*K3OUT.WAV, which nobody hears; to hear it, start your desktop.s sound server .* AudioDriver=alsa'
fi
(
    private_pulse_environment "$work/sound"
    start_private_pulse "$work/sound"
    trap 'kill -CONT "$pulse_pid" 2>/dev/null; kill "$pulse_pid" 2>/dev/null' EXIT
    wait_private_pulse 10 || { echo "FAIL: the private sound server did not start"; exit 1; }
    sound_rows=(
        "no sound server|PULSE_SERVER=unix:$work/no-server|synth|$unheard"
        "a server that does not answer|STOPPED|synth|${unheard/answers/answers within 2 seconds}"
        "WAV chosen|PULSE_SERVER=unix:$work/no-server|wave-file|^ok   sound: Output=wave-file; the music goes to"
        "a server that answers||synth|^ok   sound: the sound server .* answers"
    )
    for row in "${sound_rows[@]}"; do
        IFS='|' read -r name env output expected <<<"$row"
        fresh_root
        ini set 'C:\KADENZO3\K3.INI' Driver Output "$output"
        [ "$env" = STOPPED ] && kill -STOP "$pulse_pid"
        status=0
        if [ -n "$env" ] && [ "$env" != STOPPED ]; then
            env "$env" "$build/bin/kadenzo-saver" --check >"$work/said" 2>"$work/errors" || status=$?
        else
            "$build/bin/kadenzo-saver" --check >"$work/said" 2>"$work/errors" || status=$?
        fi
        [ "$env" = STOPPED ] && kill -CONT "$pulse_pid"
        grep -q -- "$expected" "$work/said" || echo "FAIL: $name: expected /$expected/ in: $(cat "$work/said")"
        want=0
        case $expected in ^FIX*) want=1 ;; esac
        [ "$status" = "$want" ] || echo "FAIL: $name: exit $status, not $want"
        echo "row: $name"
    done
) >"$work/sound-rows" 2>&1
cat "$work/sound-rows"
failures=$((failures + $(grep -c '^FAIL' "$work/sound-rows")))

# 4. The saver with no sound server: no line of another library's on its terminal, nothing left
# in /dev/shm, and the WAV file it falls back to growing while it plays (how soon is measured
# by hand, not here: a busy machine may hold it up). And a CONTROL.INI nobody may read is one
# line of its own.
fresh_root
ini set 'C:\KADENZO3\K3.INI' Driver Output synth
shm_before=$(ls /dev/shm | grep -c "^jack" || true)
mkfifo "$work/enter"
"$build/bin/kadenzo-saver" /s <"$work/enter" >"$work/said" 2>&1 &
exec 4>"$work/enter"
wav=
for _ in $(seq 100); do
    wav=$(ls "$c/KADENZO3"/.K3OUT.WAV.* 2>/dev/null | head -1)
    [ -n "$wav" ] && [ "$(stat -c %s "$wav" 2>/dev/null || echo 0)" -gt 44 ] && break
    sleep 0.05
done
size=$(stat -c %s "$wav" 2>/dev/null || echo 0)
sleep 0.3
[ -n "$wav" ] && [ "$(stat -c %s "$wav" 2>/dev/null || echo 0)" -gt "$size" ] ||
    fail "no WAV file growing while the saver plays: $(ls -a "$c/KADENZO3")"
echo >&4
exec 4>&-
wait
rm -f "$work/enter"
others=$(grep -v '^Kadenzo Screen Saver: \|^K3_MULTI: ' "$work/said")
[ -z "$others" ] || fail "lines of other libraries on the terminal: $others"
grep -q "^K3_MULTI: no usable audio device.*which nobody hears; to hear it, start" "$work/said" ||
    fail "the fallback is not said with its fix: $(cat "$work/said")"
[ "$(ls /dev/shm | grep -c "^jack" || true)" = "$shm_before" ] || fail "JACK's files left in /dev/shm"
fresh_root
chmod 000 "$c/WINDOWS/CONTROL.INI"
(sleep 0.5; echo) | unprivileged "$build/bin/kadenzo-saver" /s >"$work/said" 2>&1
chmod 644 "$c/WINDOWS/CONTROL.INI"
[ "$(grep -vc 'no display; running without a window' "$work/said")" = 1 ] ||
    fail "the unreadable CONTROL.INI is not one line: $(cat "$work/said")"
grep -q "CONTROL.INI (.*) cannot be read: Permission denied.*chmod u+rw" "$log" ||
    fail "the unreadable CONTROL.INI is not in the log: $(cat "$log")"

# 5. kadenzo-mkscr of a host program that is not there writes nothing and says so.
if "$build/bin/kadenzo-mkscr" --description 'SCRNSAVE : Gone' --host "$work/no-such-program" \
    "$work/GONE.SCR" 2>"$work/errors"; then
    fail "kadenzo-mkscr made a saver file for a missing program"
fi
grep -q "the host program $work/no-such-program does not exist; nothing was written" \
    "$work/errors" || fail "kadenzo-mkscr said: $(cat "$work/errors")"
[ -e "$work/GONE.SCR" ] && fail "kadenzo-mkscr left GONE.SCR"

passed=$((${#rows[@]} + 7 - failures))
echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
