#!/usr/bin/env bash
# Runs inside with-desktop: drives the harness with xdotool and listens to
# what it plays through the captured audio. The sound-for-sound comparison of
# the no-drop trials is made afterwards, by harness_e2e.sh, from the capture
# positions written to OUT/trials.txt.
set -u
harness=$1; demo=$2; out=$3; press_key=$4
# Knobs for measuring by hand; the test runs with the defaults.
trials=${TRIALS:-3}; play_seconds=${TRIAL_SECONDS:-3}; load_jobs=${LOAD_JOBS:-$(nproc)}
audio=$TESSARY_DESKTOP_OUT/audio.raw
fail() { echo "FAIL: $*" >&2; [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null; exit 1; }
press() { xdotool keydown "$1"; sleep 0.15; xdotool keyup "$1"; sleep 0.1; }
. "$(dirname "$0")/capture_helpers.sh"

(cd "$demo" && exec "$harness") >"$out/harness.out" 2>"$out/harness.err" &
pid=$!
wid=$(timeout 20 xdotool search --sync --name "Tessary harness" | head -1)
[ -n "$wid" ] || fail "no harness window appeared; stderr: $(cat "$out/harness.err")"
xdotool windowfocus --sync "$wid"
sleep 1
grep -q "could not load" "$out/harness.err" && fail "a demonstration file did not load: $(cat "$out/harness.err")"

quiet=$(rms 0 "$(captured)")
echo "before any key: RMS $quiet"
above "$quiet" 0.001 && fail "the harness plays before any key (RMS $quiet)"

# No-drop trials on a busy machine: key 4 starts the Ogg music, R stops it a
# few seconds later. press_key reads the capture position at the very moment
# of each press; the positions go to trials.txt. A busy loop per core
# (bounded in time, ended by its process id) competes with the harness for
# the processors throughout.
load=()
for _ in $(seq "$load_jobs"); do timeout 60 sh -c 'while :; do :; done' & load+=($!); done
: >"$out/trials.txt"
for _ in $(seq "$trials"); do
  read -r start _ < <("$press_key" "$audio" 4 100)
  sleep "$play_seconds"
  read -r stop _ < <("$press_key" "$audio" r 100)
  [ -n "$start" ] && [ -n "$stop" ] || fail "press_key could not press the keys"
  sleep 0.6
  echo "$start $stop $(frames)" >>"$out/trials.txt"
done
if [ "${#load[@]}" -gt 0 ]; then kill "${load[@]}" 2>/dev/null; wait "${load[@]}" 2>/dev/null; fi
echo "no-drop trials: $trials x ${play_seconds} s of key 4 beside $load_jobs busy loop(s)"

# Key 2 starts the looping music: loud within half a second.
start=$(captured); press 2; sleep 0.5; now=$(captured)
level=$(rms "$start" "$now")
echo "key 2: RMS $level within 0.5 s"
above "$level" 0.01 || fail "key 2 did not make the audio loud within 0.5 s (RMS $level)"

xwd -silent -id "$wid" | convert xwd:- "$out/screenshot.png" 2>/dev/null
colours=$(convert "$out/screenshot.png" -format %k info: 2>/dev/null || echo 0)
[ "$colours" -gt 3 ] || fail "the window shows nothing ($colours colours)"

# W stops it: after the stream's latency, silence.
press w; sleep 0.4; start=$(captured); sleep 0.5; now=$(captured)
level=$(rms "$start" "$now")
echo "after W: RMS $level"
above "$level" 0.001 && fail "W did not silence the music (RMS $level)"

# F5 plays the phrase, transposed.
start=$(captured); press F5; sleep 1; now=$(captured)
level=$(rms "$start" "$now")
echo "F5: RMS $level"
above "$level" 0.01 || fail "F5 did not play the phrase (RMS $level)"

# More keys the harness takes: start and stop sounds, transposed starts.
for k in 1 q 3 e 4 r F1; do press "$k"; done
kill -0 "$pid" 2>/dev/null || fail "the harness ended while taking keys; stderr: $(cat "$out/harness.err")"

# The timing test shows "Time = <seconds>".
press comma
for _ in $(seq 50); do [ -s "$TESSARY_DESKTOP_OUT/messages.txt" ] && break; sleep 0.1; done
msg=$(head -1 "$TESSARY_DESKTOP_OUT/messages.txt" 2>/dev/null)
[[ "$msg" =~ ^Time\ =\ ([0-9]+\.[0-9]+)$ ]] || fail "timing message not found: '$msg'"
awk -v t="${BASH_REMATCH[1]}" 'BEGIN { exit !(t < 0.1) }' || fail "timing test took $msg (want well under 0.1 s)"
echo "timing test: $msg"

press Escape
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Escape did not end the harness"
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "the harness exited with status $status; stderr: $(cat "$out/harness.err")"
exit 0
