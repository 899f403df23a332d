// The hardware FM model's operator, channel and output stage against the
// chip's figures: the ROMs, the 14-bit output, feedback 0, the 9-bit floor
// and saturation, and the YM2612's ladder.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "chips/opn2.h"
#include "chips/opn2_operator.h"
#include "chips/opn2_output.h"
#include "chips/opn2_phase.h"

namespace {

using namespace opn2;

class Opn2Operator : public ::testing::Test {
protected:
    void SetUp() override { OPN2_Init(7670453, 48000); }
};

TEST_F(Opn2Operator, RomsMatchTheDie) {
    EXPECT_EQ(kLogSineRom[0], 2137);
    EXPECT_EQ(kLogSineRom[255], 0);
    EXPECT_EQ(kExponentRom[0], 0);
    EXPECT_EQ(kExponentRom[255], 1018);
    for (int i = 1; i < 256; ++i) {
        EXPECT_LE(kLogSineRom[i], kLogSineRom[i - 1]) << i;
        EXPECT_GE(kExponentRom[i], kExponentRom[i - 1]) << i;
    }
}

// Phase positions (top 10 bits): 256 is the peak, 768 the trough.
uint32_t AtPosition(int position) { return static_cast<uint32_t>(position) << 10; }

TEST_F(Opn2Operator, OutputRangeAndSilence) {
    EXPECT_EQ(OperatorOutput(AtPosition(255), 0, 0), 8168);
    EXPECT_EQ(OperatorOutput(AtPosition(256), 0, 0), 8168);
    EXPECT_EQ(OperatorOutput(AtPosition(768), 0, 0), -8168);
    EXPECT_EQ(OperatorOutput(AtPosition(0), 0, 0), -OperatorOutput(AtPosition(512), 0, 0));
    // 4 x attenuation 0x3FF pushes every position past 13 octaves: nothing.
    for (int p = 0; p < 1024; ++p) ASSERT_EQ(OperatorOutput(AtPosition(p), 0, 4 * 0x3FF), 0) << p;
    // Modulation moves the position, wrapping round.
    EXPECT_EQ(OperatorOutput(AtPosition(1000), 280, 0), OperatorOutput(AtPosition(256), 0, 0));
    EXPECT_EQ(OperatorOutput(AtPosition(10), -266, 0), OperatorOutput(AtPosition(768), 0, 0));
}

// FB 0 feeds nothing back: operator 1 alone (algorithm 7, the others at TL
// 127) gives exactly the unmodulated sine; FB 1 bends it.
TEST_F(Opn2Operator, FeedbackZeroIsThePureSine) {
    const int32_t silent = 4 * 0x3FF;
    for (int feedback : {0, 1}) {
        ChannelHistory history{};
        uint32_t phase[4] = {0, 0, 0, 0};
        const int32_t attenuation[4] = {0, silent, silent, silent};
        int differences = 0;
        for (int i = 0; i < 2000; ++i) {
            const int32_t v = ChannelSample<7>(phase, attenuation, history, feedback ? 10 - feedback : 0,
                                               feedback ? -1 : 0);
            differences += v != OperatorOutput(phase[0], 0, 0) >> 5;
            phase[0] = (phase[0] + 8664) & kPhaseMask;
        }
        EXPECT_EQ(differences == 0, feedback == 0) << feedback;
    }
}

TEST_F(Opn2Operator, NineBitFloorAndSaturation) {
    // A carrier below 1/32 of full scale contributes 0 or -1: the 9-bit floor.
    EXPECT_EQ(AddCarrier(0, 31), 0);
    EXPECT_EQ(AddCarrier(0, -1), -1);
    EXPECT_EQ(AddCarrier(0, -32), -1);
    EXPECT_EQ(AddCarrier(0, 8168), 255);
    EXPECT_EQ(AddCarrier(0, -8168), -256);
    // Several carriers saturate after each addition.
    EXPECT_EQ(AddCarrier(AddCarrier(255, 8168), -8168), -1);
    EXPECT_EQ(AddCarrier(-256, -8168), -256);
    // Four carriers at the peak, algorithm 7: the sum holds at 255.
    ChannelHistory history{8168, 8168, 0};
    const uint32_t phase[4] = {AtPosition(256), AtPosition(256), AtPosition(256), AtPosition(256)};
    const int32_t loud[4] = {0, 0, 0, 0};
    EXPECT_EQ(ChannelSample<7>(phase, loud, history, 0, 0), 255);
}

// The discrete YM2612 hears a channel value v as v + 4 (v >= 0) or v - 3;
// silent channels included, so the idle chip sits at +4 per channel, which
// the coupling removes.
TEST(Opn2Output, LadderOffsets) {
    const struct {
        int32_t v, heard;
    } cases[] = {{0, 4}, {1, 5}, {255, 259}, {-1, -4}, {-256, -259}};
    for (const auto& c : cases) {
        EXPECT_EQ(LadderLevel(c.v), c.heard) << c.v;
        EXPECT_EQ(CoupledLevel(c.v, kLadderNegativeStep, -1), LadderLevel(c.v) - kLadderIdle) << c.v;
        EXPECT_EQ(CoupledLevel(c.v, 0, -1), c.v) << "YM3438: clean";
        EXPECT_EQ(CoupledLevel(c.v, kLadderNegativeStep, 0), 0) << "panned off: the idle level";
    }
    int idle = 0;
    for (int channel = 0; channel < 6; ++channel) idle += LadderLevel(0);
    EXPECT_EQ(idle, 24);
    // An operator fading between 0 and -1 becomes an 8-step square wave.
    EXPECT_EQ(LadderLevel(0) - LadderLevel(-1), 8);
    EXPECT_EQ(DacLevel(0x80, 0), 0);
    EXPECT_EQ(DacLevel(0x00, 0), -256);
    EXPECT_EQ(DacLevel(0xFF, 1), 255);
}

// A silent chip puts out exact silence in both models, whatever the pans;
// a YM2612 note fading to -1 is heard with the ladder's step, the same note
// on the YM3438 is not.
TEST_F(Opn2Operator, SilentChipIsSilentAndTheLadderShowsOnQuietNotes) {
    for (int32_t model : {YM_MODEL_YM2612, YM_MODEL_YM3438}) {
        OPN2_State chip;
        OPN2_Reset(chip, model);
        OPN2_Write(chip, 2, 0xB6);
        OPN2_Write(chip, 3, 0x40);  // channel 6 right only
        std::vector<int32_t> left(500, 0), right(500, 0);
        int32_t* buffers[2] = {left.data(), right.data()};
        OPN2_Update(chip, buffers, 500);
        for (int i = 0; i < 500; ++i) {
            ASSERT_EQ(left[i], 0) << model;
            ASSERT_EQ(right[i], 0) << model;
        }
    }
    // Channel 1, algorithm 7, operator 4 alone at TL 100 (-75 dB): its
    // output stays within -1..0 of the 9-bit scale.
    int32_t peak[3] = {};
    for (int32_t model : {YM_MODEL_YM2612, YM_MODEL_YM3438}) {
        OPN2_State chip;
        OPN2_Reset(chip, model);
        const uint8_t writes[][2] = {{0xB0, 0x07}, {0x4C, 100}, {0x40, 127}, {0x44, 127}, {0x48, 127},
                                     {0x5C, 0x1F}, {0xA4, 0x22}, {0xA0, 0x6A}, {0x28, 0x80}};
        for (const auto& w : writes) {
            OPN2_Write(chip, 0, w[0]);
            OPN2_Write(chip, 1, w[1]);
        }
        std::vector<int32_t> left(4000, 0), right(4000, 0);
        int32_t* buffers[2] = {left.data(), right.data()};
        OPN2_Update(chip, buffers, 4000);
        for (int i = 2000; i < 4000; ++i) peak[model] = std::max(peak[model], std::abs(left[i]));
    }
    EXPECT_GT(peak[YM_MODEL_YM2612], 7 * 64 / 2) << "the 8-step square (x64 output scale), filtered";
    EXPECT_LE(peak[YM_MODEL_YM3438], 2 * 64) << "one step at most";
}

}  // namespace

