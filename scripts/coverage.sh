#!/usr/bin/env bash
# Builds with GCC's coverage instrumentation, runs every test (the GUI tests under Xvfb
# included) and prints gcovr's line, function and branch figures for the whole tree and for each
# top folder, the tests, benchmarks and fuzz harnesses themselves left out. The HTML report, with
# every line, is written to coverage/index.html in the build folder.
#   COVERAGE_BUILD   build folder (build-coverage in the source tree)
#   JOBS             parallel jobs (8)
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${COVERAGE_BUILD:-$source_dir/build-coverage}
jobs=${JOBS:-8}

cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug -DKADENZO_BENCH=OFF \
  -DKADENZO_WERROR=OFF -DCMAKE_C_FLAGS=--coverage -DCMAKE_CXX_FLAGS=--coverage \
  -DCMAKE_EXE_LINKER_FLAGS=--coverage -DCMAKE_SHARED_LINKER_FLAGS=--coverage >/dev/null
cmake --build "$build_dir" -j"$jobs"
find "$build_dir" -name '*.gcda' -delete
# A failing test still leaves its coverage; the figures are printed either way.
status=0
ctest --test-dir "$build_dir" -j"$jobs" --timeout 300 --output-on-failure || status=$?

filters=(--root "$source_dir" --exclude "$source_dir/tests/" --exclude "$source_dir/bench/"
         --exclude "$source_dir/fuzz/" --exclude-throw-branches)
mkdir -p "$build_dir/coverage"
gcovr "${filters[@]}" --html-details "$build_dir/coverage/index.html" --print-summary \
  "$build_dir" | grep -E '^(lines|functions|branches):' 
for folder in platform/kernel platform/user platform/scrnsave desktop src musicdriver \
              tools; do
  printf '%-18s' "$folder"
  gcovr "${filters[@]}" --filter "$source_dir/$folder/" --print-summary "$build_dir" |
    grep -E '^(lines|branches):' | tr '\n' ' '
  echo
done
exit "$status"
