#!/usr/bin/env bash
# Instructions per output sample of the whole driver (player, both chips,
# mixer): one channel plays bench/logs/dense_fm_psg.vgm for 10 s at 48000 Hz
# through SoundDriver::Stream, counted by callgrind. Unlike a time, the
# figure does not move with the machine's load.
#
#   scripts/instructions-per-sample.sh [BUILD_DIR] [SECONDS] [MODEL]
#
# MODEL is the chip model: classic (default), ym2612 or ym3438.
#
# BUILD_DIR defaults to build/release (configured with the release preset
# when it does not exist yet); the program driver_count is built in it.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build/release}
seconds=${2:-10}
model=${3:-classic}

command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake --preset release -DTESSARY_BUILD_HARNESS=OFF >/dev/null
fi
cmake --build "$build_dir" --target driver_count -j 2 >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind.out" \
    --toggle-collect='SoundDriver::Stream()' \
    "$build_dir/bench/driver_count" "$seconds" "$model" >"$out/program.txt" 2>"$out/valgrind.txt"

samples=$(awk '/^output samples/ {print $3}' "$out/program.txt")
instructions=$(awk '/^(summary|totals):/ {print $2; exit}' "$out/callgrind.out")
if [ -z "$samples" ] || [ -z "$instructions" ]; then
    echo "no count: see valgrind's output" >&2
    cat "$out/valgrind.txt" >&2
    exit 1
fi
awk -v i="$instructions" -v s="$samples" -v m="$model" 'BEGIN {
    printf "%.0f instructions in SoundDriver::Stream for %.0f output samples\n", i, s
    printf "%.1f instructions per output sample (%s model)\n", i / s, m
}'
