// The demonstration pieces. Each function composes one file and returns its
// bytes; the same call always returns the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/demo/chip_log.h"

namespace demo {

// "VAV.VGM": a fanfare of about four seconds that plays once.
Bytes ComposeVav();
// "QTX.VGZ" before compression: a looping stage theme with an intro, FM,
// PSG, LFO vibrato and tremolo, and DAC drums.
Bytes ComposeQtx();
// "KRELMONT.VGM": a phrase whose FM F-numbers all sit where the harness's
// F-key offsets are equal-tempered semitones.
Bytes ComposeKrelmont();
// "extras/SAMPLE.GYM": a short tune as a GYM dump.
Bytes ComposeSampleGym();

// Stereo 16-bit audio, interleaved, left first.
struct StereoAudio {
    int rate = 48000;
    std::vector<int16_t> samples;
    size_t Frames() const { return samples.size() / 2; }
};

// "QTXEDIT.OGG" before encoding: 48000 Hz, looping seamlessly from frame
// kQtxEditLoopFrame to its end. With `unrolledPasses` above 0, the same
// music without the loop: the intro, then the loop's bars that many times
// over, every sound played out in full.
StereoAudio ComposeQtxEdit(int unrolledPasses = 0);
constexpr size_t kQtxEditLoopFrame = 243450;

// "extras/SAMPLE.WAV": a sound effect at 44100 Hz.
StereoAudio ComposeSampleWavAudio();

// A canonical 44-byte-header RIFF WAVE file of 16-bit audio.
Bytes WavFile(const StereoAudio& audio);

}  // namespace demo
