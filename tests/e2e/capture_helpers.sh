# Reading the audio the desktop kit captures while a session runs, for the
# session scripts (sourced; $audio is the raw capture: signed 16-bit
# little-endian stereo at 48000 Hz).

# Bytes captured so far, on a whole stereo frame.
captured() { local s; s=$(stat -c %s "$audio" 2>/dev/null || echo 0); echo $((s / 4 * 4)); }
frames() { echo $(($(captured) / 4)); }
# RMS amplitude (0..1) of the audio captured between two byte offsets.
rms() {
  tail -c +$(($1 + 1)) "$audio" | head -c $(($2 - $1)) |
    sox -t raw -r 48000 -e signed -b 16 -c 2 - -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'
}
# Whether a level is above (loud) or below (quiet) a threshold.
above() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v > t) }'; }
