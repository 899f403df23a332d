#!/usr/bin/env bash
# Runs inside with-desktop: drives the harness with xdotool.
set -u
harness=$1; demo=$2; out=$3
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }
press() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.1; }

(cd "$demo" && exec "$harness") >"$out/harness.out" 2>"$out/harness.err" &
pid=$!
wid=$(timeout 20 xdotool search --sync --name "Tessary harness" | head -1)
[ -n "$wid" ] || fail "no harness window appeared; stderr: $(cat "$out/harness.err")"
xdotool windowfocus --sync "$wid"
sleep 0.5

# Keys the harness takes: start and stop sounds, transposed starts.
for k in 1 2 q w F1 F5 3 e; do press "$k"; done
kill -0 "$pid" 2>/dev/null || fail "the harness ended while taking keys; stderr: $(cat "$out/harness.err")"

# The timing test shows "Time = <seconds>".
press comma
for _ in $(seq 50); do [ -s "$TESSARY_DESKTOP_OUT/messages.txt" ] && break; sleep 0.1; done
msg=$(head -1 "$TESSARY_DESKTOP_OUT/messages.txt" 2>/dev/null)
[[ "$msg" =~ ^Time\ =\ ([0-9]+\.[0-9]+)$ ]] || fail "timing message not found: '$msg'"
awk -v t="${BASH_REMATCH[1]}" 'BEGIN { exit !(t < 0.1) }' || fail "timing test took $msg (want well under 0.1 s)"
echo "timing test: $msg"

xwd -silent -id "$wid" | convert xwd:- "$out/screenshot.png" 2>/dev/null

press Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Escape did not end the harness"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "the harness exited with status $status; stderr: $(cat "$out/harness.err")"
exit 0