namespace {

// A busy chip: every channel keyed with its own algorithm, feedback and
// envelope, the LFO on with tremolo and vibrato, SSG-EG on two operators,
// channel 3 in special mode (CSM on the YM3438) and timer A running.
void BusyChip(OPN2_State& chip, int32_t model) {
    OPN2_Reset(chip, model);
    auto write = [&](int bank, int reg, int value) {
        OPN2_Write(chip, static_cast<uint8_t>(2 * bank), static_cast<uint8_t>(reg));
        OPN2_Write(chip, static_cast<uint8_t>(2 * bank + 1), static_cast<uint8_t>(value));
    };
    write(0, 0x22, 0x0D);
    write(0, 0x24, 0xF0);
    write(0, 0x27, model == YM_MODEL_YM2612 ? 0x45 : 0x85);  // special mode; CSM
    for (int c = 0; c < 6; ++c) {
        const int bank = c / 3, ch = c % 3;
        for (int slot = 0; slot < 4; ++slot) {
            const int r = 4 * slot + ch;
            write(bank, 0x30 + r, 0x11 * (slot + c) & 0x7F);
            write(bank, 0x40 + r, 10 + 7 * slot + c);
            write(bank, 0x50 + r, 0x40 | (20 + slot + c));
            write(bank, 0x60 + r, 0x80 | (4 + 3 * slot));
            write(bank, 0x70 + r, 2 + slot);
            write(bank, 0x80 + r, 0x27 + slot);
            write(bank, 0x90 + r, (c == 1 && slot == 3) ? 0x0A : (c == 4 && slot == 1) ? 0x0D : 0);
        }
        write(bank, 0xB0 + ch, (c << 3) | (c + 2) % 8);
        write(bank, 0xB4 + ch, 0xC0 | 0x30 | (c % 8));
        write(bank, 0xA4 + ch, 0x20 + c);
        write(bank, 0xA0 + ch, 0x40 + 17 * c);
        write(0, 0x28, 0xF0 | (c < 3 ? c : c + 1));
    }
    write(0, 0xAD, 0x1A);
    write(0, 0xA9, 0x33);
}

}  // namespace

