#!/usr/bin/env bash
# Builds the fuzz harnesses with clang (AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for a short while, side by side, from the seed corpora: the ones the fixture builders
# write and the committed ones in fuzz/corpus (inputs that longer runs found to reach new code).
# Fails when a harness finds a crash, a hang or a leak; what it found is kept under
# fuzz-artifacts/ of the build folder.
#   FUZZ_SECONDS   seconds per harness (45)
#   FUZZ_JOBS      harnesses run at once (as many as there are cores, up to all of them)
#   FUZZ_BUILD     build folder (build-fuzz in the source tree)
#   JOBS           parallel build jobs (8)
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${FUZZ_BUILD:-$source_dir/build-fuzz}
seconds=${FUZZ_SECONDS:-45}
kinds=(midi composer tapedeck jukebox scheduler profile dos-path saver-description score
  hack-settings)
jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -gt ${#kinds[@]} ] && jobs=${#kinds[@]}

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKADENZO_FUZZ=ON -DKADENZO_TESTS=OFF -DKADENZO_BENCH=OFF -DKADENZO_SANITIZE=ON \
  -DKADENZO_WERROR=ON >/dev/null
targets=(song-seeds)
for kind in "${kinds[@]}"; do targets+=("$kind-fuzz"); done
cmake --build "$build_dir" -j"${JOBS:-8}" --target "${targets[@]}"

corpus=$build_dir/fuzz-corpus
rm -rf "$corpus/seeds"
"$build_dir/bin/song-seeds" "$corpus/seeds"
for kind in score; do
  cp "$source_dir"/demo/*.score "$corpus/seeds/$kind/"
done
mkdir -p "$corpus/seeds/hack-settings"
cp "$source_dir"/tests/savers/hack_settings/*.xml /usr/share/xscreensaver/config/*.xml \
  "$corpus/seeds/hack-settings/" 2>/dev/null || true

# One harness: new inputs go to the first folder, the seed folders are only read.
run() {
  local kind=$1 artifacts=$build_dir/fuzz-artifacts/$1
  mkdir -p "$corpus/$kind" "$artifacts"
  local seeds=("$corpus/seeds/$kind")
  [ -d "$source_dir/fuzz/corpus/$kind" ] && seeds+=("$source_dir/fuzz/corpus/$kind")
  # -timeout: one input taking longer than this is a hang; -error_exitcode: any finding fails.
  "$build_dir/bin/$kind-fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus/$kind" "${seeds[@]}" >"$artifacts/log.txt" 2>&1
}

echo "fuzz-smoke: ${#kinds[@]} harnesses, ${seconds}s each, $jobs at a time"
declare -A running=()
failed=()
# Waits for whichever harness ends next and reports it.
reap() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local kind=${running[$pid]} log=$build_dir/fuzz-artifacts/${running[$pid]}/log.txt
  unset "running[$pid]"
  if [ "$status" -ne 0 ]; then
    failed+=("$kind")
    tail -n 40 "$log" >&2
  fi
  echo "fuzz-smoke: $kind: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')" \
    "inputs, exit $status"
}
for kind in "${kinds[@]}"; do
  while [ ${#running[@]} -ge "$jobs" ]; do reap; done
  run "$kind" &
  running[$!]=$kind
done
while [ ${#running[@]} -gt 0 ]; do reap; done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz-smoke: failed: ${failed[*]} (inputs kept in $build_dir/fuzz-artifacts)" >&2
  exit 1
fi
echo "fuzz-smoke: all harnesses ran clean"
