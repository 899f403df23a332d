#!/usr/bin/env bash
# Runs inside with-desktop: drives tessary-play's terminal interface in tmux
# (keys sent to its pane, its screen read back) while it plays through SDL's
# ALSA output into the kit's capture. The capture positions of the no-drop
# trials go to OUT/trials.txt; player_e2e.sh compares them with the renders.
set -u
player=$1; demo=$2; out=$3; tmux_keys=$4
# Knobs for measuring by hand; the test runs with the defaults.
play_seconds=${TRIAL_SECONDS:-3}; load_jobs=${LOAD_JOBS:-$(nproc)}
audio=$TESSARY_DESKTOP_OUT/audio.raw
sock=$out/tmux.sock
load=(); server=; keys_pid=
stop_load() {
  if [ "${#load[@]}" -gt 0 ]; then kill "${load[@]}" 2>/dev/null; wait "${load[@]}" 2>/dev/null; fi
  load=()
}
# Everything started here is stopped by its process id: the key typist ends
# when its input closes, the tmux server is ended.
cleanup() {
  stop_load
  exec 7>&- 8<&-
  [ -n "$keys_pid" ] && wait "$keys_pid" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
}
trap cleanup EXIT
screen() { tmux -S "$sock" capture-pane -p -t play 2>/dev/null; }
fail() { echo "FAIL: $*" >&2; echo "screen:" >&2; screen >&2; exit 1; }
# Waits up to 5 s for TEXT on the screen.
await() { for _ in $(seq 50); do screen | grep -qF -- "$1" && return 0; sleep 0.1; done; return 1; }
. "$(dirname "$0")/capture_helpers.sh"
# RMS of what plays over the next SECONDS.
level() { local from; from=$(captured); sleep "$1"; rms "$from" "$(captured)"; }
# Waits until the capture holds FRAMES more than frame FROM (at most 10 s):
# on a busy machine the audio may come slower than the clock.
await_capture() {
  for _ in $(seq 100); do [ "$(frames)" -ge $(($1 + $2)) ] && return 0; sleep 0.1; done
  return 1
}
# Types keys (tmux key names) and sets `before` to the capture position then.
press() {
  echo "$1" >&7
  read -r before _ <&8 || fail "tmux_keys could not send $1"
}
# Starts a command line in the pane's shell.
run() { tmux -S "$sock" send-keys -t play "$*" Enter; }

printf 'not a chip log\n' >"$out/broken.vgm"
tmux -S "$sock" new-session -d -s play -x 100 -y 24 "bash --norc --noprofile" </dev/null >/dev/null 2>&1 ||
  fail "tmux did not start"
server=$(tmux -S "$sock" display-message -p '#{pid}')
mkfifo "$out/keys.in" "$out/keys.out"
"$tmux_keys" "$audio" "$sock" play <"$out/keys.in" >"$out/keys.out" &
keys_pid=$!
exec 7>"$out/keys.in" 8<"$out/keys.out"

# 1. The screen: the first file's tags and times.
run "SDL_AUDIODRIVER=alsa $player $demo/KRELMONT.VGM $out/broken.vgm $demo/QTX.VGZ $demo/QTXEDIT.OGG" \
    "2>$out/play.err; echo EXIT=\$?; stty -a >$out/stty.txt"
await "Krelmont (a phrase for the F-keys)" || fail "the first file's title is not shown"
for text in "file 1 of 4" "game    Tessary demo" "author  Tessary" "/ 0:08" "muted: none"; do
  screen | grep -qF -- "$text" || fail "'$text' is not on the screen"
done
screen >"$out/screen-first.txt"
level=$(level 0.5)
echo "first file: RMS $level"
above "$level" 0.01 || fail "the first file is not heard (RMS $level)"

# 2. Pause: the screen says so and the sound stops.
press Space
await "[paused]" || fail "space did not pause"
sleep 0.3
level=$(level 0.4)
echo "paused: RMS $level"
above "$level" 0.0001 && fail "still sounding while paused (RMS $level)"

