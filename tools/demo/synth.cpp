/*
 * Makes the raw material of a sampled piece and turns the finished mix into PCM. The saw and the
 * filter carry state from one sample to the next, so each sound needs its own objects, called once
 * per frame in order. Envelope and pan are plain functions of their inputs.
 */
#include "tools/demo/synth.h"

#include <algorithm>

namespace demo::synth {

double NoteHz(double midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69.0) / 12.0); }

Canvas::Canvas(size_t length, size_t loopStart)
    : length_(length), loopStart_(loopStart), left_(length, 0.0), right_(length, 0.0) {}

std::vector<int16_t> Canvas::ToPcm(double fullScale) const {
    auto convert = [&](double v) {
        // Rounding comes before the clamp, so a mix that is too loud flattens at the 16-bit limits
        // instead of wrapping to the opposite sign.
        return static_cast<int16_t>(std::clamp(std::lround(v * fullScale), -32768L, 32767L));
    };
    std::vector<int16_t> pcm(length_ * 2);
    for (size_t i = 0; i < length_; ++i) {
        pcm[2 * i] = convert(left_[i]);
        pcm[2 * i + 1] = convert(right_[i]);
    }
    return pcm;
}

double Saw::Next(double hz) {
    const double step = hz / kRate;
    double value = 2.0 * phase_ - 1.0;
    // Smooth the jump from +1 to -1 over the samples on either side of it.
    if (phase_ < step) {
        // Both corrections bring the value to 0 at the jump: at phase 0 the raw -1 gets +1 added,
        // and just before phase 1 the raw +1 loses 1.
        const double x = phase_ / step;
        value -= x + x - x * x - 1.0;
    } else if (phase_ > 1.0 - step) {
        const double x = (phase_ - 1.0) / step;
        value -= x * x + x + x + 1.0;
    }
    phase_ += step;
    if (phase_ >= 1.0) phase_ -= 1.0;
    return value;
}

double LowPass::Next(double in, double cutoffHz, double q) {
    // The cap of 21600 Hz keeps the tangent's argument below pi/2, where it would blow up.
    // Coefficients are worked out per sample, so callers can sweep the cutoff.
    const double g = std::tan(kPi * std::min(cutoffHz, 0.45 * kRate) / kRate);
    const double k = 1.0 / q;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = in - s2_;
    const double v1 = a1 * s1_ + a2 * v3;
    const double v2 = s2_ + a2 * s1_ + a3 * v3;
    s1_ = 2.0 * v1 - s1_;
    s2_ = 2.0 * v2 - s2_;
    return v2;
}

double Envelope::At(double t) const {
    auto held = [&](double time) {
        if (time < attack) return time / attack;
        return sustain + (1.0 - sustain) * std::exp(-(time - attack) / decay);
    };
    if (t < 0.0) return 0.0;
    if (t < hold) return held(t);
    if (t >= hold + release) return 0.0;
    const double x = 1.0 - (t - hold) / release;
    // The fade starts from the level reached at `hold`, even in mid-attack, so there is no step;
    // halfway through, a quarter of it is left.
    return held(hold) * x * x;
}

void Pan(double pan, double& left, double& right) {
    // Maps -1..1 to 0..pi/2, so the squares of the two gains sum to 1; the centre gives about
    // 0.707 each.
    const double angle = (std::clamp(pan, -1.0, 1.0) + 1.0) * kPi / 4.0;
    left = std::cos(angle);
    right = std::sin(angle);
}

}  // namespace demo::synth
