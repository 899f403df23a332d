// The hardware FM model's phase generator and LFO against the chip's figures:
// key codes, detune, increments, vibrato depth, LFO periods and tremolo.
#include <cmath>

#include <gtest/gtest.h>

#include "chips/opn2.h"
#include "chips/opn2_internal.h"
#include "chips/opn2_phase.h"

namespace {

using namespace opn2;

constexpr double kNativeRate = 7670453.0 / 144.0;

double Hertz(uint32_t increment) { return increment * kNativeRate / (1 << 20); }
double Cents(double ratio) { return 1200.0 * std::log2(ratio); }

TEST(Opn2Phase, KeyCodeFromTheTopFNumberBits) {
    const int expected[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};
    for (int top = 0; top < 16; ++top) {
        EXPECT_EQ(KeyCode(top << 7, 0), expected[top]) << top;
        EXPECT_EQ(KeyCode((top << 7) | 0x7F, 5), 20 + expected[top]) << top;
    }
}

TEST(Opn2Phase, DetuneTableSpotValues) {
    const struct {
        int keyCode;
        int dt1, dt2, dt3;
    } rows[] = {{0, 0, 1, 2}, {4, 1, 2, 2}, {10, 1, 3, 4}, {15, 2, 5, 7}, {20, 4, 8, 11}, {27, 7, 14, 20}, {31, 8, 16, 22}};
    for (const auto& r : rows) {
        EXPECT_EQ(kDetune[r.keyCode][0], 0);
        EXPECT_EQ(kDetune[r.keyCode][1], r.dt1) << r.keyCode;
        EXPECT_EQ(kDetune[r.keyCode][2], r.dt2) << r.keyCode;
        EXPECT_EQ(kDetune[r.keyCode][3], r.dt3) << r.keyCode;
    }
}

TEST(Opn2Phase, Increments) {
    // F-number 1083, block 4: 440.1 Hz.
    const int kc = KeyCode(1083, 4);
    EXPECT_NEAR(Hertz(PhaseIncrement(1083, 4, kc, 0, 1, 0)), 440.13, 0.01);
    EXPECT_EQ(PhaseIncrement(1083, 4, kc, 0, 0, 0) * 2, PhaseIncrement(1083, 4, kc, 0, 1, 0)) << "MUL 0 is x0.5";
    EXPECT_EQ(PhaseIncrement(1083, 4, kc, 0, 3, 0), 3 * PhaseIncrement(1083, 4, kc, 0, 1, 0));
    // Detune adds to the 17-bit base before the multiple; DT 4-7 subtract.
    const uint32_t plain = PhaseIncrement(1083, 4, kc, 0, 2, 0);
    EXPECT_EQ(PhaseIncrement(1083, 4, kc, 3, 2, 0), plain + 2 * kDetune[kc][3]);
    EXPECT_EQ(PhaseIncrement(1083, 4, kc, 7, 2, 0), plain - 2 * kDetune[kc][3]);
    // A negative detune at F-number 0 wraps round to a very high increment.
    EXPECT_EQ(PhaseIncrement(0, 0, 0, 7, 0, 0), (0x1FFFFu - 1u) >> 1);
    EXPECT_LE(PhaseIncrement(2047, 7, 31, 3, 15, 0), kPhaseMask);
}

// Peak vibrato at F-number 1024: 3.4, 6.7, 10.1, 13.5, 20.2, 40.1, 79.3
// cents for FMS 1-7; 3.0 cents at FMS 1 for F-number 2047. The LFO's 128
// positions give the same depth up and down.
TEST(Opn2Phase, VibratoDepth) {
    const double expected[8] = {0, 3.4, 6.7, 10.1, 13.5, 20.2, 40.1, 79.3};
    for (int fms = 0; fms < 8; ++fms) {
        int highest = 0, lowest = 0;
        for (int lfo = 0; lfo < 128; ++lfo) {
            highest = std::max(highest, VibratoDelta(1024, fms, lfo));
            lowest = std::min(lowest, VibratoDelta(1024, fms, lfo));
        }
        EXPECT_NEAR(Cents((2048.0 + highest) / 2048.0), expected[fms], 0.05) << fms;
        EXPECT_EQ(lowest, -highest) << fms;
    }
    int highest = 0;
    for (int lfo = 0; lfo < 128; ++lfo) highest = std::max(highest, VibratoDelta(2047, 1, lfo));
    EXPECT_NEAR(Cents((4094.0 + highest) / 4094.0), 3.0, 0.05);
    EXPECT_EQ(VibratoDelta(1024, 7, 0), 0) << "the cycle starts at the centre";
}

// One LFO cycle is 128 counter steps of N native samples: 108, 77, 71, 67,
// 62, 44, 8, 5 for settings 0-7 (setting 0: 13 824 samples, 3.853 Hz).
TEST(Opn2Lfo, CycleLengthPerSetting) {
    const double hertz[8] = {3.853, 5.405, 5.861, 6.211, 6.712, 9.458, 52.02, 83.23};
    OPN2_Init(7670453, 48000);
    for (int setting = 0; setting < 8; ++setting) {
        OPN2_State chip;
        OPN2_Reset(chip, YM_MODEL_YM2612);
        OPN2_Write(chip, 0, 0x22);
        OPN2_Write(chip, 1, static_cast<uint8_t>(0x08 | setting));
        const int cycle = 128 * kLfoPeriod[setting];
        AdvanceClocks(chip, cycle - 1);
        EXPECT_EQ(chip.lfoCounter, 127) << setting;
        AdvanceClocks(chip, 1);
        EXPECT_EQ(chip.lfoCounter, 0) << setting;
        EXPECT_NEAR(kNativeRate / cycle, hertz[setting], hertz[setting] * 1e-3) << setting;
    }
    EXPECT_EQ(128 * kLfoPeriod[0], 13824);
}

TEST(Opn2Lfo, OffHoldsTheCounterAndTremoloAtItsMaximum) {
    OPN2_State chip;
    OPN2_Reset(chip, YM_MODEL_YM2612);
    OPN2_Write(chip, 0, 0x22);
    OPN2_Write(chip, 1, 0x0F);
    AdvanceClocks(chip, 1000);
    EXPECT_NE(chip.lfoCounter, 0);
    OPN2_Write(chip, 1, 0x07);  // off
    EXPECT_EQ(chip.lfoCounter, 0);
    AdvanceClocks(chip, 1000);
    EXPECT_EQ(chip.lfoCounter, 0);
    // The triangle starts at its maximum: 126, 15, 63, 0 ... by AMS.
    EXPECT_EQ(Tremolo(0, 3), 126);  // 11.8 dB
    EXPECT_EQ(Tremolo(0, 2), 63);
    EXPECT_EQ(Tremolo(0, 1), 15);
    EXPECT_EQ(Tremolo(0, 0), 0);
    EXPECT_EQ(Tremolo(63, 3), 0);
    EXPECT_EQ(Tremolo(64, 3), 0);
    EXPECT_EQ(Tremolo(127, 3), 126);
}

}  // namespace
