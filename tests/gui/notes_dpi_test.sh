#!/bin/bash
# Kadenzo Notes follows the desktop's Xft.dpi: the same song drawn at 96 dpi on 1280x720 and at
# 192 dpi on 2560x1440 shows its first lane's label ("Acoustic Grand Piano") twice as tall, the
# rest of the picture scaled alike.
#   notes_dpi_test.sh BUILD-FOLDER SCORES-FOLDER   (each screenshot on a private Xvfb of its own)
set -euo pipefail
# fontconfig keeps what Kadenzo Notes asked of it until it ends (see lsan.supp).
export LSAN_OPTIONS=suppressions=$(dirname "$0")/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}
build=$1 scores=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../fixtures/test_outcome.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
need Xvfb xrdb import convert

"$build/bin/kadenzo-score" "$scores/chords.score" "$work/chords.mid"
shot() { "$here/../../scripts/notes-screenshot.sh" "$build" "$work/chords.mid" "$work/$1.png" 6 "$2" "$3"; }
shot plain 1280x720 96
shot double 2560x1440 192
# label_height SHOT GEOMETRY: the height of what is lit in that part of the screen.
label_height() {
    convert "$work/$1.png" -crop "$2" +repage -colorspace Gray -threshold 30% -trim \
        -format '%h' info:
}
# The first lane's label lies just below the line at the top, at the left.
plain=$(label_height plain 240x26+0+25)
double=$(label_height double 480x52+0+50)
echo "label height: $plain pixels at 96 dpi, $double at 192 dpi"
[ "$plain" -ge 6 ] || fail "no label at the top left at 96 dpi ($plain pixels tall)"
[ $((double - 2 * plain)) -le 1 ] && [ $((2 * plain - double)) -le 1 ] ||
    fail "the label is $double pixels tall at 192 dpi, not twice $plain"
echo "ok: at 192 dpi the labels are twice as tall"
