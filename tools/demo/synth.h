// A small synthesizer for the sampled demonstration pieces: oscillators,
// envelopes and a filter at 48000 Hz in double precision, and a stereo
// canvas whose loop region wraps around, so that a piece written onto it
// loops without a seam.
//
// Every sound is rendered from its own start: its output depends only on
// the time since it started (phases, envelopes, filter states and noise
// seeds all begin there), so the same note placed a loop length later gives
// exactly the same samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace demo::synth {

constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

double NoteHz(double midiNote);

// A stereo buffer of `length` frames. Frames from `loopStart` on form the
// loop: a sound placed in the loop that runs past the end continues at
// `loopStart`, as it will be heard when the player jumps back. Sounds of the
// intro stop at `loopStart`; the loop's own wrapped-around tails take their
// place, so the intro must end with the same music as the loop. A canvas
// whose loop starts at its end has no loop: sounds stop at the end.
class Canvas {
public:
    Canvas(size_t length, size_t loopStart);

    // Adds a sound that starts at frame `start` (fractions allowed) and
    // lasts `seconds`. `voice(t, left, right)` is called once per frame in
    // order, t being the time since the start in seconds; it sets the
    // frame's two samples.
    template <class Voice>
    void Add(double start, double seconds, bool inLoop, Voice&& voice) {
        const size_t first = static_cast<size_t>(std::ceil(start));
        const size_t count = static_cast<size_t>(std::ceil(seconds * kRate));
        for (size_t k = 0; k < count; ++k) {
            const size_t frame = first + k;
            double left = 0.0, right = 0.0;
            voice((static_cast<double>(frame) - start) / kRate, left, right);
            size_t at = frame;
            if (inLoop && loopStart_ < length_) {
                at = loopStart_ + (frame - loopStart_) % (length_ - loopStart_);
            } else if (frame >= loopStart_) {
                break;
            }
            left_[at] += left;
            right_[at] += right;
        }
    }

    // The whole canvas as 16-bit samples: each value times `fullScale`,
    // rounded, and held within 16 bits.
    std::vector<int16_t> ToPcm(double fullScale) const;

private:
    size_t length_;
    size_t loopStart_;
    std::vector<double> left_;
    std::vector<double> right_;
};

// Deterministic white noise in -1..1 (xorshift).
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed ? seed : 1) {}
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state_;
};

// A sawtooth without the worst of its aliasing (the step is smoothed over
// one sample on either side: polyBLEP).
class Saw {
public:
    // One sample at `hz`, then the phase moves on.
    double Next(double hz);

private:
    double phase_ = 0.0;
};

// A resonant low-pass filter (state-variable, trapezoidal integration).
class LowPass {
public:
    double Next(double in, double cutoffHz, double q);

private:
    double s1_ = 0.0, s2_ = 0.0;
};

// A level that rises over `attack` seconds, falls exponentially toward
// `sustain` with time constant `decay`, and after `hold` seconds fades to
// exactly 0 over `release` seconds.
struct Envelope {
    double attack = 0.005;
    double decay = 0.2;
    double sustain = 1.0;
    double hold = 1.0;
    double release = 0.1;

    double At(double t) const;
    // The sound lasts this long.
    double Length() const { return hold + release; }
};

// Constant-power pan: -1 left, 0 centre, 1 right.
void Pan(double pan, double& left, double& right);

}  // namespace demo::synth
