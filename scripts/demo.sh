#!/usr/bin/env bash
# The main job: installs what is missing, builds, and plays the demonstration.
#
# With a display, the harness starts on demo/ (keys: see the README).
# Without one, the demonstration sounds and a short scripted sequence (music,
# then an effect on top, then a transposed phrase) are rendered with
# tessary-render into WAV files under out/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
# Only the two programs the demonstration runs, not the tests and benchmarks.
cmake --build --preset release -j "$(nproc)" --target tessary-harness tessary-render
bin=build/release

if [[ -n "${DISPLAY:-}" ]]; then
  (cd demo && exec "../$bin/harness/tessary-harness") && exit 0
  echo "The harness could not run on DISPLAY=$DISPLAY; rendering to WAV files instead."
else
  echo "No display (DISPLAY is not set): rendering the demonstration to WAV files instead."
fi

render="$bin/tools/tessary-render"
mkdir -p out
echo
echo "Each file alone:"
"$render" -o out/VAV.wav demo/VAV.VGM
"$render" -o out/VAV-key1.wav demo/VAV.VGM --pitch 0.943875 --tempo 1.059463
"$render" -o out/QTX.wav -d 45 demo/QTX.VGZ --loop
"$render" -o out/KRELMONT.wav demo/KRELMONT.VGM
"$render" -o out/KRELMONT-F5.wav demo/KRELMONT.VGM --offset 224
"$render" -o out/QTXEDIT.wav -d 15 demo/QTXEDIT.OGG --loop-at 5.07189583
echo
echo "A sequence: the music, an effect on top at 4 s, the phrase transposed (F5) at 9 s:"
"$render" -o out/sequence.wav -d 16 \
  demo/QTX.VGZ --loop \
  demo/VAV.VGM --at 4 \
  demo/KRELMONT.VGM --at 9 --offset 224
echo
echo "The WAV files are in $(pwd)/out/."
