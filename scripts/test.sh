#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the optimised build,
# then the same tests under AddressSanitizer + UBSan + LeakSanitizer, then
# the fuzz targets (every corpus input replayed, then 30 s of fuzzing each).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test

jobs=$(nproc)
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

# The harness is not built in the sanitizer build, so neither is its
# end-to-end test, nor the player's (which shares its capture_check): both
# run in the optimised build above.
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs" -E "harness_end_to_end|player_end_to_end"

fuzz/run.sh replay
fuzz/run.sh fuzz "${TESSARY_FUZZ_SECONDS:-30}"
scripts/test-package.sh
