#!/usr/bin/env bash
# The first run: builds Kadenzo in Release, installs it into ~/.local, prepares the Windows root
# with the demo songs and the companion saver where they are missing (kadenzo-ini prepare), and
# starts the saver.
#
#   scripts/demo.sh [BUILD-FOLDER]     (the Makefile's `make demo`)
#
# Settings the user has made are never overwritten (see src/install/root_install.h).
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
# The data goes to share/kadenzo-data: share/kadenzo of ~/.local is the Windows root itself.
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DKADENZO_DATA_FOLDER=kadenzo-data -DKADENZO_TESTS=OFF -DKADENZO_BENCH=OFF >/dev/null
# Under `make demo` the inner make would say "Entering directory" for every folder it enters,
# as a sub-make does: the build starts afresh, without the outer make's level and flags.
env -u MAKELEVEL -u MAKEFLAGS -u MFLAGS cmake --build "$build" -j "$jobs"
say "installing into $prefix"
cmake --install "$build" >/dev/null

bin="$prefix/bin"
driver="$prefix/lib/kadenzo/K3_MULTI.DLL"
for f in "$bin/kadenzo-saver" "$bin/kadenzo-companion" "$bin/kadenzo-notes" "$bin/kadenzo-mkscr" \
  "$bin/kadenzo-ini" "$driver"; do
  [ -e "$f" ] || fail "$f was not installed; the build above should say why"
done
# The Windows root goes through kadenzo-ini, which prepares it with the same code as the saver's
# first start in a new root: the saver files, the driver link, the demo songs, K3.INI and the
# song, companion and idle keys, each only where no choice has been made.
export KADENZO_ROOT="$root"
report=$("$bin/kadenzo-ini" prepare) || fail "cannot prepare the Windows root $root"
printf '%s\n' "$report" | sed '$d' | while IFS= read -r line; do say "$line"; done
root=$(printf '%s\n' "$report" | tail -n 1)

say "the Windows root is $root"
say "kadenzo-idle starts the saver after ScreenSaveTimeOut idle seconds; the README tells how to start it with the session"
if [ -n "${DISPLAY:-}" ]; then
  say "starting the saver: press a key or move the mouse to end it"
else
  say "starting the saver without a display: press Enter or Ctrl-C to end it"
fi
exec "$bin/kadenzo-saver" /s
