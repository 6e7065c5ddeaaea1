#!/usr/bin/env bash
# The first run: builds Kadenzo in Release, installs it into ~/.local, prepares the Windows root
# with the demo songs and the companion saver where they are missing, and starts the saver.
#
#   scripts/demo.sh [BUILD-FOLDER]     (the Makefile's `make demo`)
#
# Settings the user has made are never overwritten: SONG is set only while no song has been
# chosen, SCREEN only while no companion has been chosen, K3.INI only when there is none.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/.." && pwd)
build=${1:-build-release}
case "$build" in /*) ;; *) build="$source/$build" ;; esac
prefix=${KADENZO_PREFIX:-$HOME/.local}
root=${KADENZO_ROOT:-${XDG_DATA_HOME:-$HOME/.local/share}/kadenzo}
jobs=${JOBS:-$(nproc)}

say() { printf 'kadenzo demo: %s\n' "$*"; }
fail() { printf 'kadenzo demo: %s\n' "$*" >&2; exit 1; }

"$here/install-deps.sh"

say "building in $build (Release)"
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DKADENZO_TESTS=OFF -DKADENZO_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
say "installing into $prefix"
cmake --install "$build" >/dev/null

bin="$prefix/bin"
driver="$prefix/lib/kadenzo/K3_MULTI.DLL"
for f in "$bin/kadenzo-saver" "$bin/kadenzo-companion" "$bin/kadenzo-mkscr" "$bin/kadenzo-ini" \
  "$driver"; do
  [ -e "$f" ] || fail "$f was not installed; the build above should say why"
done
demo_songs="$prefix/share/kadenzo/demo"

# The Windows root and its settings go through kadenzo-ini, which makes the root and reads and
# writes profile keys with the Windows layer's own code, exactly as the saver itself does.
export KADENZO_ROOT="$root"
ini() { "$bin/kadenzo-ini" "$@"; }
made=$(ini root) || fail "cannot prepare the Windows root $root"
root=$made
windows=$(ini path 'C:\WINDOWS') || fail "the Windows root $root has no C:\WINDOWS"
product=$(ini path 'C:\KADENZO3') || fail "the Windows root $root has no drive C:"
mkdir -p "$product"

# Our own saver files name the installed programs, so they are written afresh each time.
"$bin/kadenzo-mkscr" --description "SCRNSAVE : Kadenzo Screen Saver" \
  --host "$bin/kadenzo-saver" "$windows/KADENZO.SCR"
"$bin/kadenzo-mkscr" --description "SCRNSAVE : Kadenzo Starfield" \
  --host "$bin/kadenzo-companion" "$windows/KZSTARS.SCR"
# Every installed XScreenSaver hack as a companion (setup does the same each time it opens).
"$bin/kadenzo-mkscr" --sync-hacks | sed 's/^/kadenzo demo: /'

# The driver is linked, so a later install is picked up at once.
ln -sfn "$driver" "$product/K3_MULTI.DLL"
for song in "$demo_songs"/*; do
  name=$(basename "$song")
  [ -e "$product/$name" ] || cp "$song" "$product/$name"
done
if [ ! -e "$product/K3.INI" ]; then
  cat >"$product/K3.INI" <<'INI'
; The music driver's settings. Output is synth (live audio, or a WAV file when there is no
; sound device), wave-file, midi-file or null; see kadenzo-saver(1) for the other keys.
[Kadenzo]
MIDIDLL=K3_MULTI.DLL

[Driver]
Output=synth
SoundFont=/usr/share/sounds/sf2/default-GM.sf2
INI
  say "wrote $product/K3.INI"
fi

# SCREEN is written as the setup dialog writes it (the Windows directory and the name as it
# lists it), so the dialog shows the companion chosen here.
if ! song=$(ini get CONTROL.INI Kadenzo SONG) || [ -z "$song" ] || [ "$song" = "X" ] ||
  [ "$song" = "x" ]; then
  ini set CONTROL.INI Kadenzo SONG 'C:\KADENZO3\DEMO.JKB' || fail "cannot set SONG"
  say "SONG is the demo playlist C:\\KADENZO3\\DEMO.JKB"
else
  say "SONG stays $song (your choice)"
fi
if ! screen=$(ini get CONTROL.INI Kadenzo SCREEN); then
  ini set CONTROL.INI Kadenzo SCREEN 'C:\WINDOWS\kzstars.scr' || fail "cannot set SCREEN"
  say "SCREEN is the companion Kadenzo Starfield (C:\\WINDOWS\\kzstars.scr)"
else
  say "SCREEN stays ${screen:-(none)} (your choice)"
fi
ini get CONTROL.INI Kadenzo KadenzoPath >/dev/null ||
  ini set CONTROL.INI Kadenzo KadenzoPath '\KADENZO3\' || fail "cannot set KadenzoPath"

# What the idle timer (kadenzo-idle) reads, as Windows kept it; a value already there stays.
ini get WIN.INI windows ScreenSaveActive >/dev/null ||
  ini set WIN.INI windows ScreenSaveActive 1 || fail "cannot set ScreenSaveActive"
ini get WIN.INI windows ScreenSaveTimeOut >/dev/null ||
  ini set WIN.INI windows ScreenSaveTimeOut 600 || fail "cannot set ScreenSaveTimeOut"
ini get SYSTEM.INI boot SCRNSAVE.EXE >/dev/null ||
  ini set SYSTEM.INI boot SCRNSAVE.EXE 'C:\WINDOWS\KADENZO.SCR' || fail "cannot set SCRNSAVE.EXE"

say "the Windows root is $root"
say "kadenzo-idle starts the saver after ScreenSaveTimeOut idle seconds; the README tells how to start it with the session"
if [ -n "${DISPLAY:-}" ]; then
  say "starting the saver: press a key or move the mouse to end it"
else
  say "starting the saver without a display: press Enter or Ctrl-C to end it"
fi
exec "$bin/kadenzo-saver" /s