# 3. No-drop trials on a busy machine: n or p starts a file from its start,
# space pauses it a few seconds later; the capture positions at both keys go
# to trials.txt with the file's name and the limit on the time from the key
# to the sound (none for the Ogg file, which is decoded whole when it is
# loaded). A busy loop per core (bounded in time, ended by its process id)
# competes with the player throughout.
for _ in $(seq "$load_jobs"); do timeout 60 sh -c 'while :; do :; done' & load+=($!); done
: >"$out/trials.txt"
trial() {  # KEY FILE TEXT-ON-SCREEN ONSET-LIMIT-MS
  press "$1"; local start=$before
  await "$3" || fail "$1 did not bring $3"
  sleep "$play_seconds"
  press Space; local stop=$before
  await_capture "$stop" 28800 || fail "the capture stopped growing"
  echo "$start $stop $(frames) $2 $4" >>"$out/trials.txt"
}
trial n QTX.VGZ "file 3 of 4: $demo/QTX.VGZ" 100
screen | grep -qF "skipped $out/broken.vgm: " || fail "the file that cannot be played is not named on the screen"
screen >"$out/screen-skipped.txt"
trial n QTXEDIT.OGG "file 4 of 4: $demo/QTXEDIT.OGG" 0
trial p QTX.VGZ "file 3 of 4: $demo/QTX.VGZ" 100
stop_load
echo "no-drop trials: 3 x ${play_seconds} s beside $load_jobs busy loop(s)"

# 4. Mutes: every voice muted is silence, unmuted the music again.
press Space
await "loop 1 of 2" || fail "no loop number for a log that loops"
press "1 2 3 4 5 6 7 8 9 0"
await "muted: FM1 FM2 FM3 FM4 FM5 FM6 DAC PSG1 PSG2 PSG3 noise" || fail "the mute keys are not shown"
sleep 0.3
level=$(level 0.4)
echo "all voices muted: RMS $level"
above "$level" 0.0001 && fail "sounding with every voice muted (RMS $level)"
press "1 2 3 4 5 6 7 8 9 0"
await "muted: none" || fail "the mute keys did not unmute"
sleep 0.3
level=$(level 0.4)
echo "unmuted: RMS $level"
above "$level" 0.01 || fail "silent after unmuting (RMS $level)"

# 5. Gain, then q: the program ends with the terminal as it was (a file
# could not be played: status 2).
press "- - -"
await "gain    -3.0 dB" || fail "- did not lower the gain"
press q
await "EXIT=2" || fail "q did not end the player with status 2"
grep -q "cannot play $out/broken.vgm: " "$out/play.err" || fail "stderr does not name the file: $(cat "$out/play.err")"
grep -qE '(^| )icanon( |$)' "$out/stty.txt" && grep -qE '(^| )echo( |$)' "$out/stty.txt" ||
  fail "the terminal was not restored after q: $(cat "$out/stty.txt")"
echo "q: status 2 (a file could not be played), terminal restored"
# The kit's device starts its capture afresh whenever it is opened: what the
# trials compare is kept before the player runs again.
cp "$audio" "$out/capture.raw"

# 6. Ctrl-C ends it through the signal, the terminal restored. (The shell
# then drops the rest of its command line, as after any program that Ctrl-C
# ended: the status and the settings are asked for on a line of their own.)
tmux -S "$sock" send-keys -t play clear Enter
run "SDL_AUDIODRIVER=alsa $player --loops 1 $demo/QTX.VGZ"
await "QTX (stage theme)" || fail "the player did not start again"
press C-c
sleep 0.5
run "echo EXIT=\$?; stty -a >$out/stty-interrupted.txt"
await "EXIT=130" || fail "Ctrl-C did not end the player through SIGINT"
for _ in $(seq 20); do [ -s "$out/stty-interrupted.txt" ] && break; sleep 0.1; done
grep -qE '(^| )icanon( |$)' "$out/stty-interrupted.txt" && grep -qE '(^| )echo( |$)' "$out/stty-interrupted.txt" ||
  fail "the terminal was not restored after Ctrl-C"
echo "Ctrl-C: status 130, terminal restored"
exit 0
