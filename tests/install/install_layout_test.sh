#!/bin/bash
# What `cmake --install` lays out, into a private DESTDIR, as the Debian package takes it: the
# programs' private libraries and the RPATH that finds them, the menu entries (accepted by
# desktop-file-validate) with their icons, XScreenSaver's hack link and settings file, and the
# manuals. The package build itself (make deb) is too slow for every test run; it runs the same
# install rules.
#   install_layout_test.sh BUILD_DIR
set -euo pipefail
build=$1
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v desktop-file-validate >/dev/null || { echo "no desktop-file-validate here"; exit 77; }

DESTDIR=$dest cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
top=$dest$prefix

for f in bin/kadenzo-saver bin/kadenzo-desktop "$libdir/kadenzo/K3_MULTI.DLL" \
    "$libdir/kadenzo/libkadenzo-win16.so.0" share/kadenzo/demo/DEMO.JKB \
    share/xscreensaver/config/kadenzo.xml share/man/man1/kadenzo-desktop.1 \
    share/icons/hicolor/32x32/apps/kadenzo.png share/icons/hicolor/128x128/apps/kadenzo.png; do
    [ -e "$top/$f" ] || fail "$f was not installed"
done
# Nothing of the layer in the public library folder: only Kadenzo uses it.
[ -z "$(find "$top/$libdir" -maxdepth 1 -name 'libkadenzo*')" ] || fail "the layer is in $libdir"
[ "$(readlink -f "$top/libexec/xscreensaver/kadenzo")" = "$(readlink -f "$top/bin/kadenzo-saver")" ] ||
    fail "XScreenSaver's kadenzo is not the saver"
# The installed saver finds its libraries from where it lies, with no build folder to help.
lib=$(LD_LIBRARY_PATH= ldd "$top/bin/kadenzo-saver" | sed -n "s/.*libkadenzo-win16[^ ]* => \([^ ]*\).*/\1/p")
[ "$(readlink -f "$lib")" = "$(readlink -f "$top/$libdir/kadenzo/libkadenzo-win16.so.0")" ] ||
    fail "the installed saver does not find its private library: $(ldd "$top/bin/kadenzo-saver" | grep kadenzo)"
for entry in "$top"/share/applications/*.desktop; do
    desktop-file-validate "$entry" || fail "$(basename "$entry") is refused"
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$dest$program" ] || fail "$(basename "$entry") runs $program, which is not installed"
done
[ "$(ls "$top"/share/applications/*.desktop | wc -l)" -eq 2 ] || fail "not two menu entries"
[ "$(identify -format %wx%h "$top/share/icons/hicolor/64x64/apps/kadenzo.png")" = 64x64 ] ||
    fail "the 64x64 icon is not 64 by 64"
grep -q '<screensaver name="kadenzo" _label="Kadenzo">' "$top/share/xscreensaver/config/kadenzo.xml" ||
    fail "kadenzo.xml names another program"
echo "install layout: private libraries found by RPATH, 2 menu entries valid, icons, XScreenSaver entry"