// Rendering in one call or in calls of a few samples gives the same samples
// and leaves the same state: everything that carries over lives in the
// record.
TEST_F(Opn2Operator, SplitCallsRenderTheSame) {
    for (int32_t model : {YM_MODEL_YM2612, YM_MODEL_YM3438}) {
        OPN2_State whole, split;
        BusyChip(whole, model);
        BusyChip(split, model);
        constexpr int kSamples = 6000;
        std::vector<int32_t> l1(kSamples, 0), r1(kSamples, 0), l2(kSamples, 0), r2(kSamples, 0);
        int32_t* once[2] = {l1.data(), r1.data()};
        OPN2_Update(whole, once, kSamples);
        for (int done = 0, n = 1; done < kSamples; done += n, n = n % 7 + 1) {
            int32_t* at[2] = {l2.data() + done, r2.data() + done};
            OPN2_Update(split, at, std::min(n, kSamples - done));
        }
        EXPECT_EQ(l1, l2) << model;
        EXPECT_EQ(r1, r2) << model;
        EXPECT_EQ(std::memcmp(&whole, &split, sizeof whole), 0) << model;
        int32_t peak = 0;
        for (int32_t v : l1) peak = std::max(peak, std::abs(v));
        EXPECT_GT(peak, 1000);
    }
}
