// The PSG's hardware model against the chip's figures: exact tone
// frequency, the held output of periods 0 and 1, the 2 dB volume table, the
// noise register's periods in the Mega Drive's and the TI chip's forms, and
// the writes that differ from the classic model.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "chips/psg.h"

namespace {

constexpr int kClock = 3579545;

class PsgHardware : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { PSG_Init(kClock, GetParam(), true); }

    static void Write(std::initializer_list<int> bytes) {
        for (int b : bytes) PSG_Write(b, true);
    }
    static std::vector<int32_t> Render(int n) {
        std::vector<int32_t> left(n, 0), right(n, 0);
        int32_t* buffers[2] = {left.data(), right.data()};
        for (int done = 0; done < n; done += 333) {
            int32_t* at[2] = {buffers[0] + done, buffers[1] + done};
            PSG_Update(at, std::min(333, n - done));
        }
        EXPECT_EQ(left, right);
        return left;
    }
};

// Period 0x0FE is clock / (32 x 254) = 440.396 Hz. Each output sample is the
// tone averaged over the sample, so a rising edge inside sample i at
// fraction x leaves the value L (1 - 2x) there: the edges' times are exact,
// and so is the frequency measured between the first and the last.
TEST_P(PsgHardware, ToneFrequencyIsExact) {
    const int rate = GetParam();
    Write({0x8E, 0x0F, 0x90});  // tone 0: period 0x0FE, full volume
    const std::vector<int32_t> out = Render(rate * 20);
    const int32_t level = 3413;
    double first = -1.0, last = -1.0;
    int edges = 0;
    for (size_t i = 1; i < out.size(); ++i) {
        if (out[i - 1] != -level || out[i] == -level) continue;
        // Low until sample i, which holds the edge at fraction x.
        const double x = (1.0 - static_cast<double>(out[i]) / level) / 2.0;
        const double at = static_cast<double>(i) + x;
        if (first < 0) first = at;
        last = at;
        ++edges;
    }
    ASSERT_GT(edges, 8000);
    const double hz = (edges - 1) / ((last - first) / rate);
    const double expected = kClock / (32.0 * 254.0);
    EXPECT_NEAR(1200.0 * std::log2(hz / expected), 0.0, 0.1) << hz;
    EXPECT_NEAR(expected, 440.4, 0.05);
}

TEST_P(PsgHardware, PeriodsZeroAndOneHoldTheOutputHigh) {
    for (int low : {0, 1}) {
        Write({0x80 | low, 0x00, 0x90});
        const std::vector<int32_t> out = Render(1000);
        for (int32_t v : out) ASSERT_EQ(v, 3413) << low;
    }
}

TEST_P(PsgHardware, SilentWhenEveryGeneratorIsOff) {
    Write({0x8E, 0x0F, 0xE4});
    for (int32_t v : Render(500)) ASSERT_EQ(v, 0);
}

// A data byte after a volume or noise latch sets that register's low bits,
// as on the chip (the classic model ignores it).
TEST_P(PsgHardware, DataByteAfterAVolumeLatchSetsTheVolume) {
    Write({0x80, 0x00, 0x9F, 0x05});  // tone 0 held high; volume 15, then data 5
    EXPECT_EQ(PSG.Reg[1], 5);
    Write({0xE0, 0x07});  // noise: periodic rate 0, then data: white rate 3
    EXPECT_EQ(PSG.Reg[6] & 7, 7);
    PSG_Init(kClock, GetParam(), false);
    Write({0x9F, 0x05});
    EXPECT_EQ(PSG.Reg[1], 15);
}

INSTANTIATE_TEST_SUITE_P(Rates, PsgHardware, ::testing::Values(48000, 44100));

TEST(PsgHardwareTable, TwoDecibelsAStep) {
    const int32_t expected[16] = {32767, 26028, 20675, 16422, 13045, 10362, 8231, 6538,
                                  5193,  4125,  3277,  2603,  2067,  1642,  1304, 0};
    for (int n = 0; n < 16; ++n) EXPECT_EQ(kPsgHardwareVolume[n], expected[n]) << n;
    for (int n = 1; n < 15; ++n) {
        EXPECT_NEAR(20.0 * std::log10(static_cast<double>(kPsgHardwareVolume[n - 1]) / kPsgHardwareVolume[n]), 2.0, 0.01);
    }
}

// Shifts until the register comes back to a state it held, after a run-in.
int CycleLength(uint32_t taps, int width, bool white) {
    PSG_HwState hw{};
    PSG_HwSetNoiseForm(hw, taps, width);
    for (int i = 0; i < 100000; ++i) PSG_HwShiftNoise(hw, white);
    const uint32_t mark = hw.noiseRegister;
    for (int n = 1; n <= 100000; ++n) {
        PSG_HwShiftNoise(hw, white);
        if (hw.noiseRegister == mark) return n;
    }
    return -1;
}

// The Mega Drive: periodic 16 (a 15-step period plays 1.1 semitones sharp),
// white 57 337; the TI chip: 15 and 32 767.
TEST(PsgHardwareNoise, Periods) {
    EXPECT_EQ(CycleLength(0x0009, 16, false), 16);
    EXPECT_EQ(CycleLength(0x0009, 16, true), 57337);
    EXPECT_EQ(CycleLength(0x0003, 15, false), 15);
    EXPECT_EQ(CycleLength(0x0003, 15, true), 32767);
}

TEST(PsgHardwareNoise, ResetAndForms) {
    PSG_HwState hw{};
    PSG_HwReset(hw);
    EXPECT_EQ(hw.noiseRegister, 0x8000u);
    PSG_HwSetNoiseForm(hw, 0x0003, 15);
    EXPECT_EQ(hw.noiseRegister, 0x4000u);
    // Forms that cannot be are the Mega Drive's.
    for (const auto& [taps, width] : {std::pair<uint32_t, int>{0, 16}, {0x0009, 0}, {0x0009, 17}, {0x10000, 16}, {0x0009, 3}}) {
        PSG_HwSetNoiseForm(hw, taps, width);
        EXPECT_EQ(hw.noiseTaps, 0x0009u) << taps << " " << width;
        EXPECT_EQ(hw.noiseWidth, 16);
    }
    // Any write to the noise register restarts it.
    PSG_Init(kClock, 48000, true);
    PSG_Write(0xE4, true);
    for (int i = 0; i < 10; ++i) PSG_HwShiftNoise(PSG.Hw, true);
    ASSERT_NE(PSG.Hw.noiseRegister, 0x8000u);
    PSG_Write(0xE4, true);
    EXPECT_EQ(PSG.Hw.noiseRegister, 0x8000u);
}

// Periodic noise at rate 3 is tone 2's pitch four octaves down: one output
// pulse per 16 shifts, one shift per tone-2 cycle.
TEST(PsgHardwareNoise, PeriodicFollowsToneTwo) {
    PSG_Init(kClock, 48000, true);
    for (int b : {0xC0 | 0x0E, 0x0F, 0xDF, 0xE3, 0xF0}) PSG_Write(b, true);  // tone 2 period 0x0FE, silent
    std::vector<int32_t> left(48000 * 4, 0), right(48000 * 4, 0);
    int32_t* buffers[2] = {left.data(), right.data()};
    PSG_Update(buffers, static_cast<int>(left.size()));
    int pulses = 0;
    for (size_t i = 1; i < left.size(); ++i) pulses += left[i] > 0 && left[i - 1] == 0;
    const double expected = 4 * kClock / (32.0 * 254.0) / 16.0;
    EXPECT_NEAR(pulses, expected, 2.0);
}

}  // namespace
