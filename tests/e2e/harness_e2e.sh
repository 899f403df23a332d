#!/usr/bin/env bash
# End-to-end test of the harness in a real window: start it on the
# demonstration folder, press keys, read the timing test's message, quit with
# Escape; and check that without a display it says what is missing.
#
#   harness_e2e.sh HARNESS DEMO_DIR OUT_DIR
set -u
harness=$(readlink -f "$1"); demo=$(readlink -f "$2"); out=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"; mkdir -p "$out"
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. No display: one clear line and a non-zero status.
(cd "$demo" && env -u DISPLAY timeout 20 "$harness") >"$out/nodisplay.out" 2>"$out/nodisplay.err"
status=$?
[ "$status" -ne 0 ] || fail "without a display the harness exited with status 0"
[ "$status" -ne 124 ] || fail "without a display the harness hung"
grep -q "DISPLAY" "$out/nodisplay.err" || fail "no mention of DISPLAY in: $(cat "$out/nodisplay.err")"
echo "ok: without a display: $(head -1 "$out/nodisplay.err")"

# 2. In a real window.
"$here/with-desktop" "$out/desktop" -- "$here/harness_session.sh" "$harness" "$demo" "$out" \
  || fail "the session failed (see $out)"
echo "ok: harness session"
