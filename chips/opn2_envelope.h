// The envelope generator of the hardware FM model.
//
// The attenuation is 10 bits (0 loudest, 0x3FF silent; one unit is
// 20 log10(2) / 64 = 0.094 dB). The generator ticks once every three native
// samples and counts its ticks; an operator whose effective rate is r steps
// on the ticks where the counter is a multiple of 2^shift(r), by an amount
// taken from an 8-entry pattern of the rate. An attack step of size k takes
// the level down by ceil((level + 1) k / 16) -- an exponential approach to
// full level -- and the other states add k (4k with SSG-EG) until 0x3FF.
//
// SSG-EG (0x90): enable 8, invert 4, alternate 2, hold 1. With SSG-EG the
// decay, sustain and release steps are four times as large and stop at
// 0x200; whenever the level is at or above 0x200, every sample, the mode
// acts (SsgEvent). Inversion shows only while the operator is keyed.
#pragma once

#include <array>
#include <cstdint>

#include "chips/opn2.h"

namespace opn2 {

constexpr int kLevelSilent = 0x3FF;
constexpr int kSsgThreshold = 0x200;
constexpr int kEnvelopeTickSamples = 3;

// Per effective rate (0-63): the counter shift, and the step sizes for
// (counter >> shift) & 7.
extern const uint8_t kEnvelopeShift[64];
extern const std::array<std::array<uint8_t, 8>, 64> kEnvelopeSteps;

// The operator's effective rate in its current state: attack 2 AR, decay
// 2 D1R, sustain 2 D2R, release 4 RR + 2, each plus the rate scaling and
// capped at 63; an AR, D1R or D2R of 0 is rate 0 whatever the scaling.
int EffectiveRate(const OPN2_Operator& op);
inline void RefreshRate(OPN2_Operator& op) {
    op.rate = static_cast<uint8_t>(EffectiveRate(op));
    op.tickMask = static_cast<uint16_t>((1u << kEnvelopeShift[op.rate]) - 1);
}

// The rate scaling of a key code: kc >> (3 - KS), so KS 0 still adds 0-3.
inline int KeyScaleRate(int keyCode, int keyScale) { return keyCode >> (3 - keyScale); }

// A rising key edge: attack from the current level (a rate of 62 or 63 goes
// straight to full level), inversion from the invert bit. The phase
// generator resets the phase (the caller's part).
void KeyOn(OPN2_Operator& op);
// A falling edge: release; an inverted level becomes the real level first.
void KeyOff(OPN2_Operator& op);

// The level at which decay turns to sustain: 32 units (3 dB) per SL step,
// and SL 15 at 0x3E0 (93 dB), not 45 dB.
inline int SustainLevelUnits(int sl) { return sl == 15 ? 0x3E0 : sl << 5; }

// A state that ends at the next look: attack at full level, decay at the
// sustain level.
inline bool StateEnds(const OPN2_Operator& op) {
    return (op.state == OPN2_ATTACK && op.level == 0) ||
           (op.state == OPN2_DECAY && op.level >= SustainLevelUnits(op.sustainLevel));
}

// One tick's work once it is known to do something: the step (when `step`)
// and the changes of state.
void EnvelopeAdvance(OPN2_Operator& op, uint32_t counter, bool step);

// One envelope tick at tick count `counter`. Returns true when the level or
// the state may have changed (the caller then recomputes the attenuation).
// (Rate 0 "steps" by its pattern of zeros: nothing.)
inline bool EnvelopeTick(OPN2_Operator& op, uint32_t counter) {
    const bool step = (counter & op.tickMask) == 0;
    if (!step && (op.state > OPN2_DECAY || !StateEnds(op))) return false;
    EnvelopeAdvance(op, counter, step);
    return true;
}

// SSG-EG acts on an operator whose level has reached 0x200. Returns true
// when the phase must be reset (the repeat modes without alternate).
bool SsgEvent(OPN2_Operator& op);
// Whether SsgEvent would change anything: the level has reached 0x200 with
// SSG-EG on, and the operator is not already where the mode leaves it.
bool SsgChangesSomething(const OPN2_Operator& op);
inline bool SsgActs(const OPN2_Operator& op) {
    return (op.ssg & 8) && (op.level & kSsgThreshold) && SsgChangesSomething(op);
}

// The attenuation the operator sounds at: the envelope (inverted while keyed
// with SSG-EG inversion), plus the tremolo `am` and the total level (8 units
// per step), at most 0x3FF.
inline int Attenuation(const OPN2_Operator& op, int am) {
    int envelope = op.level;
    if (op.inverted && op.keyed && (op.ssg & 8)) envelope = (kSsgThreshold - envelope) & kLevelSilent;
    const int total = envelope + (op.amOn ? am : 0) + (op.totalLevel << 3);
    return total < kLevelSilent ? total : kLevelSilent;
}

}  // namespace opn2
