#!/usr/bin/env bash
# End-to-end test of the harness in a real window: start it on the
# demonstration folder, press keys, read the timing test's message, quit with
# Escape; and check that without a display it says what is missing. The music
# it plays under load must be, sample for sample, tessary-render's render of
# it, heard within 100 ms of its key.
#
#   harness_e2e.sh HARNESS DEMO_DIR OUT_DIR TESSARY_RENDER CAPTURE_CHECK PRESS_KEY
set -u
harness=$(readlink -f "$1"); demo=$(readlink -f "$2"); out=$3
render=$(readlink -f "$4"); check=$(readlink -f "$5"); press_key=$(readlink -f "$6")
max_latency_ms=100
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"; mkdir -p "$out"
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$here/trials.sh"

# 1. No display: one clear line and a non-zero status.
(cd "$demo" && env -u DISPLAY timeout 20 "$harness") >"$out/nodisplay.out" 2>"$out/nodisplay.err"
status=$?
[ "$status" -ne 0 ] || fail "without a display the harness exited with status 0"
[ "$status" -ne 124 ] || fail "without a display the harness hung"
grep -q "DISPLAY" "$out/nodisplay.err" || fail "no mention of DISPLAY in: $(cat "$out/nodisplay.err")"
echo "ok: without a display: $(head -1 "$out/nodisplay.err")"

# 2. In a real window.
"$here/with-desktop" "$out/desktop" -- "$here/harness_session.sh" "$harness" "$demo" "$out" "$press_key" \
  || fail "the session failed (see $out)"
echo "ok: harness session"

# 3. The no-drop trials: each capture against the render of the Ogg music as
# the harness's bank entry 3 plays it (looping from 5.07189583 s).
"$render" -q -o "$out/reference.wav" "$demo/QTXEDIT.OGG" --loop-at 5.07189583 -d 30 \
  || fail "tessary-render could not render the reference"
n=0; failed=0; onsets=(); stops=()
while read -r start stop end; do
  n=$((n + 1))
  echo "trial $n:"
  run_trial "$n" "$out/desktop/audio.raw" "$out/reference.wav" "$start" "$stop" "$end" "$max_latency_ms" ||
    failed=$((failed + 1))
  [ -n "$trial_onset" ] && onsets+=("$trial_onset") stops+=("$trial_stop")
done <"$out/trials.txt"
[ "$n" -gt 0 ] || fail "no trial was recorded"
echo "latency over $n presses: key to sound ${onsets[*]} ms, key to silence ${stops[*]} ms (limit $max_latency_ms ms)"
[ "$failed" -eq 0 ] || fail "$failed of $n trials did not play the render once, in order, in time"
echo "ok: $n trials played sample for sample as rendered"
