#!/usr/bin/env bash
# Renders sound files under valgrind memcheck and fails on any memory error
# or leak. Run by hand (it takes minutes):
#
#   scripts/valgrind-renders.sh [SECONDS] [FILE...]
#
# Without files: the benchmark logs (bench/logs), the third-party test files
# (tests/data/third-party) and demo/*. Each file plays looping for SECONDS (default 20) through
# tools/tessary-render; a file that its loader refuses is checked on its way
# out as well.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
shift || true
files=("$@")
if (( ${#files[@]} == 0 )); then
  shopt -s nullglob
  files=(bench/logs/*.vgm tests/data/third-party/*.{vgm,ogg,wav} demo/*.{vgm,VGM,vgz,VGZ,gym,GYM,wav,WAV,ogg,OGG} demo/extras/*.{gym,GYM,wav,WAV})
fi

cmake --preset release >/dev/null
cmake --build --preset release --target tessary-render -j "$(nproc)" >/dev/null
render=build/release/tools/tessary-render
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT

failed=0
for f in "${files[@]}"; do
  log="$out/$(basename "$f").log"
  status=0
  valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect "$render" -q -d "$seconds" -o "$out/out.wav" "$f" --loop \
    >"$log" 2>&1 || status=$?
  errors="$(grep -o 'ERROR SUMMARY: [0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  heap="$(grep -o 'total heap usage: .*' "$log" || true)"
  if (( status == 99 )) || [[ "$errors" != 0 ]]; then
    echo "FAILED $f: $errors errors"; sed -n '/Invalid\|uninitialised\|definitely lost\|indirectly lost/,+12p' "$log" | head -60
    failed=$((failed + 1))
  else
    echo "ok $f (exit $status): 0 errors, $heap"
  fi
done
echo "valgrind: $(( ${#files[@]} - failed )) passed, $failed failed"
(( failed == 0 ))
