// The PSG: tables, the write port, tone and noise generation, the driver's
// pitch and volume extensions, and copies of the chip state.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "chips/psg.h"

namespace {

constexpr int kClock = 3579545;

// Output of a run of samples; the chip adds the same value to both sides.
struct Rendered {
    std::vector<int32_t> left, right;
};

Rendered Render(int samples, int32_t start = 0) {
    Rendered out{std::vector<int32_t>(samples, start), std::vector<int32_t>(samples, start)};
    for (int i = 0; i < samples; ++i) {
        int32_t* slots[2] = {&out.left[i], &out.right[i]};
        PSG_Update(slots, 1);
    }
    return out;
}

void WriteSong(std::initializer_list<int> bytes) {
    for (int b : bytes) PSG_Write(b, true);
}

// Latch and data byte of a tone period, as a log sends them.
void SetPeriod(int channel, int period) {
    WriteSong({0x80 | channel << 5 | (period & 0x0F), (period >> 4) & 0x3F});
}

void SetAttenuation(int channel, int attenuation) {
    WriteSong({0x90 | channel << 5 | (attenuation & 0x0F)});
}

bool SameState(const PSG_State& a, const PSG_State& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class PsgAt48k : public ::testing::Test {
protected:
    void SetUp() override { PSG_Init(kClock, 48000); }
};

// ---------------------------------------------------------------- tables

enum class Table { Step, Noise, Volume };

struct TableCase {
    const char* name;
    int rate;
    Table table;
    int index;
    int32_t expected;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class PsgTables : public ::testing::TestWithParam<TableCase> {};

TEST_P(PsgTables, EntryHasTheExpectedValue) {
    const TableCase& c = GetParam();
    PSG_Init(kClock, c.rate);
    const int32_t* table = c.table == Table::Step    ? PSG_Step_Table
                           : c.table == Table::Noise ? PSG_Noise_Step_Table
                                                     : PSG_Volume_Table;
    EXPECT_EQ(table[c.index], c.expected);
}

// The 44100 Hz rows were worked out by hand in exact integer arithmetic:
// step N = floor(3579545 · 65536 / (16 · N · 44100)), e.g. for N = 1
// 14661816320 / 44100 = 332467.49 and for N = 1023 14661816320 / 45114300
// = 324.99; noise = floor(3579545 · 65536 / (divider · 44100)), e.g.
// 458181760 / 44100 = 10389.61 for the divider 512. The init's own noise
// write leaves rate 3's entry at half of tone 2's step at period 0:
// 305454 >> 1 = 152727.
INSTANTIATE_TEST_SUITE_P(
    KnownEntries, PsgTables,
    ::testing::Values(TableCase{"step48k_period1", 48000, Table::Step, 1, 305454},
                      TableCase{"step48k_period0_as_period1", 48000, Table::Step, 0, 305454},
                      TableCase{"step48k_period1023", 48000, Table::Step, 1023, 298},
                      TableCase{"noise48k_rate0", 48000, Table::Noise, 0, 9545},
                      TableCase{"noise48k_rate1", 48000, Table::Noise, 1, 4772},
                      TableCase{"noise48k_rate2", 48000, Table::Noise, 2, 2386},
                      TableCase{"noise48k_rate3_half_of_tone2_period0", 48000, Table::Noise, 3, 152727},
                      TableCase{"step44k_period1", 44100, Table::Step, 1, 332467},
                      TableCase{"step44k_period0_as_period1", 44100, Table::Step, 0, 332467},
                      TableCase{"step44k_period1023", 44100, Table::Step, 1023, 324},
                      TableCase{"noise44k_rate0", 44100, Table::Noise, 0, 10389},
                      TableCase{"noise44k_rate1", 44100, Table::Noise, 1, 5194},
                      TableCase{"noise44k_rate2", 44100, Table::Noise, 2, 2597}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

TEST(PsgVolumeTable, FallsInTwoDecibelStepsToSilence) {
    PSG_Init(kClock, 48000);
    const int32_t expected[16] = {6826, 5418, 4300, 3413, 2709, 2150, 1706, 1354,
                                  1075, 853,  677,  537,  426,  338,  268,  0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(PSG_Volume_Table[i], expected[i]) << "attenuation " << i;
}

// ---------------------------------------------------------------- init

TEST_F(PsgAt48k, InitLeavesASilentChipWithPowerOnRegisters) {
    const int32_t image[8] = {0, 15, 0, 15, 0, 15, 0, 15};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(PSG_Save[r], image[r]) << r;
        EXPECT_EQ(PSG.Reg[r], image[r]) << r;
        EXPECT_EQ(PSG.Song_Reg[r], image[r]) << r;
    }
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(PSG.Level[c], 0) << c;
        EXPECT_EQ(PSG.Phase[c], 0u) << c;
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(PSG.Phase_Step[c], 305454) << "period 0 steps like period 1";
    EXPECT_EQ(PSG.Phase_Step[3], 9545);
    EXPECT_EQ(PSG.Noise_Feedback, 0x8000);
    EXPECT_EQ(PSG.Noise_Shift, 0x4000);
    EXPECT_EQ(PSG.Latched_Register, 7);
    EXPECT_EQ(PSG.Latched_Channel, 3);
    EXPECT_EQ(PSG_GetCurrentChannel(), 3u);

    const Rendered out = Render(100);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(out.left[i], 0) << i;
}

TEST_F(PsgAt48k, InitAgainRestoresTheFreshState) {
    const PSG_State fresh = PSG;
    SetPeriod(0, 0x1AB);
    SetAttenuation(0, 2);
    WriteSong({0xE5, 0xF0});
    Render(500);
    PSG.Song_Reg[1] = 0x3F2;  // stray high bits the four-bit writes would keep
    PSG.Song_Reg[6] = 0x2A7;
    ASSERT_FALSE(SameState(PSG, fresh));
    PSG_Init(kClock, 48000);
    EXPECT_TRUE(SameState(PSG, fresh));
}

// ---------------------------------------------------------------- bad input

struct BadInputCase {
    const char* name;
    std::function<void()> action;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class PsgBadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(PsgBadInput, ChangesNothing) {
    PSG_Init(kClock, 48000);
    SetPeriod(1, 0x123);
    SetAttenuation(1, 4);
    const PSG_State before = PSG;
    int32_t steps[1024];
    std::memcpy(steps, PSG_Step_Table, sizeof steps);

    GetParam().action();

    EXPECT_TRUE(SameState(PSG, before));
    EXPECT_EQ(std::memcmp(steps, PSG_Step_Table, sizeof steps), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Refused, PsgBadInput,
    ::testing::Values(BadInputCase{"write_above_a_byte", [] { PSG_Write(0x190, true); }},
                      BadInputCase{"write_negative", [] { PSG_Write(-112, true); }},
                      BadInputCase{"init_rate_zero", [] { PSG_Init(kClock, 0); }},
                      BadInputCase{"init_clock_negative", [] { PSG_Init(-1, 48000); }},
                      BadInputCase{"update_length_zero",
                                   [] {
                                       int32_t l = 0, r = 0;
                                       int32_t* slots[2] = {&l, &r};
                                       PSG_Update(slots, 0);
                                   }},
                      BadInputCase{"update_negative_length",
                                   [] {
                                       int32_t l = 0, r = 0;
                                       int32_t* slots[2] = {&l, &r};
                                       PSG_Update(slots, -5);
                                   }},
                      BadInputCase{"update_null_buffer", [] { PSG_Update(nullptr, 10); }}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- tones

struct ToneSpeedCase {
    const char* name;
    int rate;
    int period;
    bool steady;
};

void PrintTo(const ToneSpeedCase& c, std::ostream* os) { *os << c.name; }

class PsgToneSpeed : public ::testing::TestWithParam<ToneSpeedCase> {};

// A tone that would flip more than once per output sample holds the level
// and its counter stops; slower tones make a square wave.
TEST_P(PsgToneSpeed, FastPeriodsHoldASteadyLevel) {
    const ToneSpeedCase& c = GetParam();
    PSG_Init(kClock, c.rate);
    SetPeriod(1, c.period);
    SetAttenuation(1, 0);
    const uint32_t phaseBefore = PSG.Phase[1];

    const int samples = 1000;
    const Rendered out = Render(samples);

    int high = 0;
    for (int i = 0; i < samples; ++i) {
        ASSERT_EQ(out.left[i], out.right[i]);
        ASSERT_TRUE(out.left[i] == 0 || out.left[i] == 6826) << out.left[i];
        high += out.left[i] != 0;
    }
    if (c.steady) {
        EXPECT_EQ(high, samples);
        EXPECT_EQ(PSG.Phase[1], phaseBefore);
    } else {
        EXPECT_GT(high, 0);
        EXPECT_LT(high, samples);
        EXPECT_NE(PSG.Phase[1], phaseBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Periods, PsgToneSpeed,
    ::testing::Values(ToneSpeedCase{"p0_at_48k", 48000, 0, true}, ToneSpeedCase{"p4_at_48k", 48000, 4, true},
                      ToneSpeedCase{"p5_at_48k", 48000, 5, false},
                      ToneSpeedCase{"p0_at_44k", 44100, 0, true}, ToneSpeedCase{"p5_at_44k", 44100, 5, true},
                      ToneSpeedCase{"p6_at_44k", 44100, 6, false},
                      ToneSpeedCase{"p1023_at_48k", 48000, 1023, false}),
    [](const ::testing::TestParamInfo<ToneSpeedCase>& info) { return std::string(info.param.name); });

TEST_F(PsgAt48k, PeriodZeroPlaysLikePeriodOne) {
    SetPeriod(2, 1);
    const int32_t stepOfOne = PSG.Phase_Step[2];
    SetPeriod(2, 0);
    EXPECT_EQ(PSG.Phase_Step[2], stepOfOne);
    EXPECT_EQ(PSG.Phase_Step[2], 305454);
}

TEST_F(PsgAt48k, UpdateAddsIntoTheBuffersWithoutClearing) {
    SetPeriod(0, 2);  // steady level
    SetAttenuation(0, 3);
    const Rendered out = Render(4, -1000);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out.left[i], -1000 + 3413);
        EXPECT_EQ(out.right[i], -1000 + 3413);
    }
}

TEST_F(PsgAt48k, AllFourGeneratorsAtFullVolumeSumToFourLevels) {
    for (int c = 0; c < 3; ++c) {
        SetPeriod(c, 1);
        SetAttenuation(c, 0);
    }
    WriteSong({0xE0, 0xF0});
    PSG.Noise_Shift = 1;  // output bit set for the first sample
    const Rendered out = Render(1);
    EXPECT_EQ(out.left[0], 4 * 6826);
}

// Period 0x0FE: the chip's tone is clock / (32 · 254) = 440.397 Hz. The
// step table truncates the increment (1202 instead of 1202.58), which may
// lower the tone by up to one part in 1202, about 0.4 Hz.
TEST_F(PsgAt48k, ToneOfPeriod0FEMeasuresAbout440Hz) {
    SetPeriod(0, 0x0FE);
    SetAttenuation(0, 0);
    const Rendered out = Render(48000);
    int firstRise = -1, lastRise = -1, rises = 0;
    for (int i = 1; i < 48000; ++i) {
        if (out.left[i - 1] == 0 && out.left[i] != 0) {
            if (firstRise < 0) firstRise = i;
            lastRise = i;
            ++rises;
        }
    }
    ASSERT_GT(rises, 400);
    const double hz = (rises - 1) * 48000.0 / (lastRise - firstRise);
    EXPECT_NEAR(hz, 440.397, 0.45);
}

TEST_F(PsgAt48k, SilentToneKeepsCountingAndWrapsItsPhase) {
    SetPeriod(0, 0x100);  // step 1193, attenuation still 15
    int32_t l = 0, r = 0;
    int32_t* slots[2] = {&l, &r};
    PSG_Update(slots, 1000);
    EXPECT_EQ(PSG.Phase[0], 1193u * 1000u);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);

    // Period 0 (step 305454) for a second in one call: the product passes
    // 2^32 and wraps: 305454 · 48000 = 14661792000 = 3 · 2^32 + 1776890112.
    PSG_Init(kClock, 48000);
    std::vector<int32_t> left(48000), right(48000);
    int32_t* second[2] = {left.data(), right.data()};
    PSG_Update(second, 48000);
    EXPECT_EQ(PSG.Phase[0], 1776890112u);
}

// ---------------------------------------------------------------- port

struct IgnoredDataCase {
    const char* name;
    int latch;
};

void PrintTo(const IgnoredDataCase& c, std::ostream* os) { *os << c.name; }

class PsgIgnoredData : public ::testing::TestWithParam<IgnoredDataCase> {};

TEST_P(PsgIgnoredData, DataByteChangesNothing) {
    PSG_Init(kClock, 48000);
    SetPeriod(0, 0x155);
    SetPeriod(1, 0x2AA);
    SetPeriod(2, 0x0F0);
    PSG_Write(GetParam().latch, true);
    const PSG_State before = PSG;
    PSG_Write(0x3F, true);
    PSG_Write(0x15, false);
    EXPECT_TRUE(SameState(PSG, before));
}

INSTANTIATE_TEST_SUITE_P(
    AfterLatch, PsgIgnoredData,
    ::testing::Values(IgnoredDataCase{"attenuation_ch0", 0x94}, IgnoredDataCase{"attenuation_ch2", 0xD0},
                      IgnoredDataCase{"noise_attenuation", 0xF2}, IgnoredDataCase{"noise_control", 0xE5}),
    [](const ::testing::TestParamInfo<IgnoredDataCase>& info) { return std::string(info.param.name); });

class PsgToneLatch : public ::testing::TestWithParam<int> {};

TEST_P(PsgToneLatch, LatchSetsLowBitsAtOnceAndDataCompletesThePeriod) {
    const int channel = GetParam();
    const int reg = channel * 2;
    PSG_Init(kClock, 48000);
    SetPeriod(channel, 0x155);
    ASSERT_EQ(PSG.Reg[reg], 0x155);

    PSG_Write(0x80 | channel << 5 | 0x0A, true);
    EXPECT_EQ(PSG.Reg[reg], 0x15A);
    EXPECT_EQ(PSG.Song_Reg[reg], 0x15A);
    EXPECT_EQ(PSG.Phase_Step[channel], PSG_Step_Table[0x15A]);
    EXPECT_EQ(PSG.Latched_Channel, channel);
    EXPECT_EQ(PSG.Latched_Register, reg);
    EXPECT_EQ(PSG_GetCurrentChannel(), static_cast<unsigned>(channel));

    PSG_Write(0x03, true);
    EXPECT_EQ(PSG.Reg[reg], 0x03A);
    EXPECT_EQ(PSG.Phase_Step[channel], PSG_Step_Table[0x03A]);

    // Only six bits of a data byte count.
    PSG_Write(0x7F, true);
    EXPECT_EQ(PSG.Reg[reg], 0x3FA);
}

INSTANTIATE_TEST_SUITE_P(Tones, PsgToneLatch, ::testing::Values(0, 1, 2));

TEST_F(PsgAt48k, WritesLeaveThePhaseCounters) {
    SetPeriod(0, 0x100);
    SetAttenuation(0, 0);
    Render(37);
    const uint32_t phase = PSG.Phase[0];
    SetPeriod(0, 0x200);
    SetAttenuation(0, 5);
    EXPECT_EQ(PSG.Phase[0], phase);
}

// ---------------------------------------------------------------- noise

struct NoiseControlCase {
    const char* name;
    int control;
    int32_t step;
    int32_t feedback;
};

void PrintTo(const NoiseControlCase& c, std::ostream* os) { *os << c.name; }

class PsgNoiseControl : public ::testing::TestWithParam<NoiseControlCase> {};

// Tone 2 runs at period 0x100 (step 1193), so rate 3 steps 1193 >> 1 = 596.
TEST_P(PsgNoiseControl, SetsRateAndPatternAndResetsTheShiftRegister) {
    const NoiseControlCase& c = GetParam();
    PSG_Init(kClock, 48000);
    SetPeriod(2, 0x100);
    WriteSong({c.control, 0xF0});
    Render(300);
    ASSERT_NE(PSG.Noise_Shift, 0x4000) << "the register should have moved";

    PSG_Write(c.control, true);  // the same value again
    EXPECT_EQ(PSG.Noise_Shift, 0x4000);
    EXPECT_EQ(PSG.Phase_Step[3], c.step);
    EXPECT_EQ(PSG.Noise_Feedback, c.feedback);
    EXPECT_EQ(PSG.Reg[6], c.control & 0x0F);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, PsgNoiseControl,
    ::testing::Values(NoiseControlCase{"periodic_rate0", 0xE0, 9545, 0x8000},
                      NoiseControlCase{"periodic_rate1", 0xE1, 4772, 0x8000},
                      NoiseControlCase{"periodic_rate2", 0xE2, 2386, 0x8000},
                      NoiseControlCase{"periodic_tone2", 0xE3, 596, 0x8000},
                      NoiseControlCase{"white_rate0", 0xE4, 9545, 0x12000},
                      NoiseControlCase{"white_rate2", 0xE6, 2386, 0x12000},
                      NoiseControlCase{"white_tone2", 0xE7, 596, 0x12000}),
    [](const ::testing::TestParamInfo<NoiseControlCase>& info) { return std::string(info.param.name); });

TEST_F(PsgAt48k, NoiseRateThreeFollowsLaterToneTwoWrites) {
    SetPeriod(2, 0x100);
    WriteSong({0xE3});
    ASSERT_EQ(PSG.Phase_Step[3], 596);

    SetPeriod(2, 0x0FE);  // step 1202
    EXPECT_EQ(PSG.Phase_Step[3], 601);
    PSG_Write(0xC0 | 0x0F, true);  // latch alone: period 0x0FF, step 1197
    EXPECT_EQ(PSG.Phase_Step[3], PSG.Phase_Step[2] >> 1);
    EXPECT_EQ(PSG.Phase_Step[3], 598);

    SetPeriod(0, 0x001);  // other tones leave the noise alone
    SetPeriod(1, 0x001);
    EXPECT_EQ(PSG.Phase_Step[3], 598);

    WriteSong({0xE0});  // back to a fixed rate: tone 2 no longer matters
    SetPeriod(2, 0x100);
    EXPECT_EQ(PSG.Phase_Step[3], 9545);
}

TEST_F(PsgAt48k, SilentNoiseKeepsCountingButItsRegisterStandsStill) {
    WriteSong({0xE4});
    int32_t l = 0, r = 0;
    int32_t* slots[2] = {&l, &r};
    PSG_Update(slots, 1000);
    EXPECT_EQ(PSG.Noise_Shift, 0x4000);
    EXPECT_EQ(PSG.Phase[3], 9545u * 1000u);
    EXPECT_EQ(l, 0);
}

struct NoisePatternCase {
    const char* name;
    int control;
    std::vector<int32_t> registers;  // successive register values from the reset
    int samples;                      // samples rendered until the last of them
};

void PrintTo(const NoisePatternCase& c, std::ostream* os) { *os << c.name; }

class PsgNoisePattern : public ::testing::TestWithParam<NoisePatternCase> {};

// Renders sample by sample, records every value the shift register takes and
// checks that each sample is high exactly when bit 0 was set.
TEST_P(PsgNoisePattern, ShiftRegisterWalksThroughTheExpectedValues) {
    const NoisePatternCase& c = GetParam();
    PSG_Init(kClock, 48000);
    WriteSong({c.control, 0xF0});
    std::vector<int32_t> seen{PSG.Noise_Shift};
    int samples = 0;
    while (seen.size() < c.registers.size() && samples < 10000) {
        const int32_t shiftBefore = PSG.Noise_Shift;
        const Rendered out = Render(1);
        ++samples;
        ASSERT_EQ(out.left[0], (shiftBefore & 1) ? 6826 : 0);
        if (PSG.Noise_Shift != shiftBefore) seen.push_back(PSG.Noise_Shift);
    }
    EXPECT_EQ(seen, c.registers);
    EXPECT_EQ(samples, c.samples);
}

// Worked by hand: the set bit walks down from bit 14 to bit 0 (14 shifts).
// Periodic: (1 ^ 0x8000) >> 1 = 0x4000, the cycle of fifteen restarts.
// White: (1 ^ 0x12000) >> 1 = 0x9000, then down to 0x0009 and
// (0x0009 ^ 0x12000) >> 1 = 0x9004.
// At rate 0 (9545 phase units a sample) shift k falls on sample
// ceil(k · 65536 / 9545): 16 shifts take 110 samples, 28 take 193.
INSTANTIATE_TEST_SUITE_P(
    Feedback, PsgNoisePattern,
    ::testing::Values(
        NoisePatternCase{"periodic", 0xE0, {0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080,
                                            0x0040, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001, 0x4000,
                                            0x2000},
                         110},
        NoisePatternCase{"white", 0xE4, {0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080,
                                         0x0040, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001, 0x9000,
                                         0x4800, 0x2400, 0x1200, 0x0900, 0x0480, 0x0240, 0x0120, 0x0090,
                                         0x0048, 0x0024, 0x0012, 0x0009, 0x9004},
                         193}),
    [](const ::testing::TestParamInfo<NoisePatternCase>& info) { return std::string(info.param.name); });

TEST_F(PsgAt48k, PeriodicNoiseIsHighOneShiftInFifteen) {
    WriteSong({0xE2, 0xF0});  // rate 2: a shift about every 27 samples
    const int samples = 48000;
    const Rendered out = Render(samples);
    int high = 0;
    for (int v : out.left) high += v != 0;
    // 2386 phase units a sample, 65536 a shift: one fifteenth of the shifts
    // are high; allow one partial shift at either end.
    const double shiftsHigh = high * 2386.0 / 65536.0;
    const double shifts = samples * 2386.0 / 65536.0;
    EXPECT_NEAR(shiftsHigh, shifts / 15.0, 2.0);
}

// ---------------------------------------------------------------- pitch

struct PitchCase {
    const char* name;
    int channel;
    int period;
    int16_t offset;
    float factor;
    int32_t expected;
};

void PrintTo(const PitchCase& c, std::ostream* os) { *os << c.name; }

class PsgPitch : public ::testing::TestWithParam<PitchCase> {};

// The log writes a period, then the driver applies the offset and the
// factor, in the players' order.
TEST_P(PsgPitch, AdjustsTheLatchedPeriod) {
    const PitchCase& c = GetParam();
    PSG_Init(kClock, 48000);
    SetPeriod(c.channel, c.period);
    const int reg = c.channel * 2;
    PSG_AddPitch(0, c.offset);
    PSG_MultiplyPitch(0, c.factor);
    EXPECT_EQ(PSG.Reg[reg], c.expected);
    EXPECT_EQ(PSG.Song_Reg[reg], c.period);
    EXPECT_EQ(PSG.Phase_Step[c.channel], PSG_Step_Table[c.expected]);
    EXPECT_EQ(PSG.Latched_Register, reg);
}

// 0x155 = 341. Wrapped values keep their low ten bits: 341 / 0.25 = 1364
// = 0x554 -> 0x154; 341 - 512 = -171 -> 1024 - 171 = 853 = 0x355;
// 341 + 768 = 1109 = 0x455 -> 0x055. A factor of 0 (a frozen song) gives
// an infinite quotient, held at the largest integer: 0x3FF; 0 / 0 and NaN
// give 0; a factor of -1 gives -341 -> 683 = 0x2AB. An offset of -32768
// adds a multiple of 1024 and leaves the period as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, PsgPitch,
    ::testing::Values(PitchCase{"unchanged", 0, 0x155, 0, 1.0f, 0x155},
                      PitchCase{"unchanged_top", 1, 0x3FF, 0, 1.0f, 0x3FF},
                      PitchCase{"offset_raises", 0, 0x155, 0x10, 1.0f, 0x145},
                      PitchCase{"negative_offset_lowers", 1, 0x155, -0x10, 1.0f, 0x165},
                      PitchCase{"factor_two_halves", 2, 0x155, 0, 2.0f, 0xAA},
                      PitchCase{"factor_one_and_half", 2, 0x155, 0, 1.5f, 227},
                      PitchCase{"factor_half_doubles", 0, 0x155, 0, 0.5f, 0x2AA},
                      PitchCase{"offset_then_factor", 1, 0x155, 0x15, 2.0f, 0xA0},
                      PitchCase{"factor_below_one_wraps", 0, 0x155, 0, 0.25f, 0x154},
                      PitchCase{"offset_above_period_wraps", 1, 0x155, 0x200, 1.0f, 0x355},
                      PitchCase{"large_negative_offset_wraps", 2, 0x155, -0x300, 1.0f, 0x055},
                      PitchCase{"extreme_offset", 0, 0x155, std::numeric_limits<int16_t>::min(), 1.0f, 0x155},
                      PitchCase{"factor_zero", 0, 0x155, 0, 0.0f, 0x3FF},
                      PitchCase{"factor_zero_period_zero", 0, 0, 0, 0.0f, 0},
                      PitchCase{"factor_nan", 1, 0x155, 0, std::nanf(""), 0},
                      PitchCase{"factor_negative", 2, 0x155, 0, -1.0f, 0x2AB}),
    [](const ::testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

struct AttenuationPitchCase {
    const char* name;
    int16_t offset;
    float factor;
    int32_t attenuation;
    int32_t level;
};

void PrintTo(const AttenuationPitchCase& c, std::ostream* os) { *os << c.name; }

class PsgPitchOnAttenuation : public ::testing::TestWithParam<AttenuationPitchCase> {};

// After an attenuation latch the pitch operations act on the attenuation.
TEST_P(PsgPitchOnAttenuation, RewritesTheAttenuation) {
    const AttenuationPitchCase& c = GetParam();
    PSG_Init(kClock, 48000);
    SetPeriod(1, 0x155);
    SetAttenuation(1, 3);
    PSG_AddPitch(1, c.offset);
    PSG_MultiplyPitch(1, c.factor);
    EXPECT_EQ(PSG.Reg[3], c.attenuation);
    EXPECT_EQ(PSG.Level[1], c.level);
    EXPECT_EQ(PSG.Song_Reg[3], 3);
    EXPECT_EQ(PSG.Reg[2], 0x155);
}

// 3 - 1 = 2; 3 / 0.5 = 6; 3 + 13 = 16 = 0x10, of which an attenuation keeps
// only the low four bits: 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, PsgPitchOnAttenuation,
    ::testing::Values(AttenuationPitchCase{"unchanged", 0, 1.0f, 3, 3413},
                      AttenuationPitchCase{"offset", 1, 1.0f, 2, 4300},
                      AttenuationPitchCase{"factor", 0, 0.5f, 6, 1706},
                      AttenuationPitchCase{"wraps_to_four_bits", -13, 1.0f, 0, 6826}),
    [](const ::testing::TestParamInfo<AttenuationPitchCase>& info) { return std::string(info.param.name); });

// The log's own writes start again from the log's value, so a transposition
// applied after every data byte never accumulates.
TEST_F(PsgAt48k, PitchChangesNeverAccumulate) {
    const auto logDataByte = [](int data) {
        PSG_Write(data, true);
        PSG_AddPitch(0, 0x13);
        PSG_MultiplyPitch(0, 1.0f);
    };
    PSG_Write(0x85, true);
    logDataByte(0x15);
    EXPECT_EQ(PSG.Reg[0], 0x142);
    logDataByte(0x15);
    EXPECT_EQ(PSG.Reg[0], 0x142);
    EXPECT_EQ(PSG.Song_Reg[0], 0x155);

    // A latch byte from the log alone rebuilds from the log's value and is
    // not transposed (the driver adjusts only after data bytes).
    PSG_Write(0x8A, true);
    EXPECT_EQ(PSG.Reg[0], 0x15A);
    logDataByte(0x20);
    EXPECT_EQ(PSG.Reg[0], 0x20A - 0x13);
    EXPECT_EQ(PSG.Song_Reg[0], 0x20A);
}

// ---------------------------------------------------------------- fade

TEST_F(PsgAt48k, FadeVolumeSilencesWithoutTouchingPeriodsOrNoise) {
    for (int c = 0; c < 3; ++c) {
        SetPeriod(c, 0x80 + c);
        SetAttenuation(c, c);
    }
    WriteSong({0xE5, 0xF1});
    Render(333);
    const PSG_State before = PSG;

    FadeVolumePSG();

    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(PSG.Level[c], 0) << c;
        EXPECT_EQ(PSG.Reg[c * 2 + 1], 15) << c;
        EXPECT_EQ(PSG.Song_Reg[c * 2 + 1], 15) << c;
        EXPECT_EQ(PSG.Phase[c], before.Phase[c]) << c;
        EXPECT_EQ(PSG.Phase_Step[c], before.Phase_Step[c]) << c;
    }
    for (int r = 0; r < 8; r += 2) EXPECT_EQ(PSG.Reg[r], before.Reg[r]) << r;
    EXPECT_EQ(PSG.Noise_Shift, before.Noise_Shift);
    EXPECT_EQ(PSG.Noise_Feedback, before.Noise_Feedback);

    const Rendered out = Render(100);
    for (int v : out.left) ASSERT_EQ(v, 0);
}

// ---------------------------------------------------------------- copies

// Plays a short phrase into the global chip: a tone change, then samples.
std::vector<int32_t> PlayPhrase(int step) {
    SetPeriod(0, 0x100 + step * 7);
    SetPeriod(2, 0x0A0 + step);
    PSG_Write(0xE7, true);
    return Render(97).left;
}

// The driver keeps one copy of the record per channel and swaps copies in
// and out of the global chip; a copy must carry the whole sound state.
TEST_F(PsgAt48k, CopiedStatePlaysOnIdentically) {
    SetAttenuation(0, 1);
    SetAttenuation(2, 4);
    WriteSong({0xF2});
    PlayPhrase(0);
    const PSG_State midSong = PSG;

    std::vector<int32_t> alone;
    for (int step = 1; step <= 5; ++step) {
        const std::vector<int32_t> part = PlayPhrase(step);
        alone.insert(alone.end(), part.begin(), part.end());
    }

    // The same continuation, now sharing the global chip with another
    // channel that plays something else in between.
    PSG_State mine = midSong;
    PSG_State other = midSong;
    std::vector<int32_t> shared;
    for (int step = 1; step <= 5; ++step) {
        PSG = other;
        SetPeriod(1, 0x033);
        SetAttenuation(1, 0);
        WriteSong({0xE4});
        Render(50);
        other = PSG;

        PSG = mine;
        const std::vector<int32_t> part = PlayPhrase(step);
        shared.insert(shared.end(), part.begin(), part.end());
        mine = PSG;
    }
    EXPECT_EQ(shared, alone);
    bool sounded = false;
    for (int v : alone) sounded |= v != 0;
    EXPECT_TRUE(sounded);
}

}  // namespace
