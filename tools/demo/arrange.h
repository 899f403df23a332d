// Putting score lines (score.h) onto the chips of a chip log: the time of a
// step, FM lines on one channel, PSG lines with a volume envelope drawn one
// sixtieth of a second at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/demo/chip_log.h"
#include "tools/demo/fm.h"

namespace demo {

// Where steps fall in log samples.
struct Timing {
    uint32_t origin = 0;  // log sample of step 0
    double step = 0;      // log samples per step
    uint32_t At(double steps) const;
};

// How an FM line is played.
struct FmStyle {
    // Key off this many log samples before the note's end (a short
    // breath between notes; 0 for legato).
    uint32_t gap = 441;
    // Added to every note (semitones).
    int transpose = 0;
};

// Plays each note of `line` on `channel`, `startStep` steps after the
// timing's origin.
void PlayFmLine(FmChannel& channel, const Timing& timing, double startStep, const std::string& line,
                const FmStyle& style = {});

// A PSG volume envelope: the attenuation (0-15) `frames` sixtieths of a
// second after the note started, while the note is held.
using PsgEnvelope = std::function<int(int frames)>;

struct PsgStyle {
    PsgEnvelope envelope;
    // Sixtieths of a second the note takes to fall silent after its end,
    // 2 dB per frame and step.
    int releaseFrames = 0;
    int transpose = 0;
};

// Plays each note of `line` on tone generator `generator` (0-2), with the
// envelope written every sixtieth of a second.
// The last note's release stops at `until`.
void PlayPsgLine(PsgWriter& psg, int generator, const Timing& timing, double startStep,
                 const std::string& line, const PsgStyle& style, uint32_t until = UINT32_MAX);

// A noise burst: white noise at `rate` whose attenuation starts at `loudest`
// and falls by one step (2 dB) every `framesPerStep` sixtieths of a second.
void PlayNoiseHit(PsgWriter& psg, uint32_t time, int rate, int loudest, int framesPerStep, uint32_t until);

}  // namespace demo
