#!/usr/bin/env bash
# Installs the Debian 12 packages Tessary needs, and nothing else. Quick when
# they are already there: apt is only called for what is missing.
#
#   scripts/install-deps.sh          build and run (library, harness, tools)
#   scripts/install-deps.sh --test   also what the tests, sanitizers, fuzzers
#                                    and the harness's end-to-end test need
set -euo pipefail

packages=(
  cmake g++ make pkg-config ccache     # the build (ccache: quick rebuilds)
  zlib1g-dev                           # VGZ (gzip-compressed VGM)
  libvorbis-dev                        # Ogg Vorbis decoding (libvorbisfile) and encoding (libvorbisenc)
  libsoxr-dev                          # resampling sampled sounds at rates the load-time table does not list
  libsndfile1-dev                      # the sound converter reads WAV, AIFF, FLAC, Opus, MP3 ... with it
  liballegro4-dev                      # the harness's window, keys, timer, audio
  libsdl2-dev                          # tessary-play: audio output
  libgtest-dev libbenchmark-dev        # tests and benchmarks
  sox                                  # levels of rendered audio in the demo script
)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    clang-14 libclang-rt-14-dev        # libFuzzer
    xvfb xdotool x11-utils x11-apps imagemagick          # a real window, keys, screenshots
    tmux                                                 # tessary-play's terminal, driven by its test
    libxtst-dev                                          # the end-to-end test's key presser
    pulseaudio pulseaudio-utils libasound2-plugins       # captured audio
  )
fi

missing=()
for p in "${packages[@]}"; do
  if [[ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != "installed" ]]; then
    missing+=("$p")
  fi
done
if (( ${#missing[@]} == 0 )); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=()
if (( EUID != 0 )); then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
