#!/usr/bin/env bash
# Builds the song-file fuzz harnesses with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for about a minute from a seed corpus written by the fixture builders. Fails when
# a harness finds a crash, a hang or a leak; what it found is kept under fuzz-artifacts/.
#   FUZZ_SECONDS   seconds per harness (60)
#   FUZZ_BUILD     build folder (build-fuzz in the source tree)
#   JOBS           parallel build jobs (8)
set -euo pipefail

source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${FUZZ_BUILD:-$source_dir/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
kinds=(midi composer tapedeck jukebox)

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKADENZO_FUZZ=ON -DKADENZO_TESTS=OFF -DKADENZO_BENCH=OFF -DKADENZO_SANITIZE=ON -DKADENZO_WERROR=ON >/dev/null
targets=(song-seeds)
for kind in "${kinds[@]}"; do targets+=("$kind-fuzz"); done
cmake --build "$build_dir" -j"${JOBS:-8}" --target "${targets[@]}"

corpus=$build_dir/fuzz-corpus
rm -rf "$corpus/seeds"
"$build_dir/bin/song-seeds" "$corpus/seeds"

failed=()
for kind in "${kinds[@]}"; do
  artifacts=$build_dir/fuzz-artifacts/$kind
  mkdir -p "$corpus/$kind" "$artifacts"
  echo "fuzz-smoke: $kind for ${seconds}s"
  # -timeout: one input taking longer than this is a hang; -error_exitcode: any finding fails.
  if ! "$build_dir/bin/$kind-fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "$corpus/$kind" "$corpus/seeds/$kind" \
      >"$artifacts/log.txt" 2>&1; then
    failed+=("$kind")
    tail -n 40 "$artifacts/log.txt" >&2
  fi
  grep -E '^stat::number_of_executed_units' "$artifacts/log.txt" || true
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz-smoke: failed: ${failed[*]} (inputs kept in $build_dir/fuzz-artifacts)" >&2
  exit 1
fi
echo "fuzz-smoke: all harnesses ran clean"
