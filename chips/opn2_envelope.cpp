// The envelope generator of the hardware FM model: the rate table, key
// edges, the tick and SSG-EG.
#include "chips/opn2_envelope.h"

#include <array>

namespace opn2 {

// Rates 0-47 step every 2^(11 - r/4) ticks; 48 and up on every tick.
const uint8_t kEnvelopeShift[64] = {
    11, 11, 11, 11, 10, 10, 10, 10, 9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6,
    5,  5,  5,  5,  4,  4,  4,  4,  3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0,
    0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0,
};

namespace {

using StepRow = std::array<uint8_t, 8>;

// From rate 8 to 47 the pattern depends only on r mod 4; from 48 on the
// step sizes grow, doubling every four rates.
constexpr std::array<StepRow, 64> MakeEnvelopeSteps() {
    constexpr StepRow kLow[8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0, 1},
                                 {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 1},
                                 {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 0, 1, 1, 1}};
    constexpr StepRow kMiddle[4] = {
        {0, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1, 1, 0, 1}, {0, 1, 1, 1, 0, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    // Rates 48-59: one, then two of every four steps take the next size up.
    constexpr StepRow kHigh[4] = {
        {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2}, {1, 2, 1, 2, 1, 2, 1, 2}, {1, 2, 2, 2, 1, 2, 2, 2}};
    std::array<StepRow, 64> steps{};
    for (int r = 0; r < 64; ++r) {
        if (r < 8) {
            steps[r] = kLow[r];
        } else if (r < 48) {
            steps[r] = kMiddle[r % 4];
        } else if (r < 60) {
            const int scale = 1 << ((r - 48) / 4);
            for (int i = 0; i < 8; ++i) steps[r][i] = static_cast<uint8_t>(kHigh[r % 4][i] * scale);
        } else {
            steps[r] = {8, 8, 8, 8, 8, 8, 8, 8};
        }
    }
    return steps;
}

}  // namespace

const std::array<std::array<uint8_t, 8>, 64> kEnvelopeSteps = MakeEnvelopeSteps();

int EffectiveRate(const OPN2_Operator& op) {
    int base = 0;
    switch (op.state) {
        case OPN2_ATTACK: base = op.attackRate ? 2 * op.attackRate : 0; break;
        case OPN2_DECAY: base = op.decayRate ? 2 * op.decayRate : 0; break;
        case OPN2_SUSTAIN: base = op.sustainRate ? 2 * op.sustainRate : 0; break;
        default: base = 4 * op.releaseRate + 2; break;
    }
    if (base == 0) return 0;
    const int rate = base + op.keyScaleRate;
    return rate < 63 ? rate : 63;
}

namespace {

constexpr int kInstantAttackRate = 62;

void EnterState(OPN2_Operator& op, uint8_t state) {
    op.state = state;
    RefreshRate(op);
}

// An attack begins: from the level the operator has, or from full level at
// once when the rate is 62 or 63.
void StartAttack(OPN2_Operator& op) {
    EnterState(op, OPN2_ATTACK);
    if (op.rate >= kInstantAttackRate) op.level = 0;
}

}  // namespace

void KeyOn(OPN2_Operator& op) {
    op.keyed = 1;
    op.inverted = (op.ssg & 4) ? 1 : 0;
    StartAttack(op);
}

void KeyOff(OPN2_Operator& op) {
    if (op.keyed && op.inverted && (op.ssg & 8)) op.level = (kSsgThreshold - op.level) & kLevelSilent;
    op.inverted = 0;
    op.keyed = 0;
    EnterState(op, OPN2_RELEASE);
}

void EnvelopeAdvance(OPN2_Operator& op, uint32_t counter, bool step) {
    if (step) {
        const int rate = op.rate;  // rate 0: a pattern of zeros
        const int k = kEnvelopeSteps[rate][(counter >> kEnvelopeShift[rate]) & 7];
        int level = op.level;
        if (op.state == OPN2_ATTACK) {
            // Exponential: level - ceil((level + 1) k / 16). Rates 62 and 63
            // take no attack steps (an attack already under way when the
            // rate rises to them stalls).
            if (rate < kInstantAttackRate && level > 0) level += (~level * k) >> 4;
        } else if (op.ssg & 8) {
            if (level < kSsgThreshold) level += 4 * k;
        } else {
            level += k;
            // Decision: the level stops at 0x3FF and the state stays (the
            // die also snaps to 0x3FF from 0x3F0 and enters the release,
            // which sounds the same).
            if (level > kLevelSilent) level = kLevelSilent;
        }
        op.level = static_cast<uint16_t>(level);
    }
    if (op.state == OPN2_ATTACK && op.level == 0) EnterState(op, OPN2_DECAY);
    // Decision: decay turns to sustain once the level is at or past the
    // sustain level (the die tests a 16-unit window there instead, which
    // differs only when SL is lowered below the level mid-decay).
    if (op.state == OPN2_DECAY && op.level >= SustainLevelUnits(op.sustainLevel)) EnterState(op, OPN2_SUSTAIN);
}

namespace {

// The inversion a hold mode ends in: the invert bit, flipped once by
// alternate.
uint8_t HoldInversion(uint8_t ssg) { return static_cast<uint8_t>(((ssg >> 2) ^ (ssg >> 1)) & 1); }

}  // namespace

bool SsgChangesSomething(const OPN2_Operator& op) {
    if (!op.keyed) return op.level != kLevelSilent;
    if (!(op.ssg & 1)) return true;
    const uint8_t inverted = HoldInversion(op.ssg);
    return op.inverted != inverted || op.level != (inverted ? kSsgThreshold : kLevelSilent);
}

bool SsgEvent(OPN2_Operator& op) {
    if (!op.keyed) {
        // A release with SSG-EG ends at 0x200 in silence.
        op.level = kLevelSilent;
        return false;
    }
    const bool hold = op.ssg & 1;
    const bool alternate = op.ssg & 2;
    if (!hold) {
        // Repeat: a new attack from the level reached, keeping the key;
        // alternate flips the inversion, otherwise the phase starts again.
        StartAttack(op);
        if (alternate) op.inverted ^= 1;
        return !alternate;
    }
    // Hold: the inversion takes its end state (the invert bit, flipped once
    // by alternate) and stays. Inverted, the operator holds full level --
    // decision: exactly 0x200 (the die keeps whatever level the last step
    // reached, which at fast rates overshoots and inverts to near silence);
    // not inverted, it is silent.
    op.inverted = HoldInversion(op.ssg);
    op.level = op.inverted ? kSsgThreshold : kLevelSilent;
    return false;
}

}  // namespace opn2
