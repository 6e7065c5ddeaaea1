#!/usr/bin/env bash
# `make deb`: builds dist/kadenzo_<version>_<arch>.deb with dpkg-buildpackage from a copy of the
# tree (dpkg-buildpackage writes beside the tree it builds, so the copy keeps that inside
# build-deb/), then runs lintian on it.
#
#   scripts/make-deb.sh [BUILD-FOLDER]     (default build-deb)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/.." && pwd)
work=${1:-build-deb}
case "$work" in /*) ;; *) work="$source/$work" ;; esac
say() { printf 'kadenzo deb: %s\n' "$*"; }
fail() { printf 'kadenzo deb: %s\n' "$*" >&2; exit 1; }

"$here/install-deps.sh" --deb

# The package's version is the project's, with the Debian revision after it.
project=$(sed -n 's/^project(kadenzo VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
debian=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
[ "${debian%-*}" = "$project" ] ||
  fail "debian/changelog says $debian but CMakeLists.txt says $project: add a changelog entry"

rm -rf "$work"
tree="$work/kadenzo-$project"
mkdir -p "$tree"
# The files git knows (committed or not, less the ignored ones), so a build folder never goes in.
(cd "$source" && git ls-files -z --cached --others --exclude-standard) |
  (cd "$source" && xargs -0 cp -P --parents -t "$tree")
[ -f "$tree/debian/rules" ] || fail "could not copy the source tree into $tree"

say "building the package in $tree"
(cd "$tree" && dpkg-buildpackage -b -us -uc -j"${JOBS:-$(nproc)}") >"$work/build.log" 2>&1 ||
  { tail -30 "$work/build.log" >&2; fail "dpkg-buildpackage failed; the whole log is $work/build.log"; }

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
deb="kadenzo_${debian}_${arch}.deb"
mkdir -p "$source/dist"
mv "$work/$deb" "$source/dist/$deb"
say "wrote dist/$deb"

# lintian's errors stop the build; its warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$source/dist/$deb" || fail "lintian found errors in dist/$deb"
say "lintian: no errors"
