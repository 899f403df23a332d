// The hardware FM model's envelope generator against the chip's figures:
// timings per rate, levels, key edges and the SSG-EG shapes.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chips/opn2.h"
#include "chips/opn2_envelope.h"

namespace {

using namespace opn2;

constexpr double kNativeRate = 7670453.0 / 144.0;  // NTSC, 53 267 Hz

// An operator whose effective rate in every state is `rate`: 2 x setting
// plus the rate scaling (odd rates need a scaling of 1).
OPN2_Operator WithRate(int rate) {
    OPN2_Operator op{};
    op.attackRate = op.decayRate = op.sustainRate = static_cast<uint8_t>(rate / 2);
    op.keyScaleRate = static_cast<uint8_t>(rate % 2);
    op.sustainLevel = 15;
    op.level = kLevelSilent;
    op.state = OPN2_RELEASE;
    RefreshRate(op);
    return op;
}

// Native samples until `done` holds, with the tick counter starting at
// `counter` (a tick every third sample, as the chip runs).
template <class Done>
long SamplesUntil(OPN2_Operator op, uint32_t counter, Done done) {
    long samples = 0;
    while (!done(op) && samples < 100000000) {
        ++samples;
        if (samples % kEnvelopeTickSamples == 0) EnvelopeTick(op, ++counter);
    }
    return samples;
}

// The mean over starts spread across the rate's whole step pattern (slow
// rates differ by up to one step interval with the counter's phase).
template <class Prepare, class Done>
double MeanMilliseconds(int rate, Prepare prepare, Done done) {
    const uint32_t cycle = 8u << kEnvelopeShift[rate];
    constexpr int kStarts = 16;
    double total = 0.0;
    for (int k = 0; k < kStarts; ++k) {
        OPN2_Operator op = WithRate(rate);
        prepare(op);
        total += static_cast<double>(SamplesUntil(op, cycle * k / kStarts, done));
    }
    return total / kStarts / kNativeRate * 1000.0;
}

struct Timing {
    int rate;
    double milliseconds;  // the chip's figure at NTSC
};

class Opn2EnvelopeDecay : public ::testing::TestWithParam<Timing> {};

// 0 to 0x3FF (96 dB) in decay and sustain at the same rate, from the start
// of the decay.
TEST_P(Opn2EnvelopeDecay, TakesTheChipsTime) {
    const Timing t = GetParam();
    const double ms = MeanMilliseconds(
        t.rate,
        [](OPN2_Operator& op) {
            op.keyed = 1;
            op.level = 0;
            op.state = OPN2_DECAY;
            RefreshRate(op);
        },
        [](const OPN2_Operator& op) { return op.level >= kLevelSilent; });
    EXPECT_NEAR(ms, t.milliseconds, t.milliseconds * 0.01) << "rate " << t.rate;
}

INSTANTIATE_TEST_SUITE_P(Rates, Opn2EnvelopeDecay,
                         ::testing::Values(Timing{18, 9830}, Timing{19, 8430}, Timing{20, 7370}, Timing{27, 2110},
                                           Timing{32, 922}, Timing{37, 369}, Timing{44, 115}, Timing{50, 38.4},
                                           Timing{53, 23.1}, Timing{56, 14.4}, Timing{58, 9.63}, Timing{61, 7.21}));

class Opn2EnvelopeAttack : public ::testing::TestWithParam<Timing> {};

// From the key-on at 0x3FF to -3 dB (level 32 or less).
TEST_P(Opn2EnvelopeAttack, TakesTheChipsTime) {
    const Timing t = GetParam();
    const double ms = MeanMilliseconds(
        t.rate, [](OPN2_Operator& op) { KeyOn(op); }, [](const OPN2_Operator& op) { return op.level <= 32; });
    EXPECT_NEAR(ms, t.milliseconds, t.milliseconds * 0.01) << "rate " << t.rate;
}

INSTANTIATE_TEST_SUITE_P(Rates, Opn2EnvelopeAttack,
                         ::testing::Values(Timing{8, 2870}, Timing{13, 1150}, Timing{18, 479}, Timing{24, 179},
                                           Timing{29, 71.8}, Timing{32, 44.8}, Timing{38, 15.0}, Timing{43, 6.43}));

TEST(Opn2Envelope, RatesOfEachState) {
    OPN2_Operator op{};
    op.attackRate = 10;
    op.decayRate = 0;
    op.sustainRate = 31;
    op.releaseRate = 15;
    op.keyScaleRate = 3;
    const struct {
        uint8_t state;
        int rate;
    } cases[] = {{OPN2_ATTACK, 23}, {OPN2_DECAY, 0}, {OPN2_SUSTAIN, 63}, {OPN2_RELEASE, 63}};
    for (const auto& c : cases) {
        op.state = c.state;
        EXPECT_EQ(EffectiveRate(op), c.rate) << int(c.state);  // a setting of 0 ignores the scaling
    }
    op.releaseRate = 0;
    op.keyScaleRate = 0;
    op.state = OPN2_RELEASE;
    EXPECT_EQ(EffectiveRate(op), 2) << "release is never 0";
    EXPECT_EQ(KeyScaleRate(31, 0), 3) << "KS 0 still scales";
    EXPECT_EQ(KeyScaleRate(31, 3), 31);
}

TEST(Opn2Envelope, SustainLevels) {
    EXPECT_EQ(SustainLevelUnits(0), 0);
    EXPECT_EQ(SustainLevelUnits(14), 14 * 32);  // 42 dB
    EXPECT_EQ(SustainLevelUnits(15), 0x3E0);    // 93 dB, not 45
    OPN2_Operator op = WithRate(60);
    op.attackRate = 31;
    op.sustainLevel = 15;
    op.sustainRate = 0;
    RefreshRate(op);
    KeyOn(op);
    const long samples = SamplesUntil(op, 0, [](const OPN2_Operator& o) { return o.state == OPN2_SUSTAIN; });
    EXPECT_LT(samples, 1000);
}

TEST(Opn2Envelope, InstantAttackOnlyAt62And63) {
    for (int rate : {61, 62, 63}) {
        OPN2_Operator op = WithRate(rate);
        KeyOn(op);
        EXPECT_EQ(op.level == 0, rate >= 62) << rate;
        EXPECT_EQ(op.state, OPN2_ATTACK);
    }
}

TEST(Opn2Envelope, KeyOnKeepsTheLevelAndKeyOffReleases) {
    OPN2_Operator op = WithRate(20);
    op.level = 500;
    KeyOn(op);
    EXPECT_EQ(op.level, 500) << "a retrigger attacks from where the release was";
    EXPECT_EQ(op.keyed, 1);
    KeyOff(op);
    EXPECT_EQ(op.state, OPN2_RELEASE);
    EXPECT_EQ(op.level, 500);
    EXPECT_EQ(op.keyed, 0);
}

TEST(Opn2Envelope, AttackRateZeroNeverMoves) {
    OPN2_Operator op = WithRate(0);
    op.keyScaleRate = 3;
    KeyOn(op);
    const long samples = SamplesUntil(op, 0, [](const OPN2_Operator& o) { return o.level != kLevelSilent; });
    EXPECT_EQ(samples, 100000000);
}

// ---------------------------------------------------------------------------
// SSG-EG, sample by sample as the chip runs it: the heard attenuation of a
// key held with AR 31 and a fast decay.
// ---------------------------------------------------------------------------

std::vector<int> SsgShape(int mode, int samples) {
    OPN2_Operator op = WithRate(0);
    op.attackRate = 31;
    op.decayRate = op.sustainRate = 28;  // rate 56: 0x200 in a few ms at 4 x steps
    op.releaseRate = 15;
    op.sustainLevel = 15;
    op.ssg = static_cast<uint8_t>(mode);
    RefreshRate(op);
    KeyOn(op);
    std::vector<int> heard;
    uint32_t counter = 0;
    for (int s = 1; s <= samples; ++s) {
        if (s % kEnvelopeTickSamples == 0) EnvelopeTick(op, ++counter);
        if (SsgActs(op)) SsgEvent(op);
        heard.push_back(Attenuation(op, 0));
    }
    return heard;
}

// How often the heard level turns from falling to rising and back, and
// where it ends.
struct Shape {
    int jumpsToLoud = 0;    // steps of 0x100 or more toward full level
    int jumpsToQuiet = 0;   // and toward silence
    int rising = 0;         // samples getting louder by a small step
    int falling = 0;        // getting quieter by a small step
    int end = 0;
};

Shape Describe(const std::vector<int>& heard) {
    Shape shape;
    for (size_t i = 1; i < heard.size(); ++i) {
        const int d = heard[i] - heard[i - 1];
        if (d <= -0x100) ++shape.jumpsToLoud;
        else if (d >= 0x100) ++shape.jumpsToQuiet;
        else if (d < 0) ++shape.rising;
        else if (d > 0) ++shape.falling;
    }
    shape.end = heard.back();
    return shape;
}

struct SsgCase {
    int mode;
    bool repeats;    // more than one lap in the window
    bool falls;      // laps that get quieter
    bool rises;      // laps that get louder
    int end;         // -1: still moving
};

class Opn2Ssg : public ::testing::TestWithParam<SsgCase> {};

TEST_P(Opn2Ssg, Shape) {
    const SsgCase c = GetParam();
    const Shape shape = Describe(SsgShape(c.mode, 4000));
    EXPECT_EQ(shape.falling > 0, c.falls) << std::hex << c.mode;
    EXPECT_EQ(shape.rising > 0, c.rises) << std::hex << c.mode;
    EXPECT_EQ(shape.jumpsToLoud + shape.jumpsToQuiet + shape.rising / 200 + shape.falling / 200 > 2, c.repeats)
        << std::hex << c.mode;
    if (c.end >= 0) {
        EXPECT_EQ(shape.end, c.end) << std::hex << c.mode;
    }
}

// 0x08 sawtooth down, 0x09 one decay then silent, 0x0A triangle, 0x0B one
// decay then full level, 0x0C sawtooth up, 0x0D one rise then full level,
// 0x0E inverted triangle, 0x0F one rise then silent.
INSTANTIATE_TEST_SUITE_P(Modes, Opn2Ssg,
                         ::testing::Values(SsgCase{0x08, true, true, false, -1}, SsgCase{0x09, false, true, false, 0x3FF},
                                           SsgCase{0x0A, true, true, true, -1}, SsgCase{0x0B, false, true, false, 0},
                                           SsgCase{0x0C, true, false, true, -1}, SsgCase{0x0D, false, false, true, 0},
                                           SsgCase{0x0E, true, true, true, -1}, SsgCase{0x0F, false, false, true, 0x3FF}));

// Inversion shows only while keyed: an operator never keyed, or released to
// the end, is silent whatever its mode.
TEST(Opn2Ssg, SilentUnlessKeyed) {
    for (int mode = 0x08; mode <= 0x0F; ++mode) {
        OPN2_Operator op = WithRate(0);
        op.ssg = static_cast<uint8_t>(mode);
        op.inverted = 1;
        EXPECT_EQ(Attenuation(op, 0), kLevelSilent) << "never keyed " << mode;

        op.attackRate = 31;
        op.decayRate = op.sustainRate = 28;
        op.releaseRate = 15;
        RefreshRate(op);
        KeyOn(op);
        uint32_t counter = 0;
        int heardBefore = 0;
        for (int s = 1; s <= 1500; ++s) {
            if (s % kEnvelopeTickSamples == 0) EnvelopeTick(op, ++counter);
            if (SsgActs(op)) SsgEvent(op);
            heardBefore = Attenuation(op, 0);
        }
        KeyOff(op);
        EXPECT_EQ(Attenuation(op, 0), heardBefore) << "key-off keeps the heard level " << mode;
        for (int s = 1; s <= 3000; ++s) {
            if (s % kEnvelopeTickSamples == 0) EnvelopeTick(op, ++counter);
            if (SsgActs(op)) SsgEvent(op);
        }
        EXPECT_EQ(Attenuation(op, 0), kLevelSilent) << "released " << mode;
    }
}

TEST(Opn2Envelope, AttenuationAddsTremoloAndTotalLevel) {
    OPN2_Operator op{};
    op.level = 100;
    op.totalLevel = 10;
    EXPECT_EQ(Attenuation(op, 126), 180) << "AM off";
    op.amOn = 1;
    EXPECT_EQ(Attenuation(op, 126), 306);
    op.totalLevel = 127;
    EXPECT_EQ(Attenuation(op, 126), kLevelSilent);
}

}  // namespace
