#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the optimised build,
# then the same tests under AddressSanitizer + UBSan + LeakSanitizer, then
# the fuzz targets (every corpus input replayed, then 30 s of fuzzing each).
set -euo pipefail
cd "$(dirname "$0")/.."

# How long each step took, said as it ends.
step_start=$SECONDS
step_done() { echo "== $1: $((SECONDS - step_start)) s"; step_start=$SECONDS; }

scripts/install-deps.sh --test
step_done "packages"

jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
step_done "optimised build and tests"

# The harness is not built in the sanitizer build, so neither is its
# end-to-end test, nor the player's (which shares its capture_check): both
# run in the optimised build above.
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs" -E "harness_end_to_end|player_end_to_end"
step_done "sanitizer build and tests"

fuzz/run.sh replay
fuzz/run.sh fuzz "${TESSARY_FUZZ_SECONDS:-30}"
step_done "fuzz build, replay and fuzzing"
scripts/test-package.sh
step_done "package"
