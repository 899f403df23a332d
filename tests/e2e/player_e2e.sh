#!/usr/bin/env bash
# End-to-end test of tessary-play as a person uses it: from a script (--no-ui,
# SDL's disk output holding exactly what the audio callback delivered), and in
# a terminal (tmux) inside the desktop kit, playing through SDL's ALSA output
# into PulseAudio, on a busy machine. What it plays must be, sample for
# sample, tessary-render's render of each file; a key is heard within 150 ms
# (typically 43 ms; the margin keeps a loaded CI machine from failing it).
#
#   player_e2e.sh PLAYER DEMO_DIR OUT_DIR TESSARY_RENDER CAPTURE_CHECK SEQUENCE_CHECK TMUX_KEYS DATA_DIR
set -u
player=$(readlink -f "$1"); demo=$(readlink -f "$2"); out=$3
render=$(readlink -f "$4"); check=$(readlink -f "$5"); sequence=$(readlink -f "$6"); tmux_keys=$(readlink -f "$7")
data=$(readlink -f "$8")
max_latency_ms=150
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"; mkdir -p "$out"; out=$(cd "$out" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
. "$here/trials.sh"
reference() { "$render" -q -o "$out/$1.wav" "${@:2}" || fail "tessary-render could not render $1"; }

# 1. The command line.
"$player" --help >"$out/help.txt" || fail "--help exited with status $?"
grep -q -- "--loops N" "$out/help.txt" || fail "--help does not list --loops"
"$player" --loud x.vgm 2>"$out/usage.err"; status=$?
[ "$status" -eq 1 ] && grep -q "unknown option --loud" "$out/usage.err" || fail "a bad option: status $status, $(cat "$out/usage.err")"
SDL_AUDIODRIVER=none-such timeout 20 "$player" --no-ui "$demo/VAV.VGM" >/dev/null 2>"$out/nodevice.err"; status=$?
[ "$status" -eq 1 ] && grep -q "SDL_AUDIODRIVER" "$out/nodevice.err" || fail "without a device: status $status, $(cat "$out/nodevice.err")"
echo "ok: --help, a bad option, no audio device: $(head -1 "$out/nodevice.err")"

# 2. From a script: a list with two files it cannot play, through SDL's disk
# output (written a few times faster than real time). Every other file is
# played once, in order, exactly as rendered; each refusal is named with its
# reason; the status says a file could not be played.
printf 'not a chip log\n' >"$out/broken.vgm"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/script.raw" SDL_DISKAUDIODELAY=2 timeout 60 \
  "$player" --no-ui "$out/broken.vgm" "$demo/extras/SAMPLE.WAV" "$out/missing.ogg" "$demo/extras/SAMPLE.GYM" \
  >"$out/script.out" 2>"$out/script.err"
status=$?
[ "$status" -eq 2 ] || fail "--no-ui with two bad files: status $status (want 2); $(cat "$out/script.err")"
grep -q "cannot play $out/broken.vgm: the file is shorter than a 64-byte VGM header" "$out/script.err" &&
  grep -q "cannot play $out/missing.ogg: cannot open the file" "$out/script.err" || fail "refusals not named: $(cat "$out/script.err")"
grep -q "^playing 2 of 4: $demo/extras/SAMPLE.WAV" "$out/script.out" &&
  grep -q "^playing 4 of 4: $demo/extras/SAMPLE.GYM" "$out/script.out" || fail "no line per file: $(cat "$out/script.out")"
reference sample-wav "$demo/extras/SAMPLE.WAV"
reference sample-gym "$demo/extras/SAMPLE.GYM"
"$sequence" "$out/script.raw" "$out/sample-wav.wav" "$out/sample-gym.wav" | sed 's/^/  /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the script's output is not the renders played once, in order"
echo "ok: --no-ui played the list as rendered and named the files it could not play"

# A VGM 1.61 file (its drums on DAC streams) on the hardware chip model:
# converted in memory, which one line says, and played exactly as
# tessary-render renders it on that model.
newer=$data/mml2vgm_T0101_YM2612_PCMCh.vgm
[ -f "$newer" ] || fail "test data missing: $newer"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/converted.raw" SDL_DISKAUDIODELAY=2 timeout 60 \
  "$player" --no-ui --chip-model ym2612 "$newer" >"$out/converted.out" 2>"$out/converted.err" ||
  fail "a VGM 1.61 file: status $?; $(cat "$out/converted.err")"
grep -qF "$newer: VGM 1.61 converted to 1.50 in memory" "$out/converted.out" ||
  fail "no line says the file was converted: $(cat "$out/converted.out")"
reference converted --chip-model ym2612 "$newer"
"$sequence" "$out/converted.raw" "$out/converted.wav" | sed 's/^/  /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the converted file did not play as rendered on the ym2612 model"
echo "ok: a VGM 1.61 file, converted in memory, played on the ym2612 model as rendered"

# SIGTERM ends it cleanly, through the signal.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null timeout 20 "$player" --no-ui "$demo/QTX.VGZ" >/dev/null 2>&1 &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"; status=$?
[ "$status" -eq 143 ] || fail "SIGTERM: status $status (want 143)"
echo "ok: SIGTERM ends it (status 143)"

# 3. In a terminal, with sound.
"$here/with-desktop" "$out/desktop" -- "$here/player_session.sh" "$player" "$demo" "$out" "$tmux_keys" ||
  fail "the terminal session failed (see $out)"
echo "ok: terminal session"

# 4. The no-drop trials: each capture against the render of the file as the
# player plays it (a log that loops, loops; the Ogg file plays once).
reference QTX.VGZ "$demo/QTX.VGZ" --loop -d 30
reference QTXEDIT.OGG "$demo/QTXEDIT.OGG" -d 30
n=0; failed=0; onsets=(); stops=()
while read -r start stop end file onset_limit; do
  n=$((n + 1))
  echo "trial $n ($file):"
  run_trial "$n" "$out/capture.raw" "$out/$file.wav" "$start" "$stop" "$end" "$onset_limit" ||
    failed=$((failed + 1))
  if [ -n "$trial_onset" ]; then
    onsets+=("$trial_onset") stops+=("$trial_stop")
    # Space acts at once whatever plays: its limit holds for every trial.
    awk -v t="$trial_stop" -v m="$max_latency_ms" 'BEGIN { exit !(t <= m) }' ||
      { echo "  FAIL: silent $trial_stop ms after space (limit $max_latency_ms ms)"; failed=$((failed + 1)); }
  fi
done <"$out/trials.txt"
[ "$n" -eq 3 ] || fail "$n trials recorded (want 3)"
echo "latency over $n trials: key to sound ${onsets[*]} ms (the second loads the Ogg file), space to silence ${stops[*]} ms (limit $max_latency_ms ms)"
[ "$failed" -eq 0 ] || fail "$failed of $n trials did not play the render once, in order, in time"
echo "ok: $n trials played sample for sample as rendered"
