// The YM2612's timers, DAC output and CSM, and the driver's pitch, fade,
// query and snapshot operations.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "chips/ym2612.h"

namespace {

// Drives the one global YM2612 chip through its register ports and its driver calls, then checks
// results directly in the chip's state. The fixture starts each of its tests from a fresh chip at
// 48000 Hz with the DAC switch off, so expected counts can be worked out by hand. Helpers turn a
// channel number into a bank and register, and timed tests advance the chip through the DAC and
// timer update alone, without rendering FM. The snapshot tests save the registers, reset the chip,
// restore them and compare.
constexpr int kClock = 7670453;

// Each bank has an address port followed by a data port: 0 and 1 for bank 0, 2 and 3 for bank 1.
// The address must go first, because it selects the register that the data byte lands in.
void Write(int bank, int reg, int value) {
    YM2612_Write(static_cast<uint8_t>(bank * 2), static_cast<uint8_t>(reg));
    YM2612_Write(static_cast<uint8_t>(bank * 2 + 1), static_cast<uint8_t>(value));
}

// Channels count from 0, three to a bank: channel 4 with register 0xB0 becomes bank 1, register
// 0xB1.
void WriteChannel(int c, int reg, int value) { Write(c / 3, reg + c % 3, value); }

// The high byte goes first because the hardware models hold it in a latch until the low byte
// arrives. F-number 0x26A in block 4 is sent as 0x22, then 0x6A.
void SetFrequency(int c, int fnum, int block) {
    WriteChannel(c, 0xA4, (block << 3) | (fnum >> 8));
    WriteChannel(c, 0xA0, fnum & 0xFF);
}

// Comparing the raw bytes of the whole state also catches changes in fields that no test names.
bool SameChip(const YM2612_State& a, const YM2612_State& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class YmExtras : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
        // The timer tests count in this step, taken off once per output sample. It equals 7670453
        // x 4096 / (144 x 48000), rounded down, so another clock or rate would invalidate their
        // sample counts.
        ASSERT_EQ(YM2612.Timer_Step, 4545);
        // This switch is a global outside the chip state, so it is set here and cleared again in
        // TearDown, lest one test's setting reach the next.
        DAC_Enable = 0;
    }
    void TearDown() override { DAC_Enable = 0; }

    // Both buffers are zeroed on every call, so whatever they hold afterwards was added by this
    // call alone.
    void Tick(int length) {
        left.assign(static_cast<size_t>(std::max(length, 0)), 0);
        right.assign(left.size(), 0);
        int32_t* buffers[2] = {left.data(), right.data()};
        YM2612_DacAndTimers_Update(buffers, length);
    }

    std::vector<int32_t> left, right;
};

// ---------------------------------------------------------------------------
// Timers

TEST_F(YmExtras, TimerAOverflowsAfter923Samples) {
    Write(0, 0x27, 0x05);  // run timer A, its flag enabled
    ASSERT_EQ(YM2612.TimerA_Period, 0x400000);
    // Single-sample calls show exactly which sample overflows: 4194304 / 4545 is about 922.8, so
    // it has to be the 923rd.
    for (int i = 0; i < 922; ++i) Tick(1);  // 922 x 4545 = 4190490 < 4194304
    EXPECT_EQ(YM2612.Status_Flags, 0);
    EXPECT_EQ(YM2612.TimerA_Count, 0x400000 - 922 * 4545);
    Tick(1);
    EXPECT_EQ(YM2612.Status_Flags, 1);
    EXPECT_EQ(YM2612_Read(), 1);
    // The reload adds a period to the count instead of setting it, so the overshoot is kept: 923 x
    // 4545 = 4195035 is 731 past the period, and the next one is 731 shorter.
    EXPECT_EQ(YM2612.TimerA_Count, 2 * 0x400000 - 923 * 4545);
}

TEST_F(YmExtras, TimerAInOneRun) {
    Write(0, 0x27, 0x05);
    Tick(922);
    EXPECT_EQ(YM2612.Status_Flags, 0);
    // Writing the same mode again must not restart the count. If it did, the single sample that
    // follows could not overflow.
    Write(0, 0x27, 0x05);
    Tick(1);
    EXPECT_EQ(YM2612.Status_Flags, 1);
}

TEST_F(YmExtras, TimerB255OverflowsOnEveryCallOf15) {
    Write(0, 0x26, 0xFF);
    ASSERT_EQ(YM2612.TimerB_Period, 0x10000);
    Write(0, 0x27, 0x0A);  // run timer B, its flag enabled
    Tick(14);              // 14 x 4545 = 63630 < 65536
    EXPECT_EQ(YM2612.Status_Flags, 0);

    // The 14 samples above left only 1906 on the counter. Going through 0xFE makes the second
    // write a real change, so the loop starts from a full period.
    Write(0, 0x26, 0xFE);
    Write(0, 0x26, 0xFF);  // a changed setting restarts the count
    ASSERT_EQ(YM2612.TimerB_Count, 0x10000);
    for (int call = 0; call < 200; ++call) {
        // 15 x 4545 = 68175 exceeds the period of 65536, so every call overflows wherever the
        // previous one left the count.
        Tick(15);
        ASSERT_EQ(YM2612.Status_Flags, 2) << call;
        Write(0, 0x27, 0x2A);  // clear flag B, keep it running
        ASSERT_EQ(YM2612.Status_Flags, 0);
    }
}

// The mode is the value for register 0x27: bits 0 and 1 run timers A and B, bits 2 and 3 let them
// raise their flags. In the expected flags, 1 is A and 2 is B.
struct FlagCase {
    int mode;
    int flags;
    bool aRuns, bRuns;
};

class YmTimerFlags : public YmExtras, public ::testing::WithParamInterface<FlagCase> {};

// Both timers at their longest period; 4000 samples overflow both.
TEST_P(YmTimerFlags, FlagsOnlyWhenEnabled) {
    const FlagCase& fc = GetParam();
    Write(0, 0x27, fc.mode);
    // 4000 x 4545 = 18180000, beyond timer B's 16777216 and over four periods of timer A. It is no
    // exact multiple of either, so a timer that ran cannot end on its full count.
    Tick(4000);
    EXPECT_EQ(YM2612.Status_Flags, fc.flags);
    EXPECT_EQ(YM2612.TimerA_Count != 0x400000, fc.aRuns);
    EXPECT_EQ(YM2612.TimerB_Count != 0x1000000, fc.bRuns);
}

// Mode 0x0C enables both flags with neither timer running and gives none; 0x07 runs both but
// enables only A's flag.
INSTANTIATE_TEST_SUITE_P(Modes, YmTimerFlags,
                         ::testing::Values(FlagCase{0x00, 0, false, false}, FlagCase{0x01, 0, true, false},
                                           FlagCase{0x05, 1, true, false}, FlagCase{0x02, 0, false, true},
                                           FlagCase{0x0A, 2, false, true}, FlagCase{0x0F, 3, true, true},
                                           FlagCase{0x0C, 0, false, false}, FlagCase{0x07, 1, true, true}));

TEST_F(YmExtras, LongRunsKeepOverflowingWithoutWrapping) {
    // A run far longer than the period leaves the counter deep below 0: it
    // overflows on every later call, and the count saturates rather than
    // wrapping into a large positive value.
    // The DAC is off, so the buffers are never touched.
    int32_t* noBuffers[2] = {nullptr, nullptr};
    Write(0, 0x27, 0x05);
    for (int call = 0; call < 50; ++call) {
        // That is 268435455 samples, and times 4545 about 1.2 trillion, which no 32-bit count can
        // hold.
        YM2612_DacAndTimers_Update(noBuffers, std::numeric_limits<int>::max() / 8);
        ASSERT_EQ(YM2612.Status_Flags, 1) << call;
        ASSERT_LE(YM2612.TimerA_Count, 0) << call;
        // Without this clear, the next pass would see the old flag and prove nothing about a new
        // overflow.
        Write(0, 0x27, 0x15);  // clear flag A
    }
}

// Both timers run here, so a negative length taken at face value would raise their counts above a
// full period.
TEST_F(YmExtras, NegativeLengthLetsNoTimePass) {
    Write(0, 0x27, 0x0F);
    int32_t* noBuffers[2] = {nullptr, nullptr};
    YM2612_DacAndTimers_Update(noBuffers, -1000);
    EXPECT_EQ(YM2612.TimerA_Count, 0x400000);
    EXPECT_EQ(YM2612.TimerB_Count, 0x1000000);
    EXPECT_EQ(YM2612.Status_Flags, 0);
}

// Phase 3 is a released slot and phase 0 a restarted one. The key-on has to come with the overflow
// at sample 923, even though the timer's flag is disabled, and must leave the other five channels
// released.
TEST_F(YmExtras, CsmKeysChannelThreeOnTimerA) {
    Write(0, 0x27, 0x81);  // timer A running, CSM on, flag disabled
    const YM_Channel& ch3 = YM2612.Channels[2];
    Tick(922);
    for (const YM_Slot& s : ch3.Slots) EXPECT_EQ(s.Env_Phase, 3);
    Tick(1);
    for (const YM_Slot& s : ch3.Slots) EXPECT_EQ(s.Env_Phase, 0);
    EXPECT_EQ(YM2612.Status_Flags, 0);
    for (int c : {0, 1, 3, 4, 5}) {
        for (const YM_Slot& s : YM2612.Channels[c].Slots) EXPECT_EQ(s.Env_Phase, 3);
    }
}

TEST_F(YmExtras, CsmKeyControlRestartsOnlyReleasedSlots) {
    YM_Channel& ch3 = YM2612.Channels[2];
    // Slot 1 is made to look as if it were already sounding, with a recognisable count, so that a
    // restart would show in either field.
    ch3.Slots[1].Env_Phase = 2;
    ch3.Slots[1].Env_Count = 0x12000000;
    CSM_Key_Control();
    EXPECT_EQ(ch3.Slots[0].Env_Phase, 0);
    EXPECT_EQ(ch3.Slots[1].Env_Phase, 2);
    EXPECT_EQ(ch3.Slots[1].Env_Count, 0x12000000);
    EXPECT_EQ(ch3.Slots[2].Env_Phase, 0);
    EXPECT_EQ(ch3.Slots[3].Env_Phase, 0);
}

// ---------------------------------------------------------------------------
// DAC output

TEST_F(YmExtras, DacAddsNothingWhileDisabledGlobally) {
    Write(0, 0x2B, 0x80);
    Write(0, 0x2A, 0xFF);
    Tick(16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(left[i], 0);
        EXPECT_EQ(right[i], 0);
    }
}

// One write to 0x2A is held and added to all 16 output samples. It is centred on 128 and scaled by
// 128: (255 - 128) << 7 = 16256.
TEST_F(YmExtras, DacAddsTheHeldSampleWithChannelSixPanning) {
    DAC_Enable = 1;
    Write(0, 0x2B, 0x80);
    Write(0, 0x2A, 0xFF);
    WriteChannel(5, 0xB4, 0x40);  // right only
    Tick(16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(left[i], 0);
        EXPECT_EQ(right[i], (0xFF - 128) << 7);
    }
    Write(0, 0x2B, 0x00);  // DAC switched off
    Tick(4);
    EXPECT_EQ(right[0], 0);
}

// ---------------------------------------------------------------------------
// Pitch

TEST_F(YmExtras, AddPitchCarriesIntoTheBlock) {
    SetFrequency(1, 0x700, 3);
    YM_AddPitch(1, 0x200);
    EXPECT_EQ(YM2612.Channels[1].Fnum[0], 0x100);
    EXPECT_EQ(YM2612.Channels[1].Block[0], 4);
    EXPECT_EQ(YM2612.Regs[0][0xA1], 0x00);
    EXPECT_EQ(YM2612.Regs[0][0xA5], (4 << 3) | 1);
}

TEST_F(YmExtras, AddPitchBelowZeroBorrowsFromTheBlock) {
    SetFrequency(4, 0x100, 4);
    YM_AddPitch(4, -0x200);  // sum -0x100: block 3, F-number -0x100 + 2048
    EXPECT_EQ(YM2612.Channels[4].Fnum[0], 0x700);
    EXPECT_EQ(YM2612.Channels[4].Block[0], 3);
    EXPECT_EQ(YM2612.Regs[1][0xA1], 0x00);
    EXPECT_EQ(YM2612.Regs[1][0xA5], (3 << 3) | 7);

    SetFrequency(4, 0x010, 0);
    YM_AddPitch(4, -0x20);  // block 0 - 1 wraps to 7
    EXPECT_EQ(YM2612.Channels[4].Fnum[0], 0x7F0);
    EXPECT_EQ(YM2612.Channels[4].Block[0], 7);
}

TEST_F(YmExtras, MultiplyPitchKeepsOnlyElevenBitsAndThreeBlockBits) {
    // 1024 x 2 = 2048 carries one into the block and leaves F-number 0; block 7 + 1 = 8 then wraps
    // to 0.
    SetFrequency(2, 1024, 7);
    YM_MultiplyPitch(2, 2.0f);
    EXPECT_EQ(YM2612.Channels[2].Fnum[0], 0);
    EXPECT_EQ(YM2612.Channels[2].Block[0], 0);

    SetFrequency(5, 1500, 2);
    YM_MultiplyPitch(5, 2.0f);  // 3000 = 2048 + 952: block + 1, F-number 952
    EXPECT_EQ(YM2612.Channels[5].Fnum[0], 952);
    EXPECT_EQ(YM2612.Channels[5].Block[0], 3);
    EXPECT_EQ(YM2612.Regs[1][0xA2], 952 & 0xFF);

    SetFrequency(0, 0x26A, 4);
    YM_MultiplyPitch(0, 1.5f);  // 618 x 1.5 = 927
    EXPECT_EQ(YM2612.Channels[0].Fnum[0], 927);
    EXPECT_EQ(YM2612.Channels[0].Block[0], 4);
}

// Expected F-number and block after multiplying F-number 0x26A in block 4 by the factor.
struct FactorCase {
    float factor;
    int fnum;
    int block;
};

class YmMultiplyOddFactors : public YmExtras, public ::testing::WithParamInterface<FactorCase> {};

// Products that do not fit an unsigned 32-bit value saturate: negative and
// NaN give 0, huge ones 0xFFFFFFFF (block + 0x1FFFFF, that is block - 1
// modulo 8, with F-number 0x7FF).
TEST_P(YmMultiplyOddFactors, Saturate) {
    const FactorCase& fc = GetParam();
    SetFrequency(3, 0x26A, 4);
    YM_MultiplyPitch(3, fc.factor);
    EXPECT_EQ(YM2612.Channels[3].Fnum[0], fc.fnum);
    EXPECT_EQ(YM2612.Channels[3].Block[0], fc.block);
}

INSTANTIATE_TEST_SUITE_P(Factors, YmMultiplyOddFactors,
                         ::testing::Values(FactorCase{-1.0f, 0, 4}, FactorCase{std::nanf(""), 0, 4},
                                           FactorCase{1e30f, 0x7FF, 3},
                                           FactorCase{std::numeric_limits<float>::infinity(), 0x7FF, 3},
                                           FactorCase{0.0f, 0, 4}));

// A Phase_Inc of -1 marks an increment that must be worked out again. The zero-length update
// clears that mark without touching the null buffers, and rewriting an equal frequency must not
// set it again.
TEST_F(YmExtras, UnchangedPitchIsFilteredAsADuplicate) {
    SetFrequency(0, 0x26A, 4);
    int32_t* none[2] = {nullptr, nullptr};
    YM2612_Update(none, 0);  // increments are now fresh
    const YM2612_State before = YM2612;
    YM_MultiplyPitch(0, 1.0f);
    YM_AddPitch(0, 0);
    EXPECT_NE(YM2612.Channels[0].Slots[0].Phase_Inc, -1);
    EXPECT_EQ(std::memcmp(&YM2612.Channels, &before.Channels, sizeof before.Channels), 0);
    EXPECT_EQ(std::memcmp(&YM2612.Regs, &before.Regs, sizeof before.Regs), 0);
}

TEST_F(YmExtras, InvalidIndexesChangeNothing) {
    // Each channel gets its own F-number, so a stray write that copies one channel's pitch to
    // another would show.
    for (int c = 0; c < 6; ++c) SetFrequency(c, 0x300 + c, 2);
    const YM2612_State before = YM2612;
    for (int8_t c : {int8_t{6}, int8_t{-1}, int8_t{127}, int8_t{-128}}) {
        YM_MultiplyPitch(c, 2.0f);
        YM_AddPitch(c, 100);
        BackupTL(c);
        FadeVolumeYM2612(c, 0, 10);
        EXPECT_EQ(GetALG(c), 0);
    }
    for (int8_t s : {int8_t{4}, int8_t{-1}}) FadeVolumeYM2612(0, s, 10);
    EXPECT_TRUE(SameChip(YM2612, before));
}

// ---------------------------------------------------------------------------
// Fade, queries

TEST_F(YmExtras, FadeAttenuatesFromTheSavedLevel) {
    Write(1, 0x45, 0x20);  // channel 5, slot 1: TL 0x20
    BackupTL(4);
    EXPECT_EQ(YM2612.Channels[4].Slots[1].Saved_TL, 0x20);
    FadeVolumeYM2612(4, 1, 10);
    EXPECT_EQ(YM2612.Regs[1][0x45], 0x2A);
    EXPECT_EQ(YM2612.Channels[4].Slots[1].Total_Level, 0x2A);
    FadeVolumeYM2612(4, 1, 0);  // back to the saved level
    EXPECT_EQ(YM2612.Channels[4].Slots[1].Total_Level, 0x20);

    Write(0, 0x4C, 120);  // channel 1, slot 3
    BackupTL(0);
    FadeVolumeYM2612(0, 3, 200);
    EXPECT_EQ(YM2612.Regs[0][0x4C], 127);
}

// The algorithm is the low three bits of 0xB0, so 0x3D gives 5. The DAC state is bit 7 of 0x2B
// alone, which 0x7F shows by setting all the other bits.
TEST_F(YmExtras, Queries) {
    WriteChannel(4, 0xB0, 0x3D);
    EXPECT_EQ(GetALG(4), 5);
    EXPECT_EQ(GetALG(0), 0);
    EXPECT_EQ(GetDAC(), 0);
    Write(0, 0x2B, 0x80);
    EXPECT_EQ(GetDAC(), 1);
    Write(0, 0x2B, 0x7F);
    EXPECT_EQ(GetDAC(), 0);
}

// ---------------------------------------------------------------------------
// Snapshot

TEST_F(YmExtras, SaveAfterResetShowsThePowerOnImage) {
    uint8_t image[512];
    // The filler equals none of the expected values 0xFF, 0xC0 and 0, so a byte that the save
    // skips fails the check.
    std::memset(image, 0x5A, sizeof image);
    EXPECT_EQ(YM2612_Save(image), 0);
    for (int i = 0; i < 256; ++i) {
        uint8_t first = 0xFF;
        // The image holds 256 bytes per bank, indexed by register. 0xFF stands for registers the
        // reset does not write, 0xC0 turns on both output sides, and 0x2A keeps 0xFF although it
        // lies inside the zeroed range.
        if (i >= 0xB4 && i <= 0xB6) first = 0xC0;
        else if (i >= 0x22 && i <= 0xB2 && i != 0x2A) first = 0;
        uint8_t second = 0xFF;
        if (i >= 0xB4 && i <= 0xB6) second = 0xC0;
        else if (i >= 0x30 && i <= 0xB2) second = 0;
        EXPECT_EQ(image[i], first) << std::hex << i;
        EXPECT_EQ(image[256 + i], second) << std::hex << "0x1" << i;
    }
}

TEST_F(YmExtras, RestoreReplaysTheImage) {
    WriteChannel(1, 0xB0, 0x2C);
    SetFrequency(1, 0x26A, 4);
    Write(0, 0x35, 0x71);
    Write(0, 0x45, 0x1A);
    WriteChannel(4, 0xB0, 0x07);
    SetFrequency(4, 0x123, 6);
    Write(1, 0x4D, 0x33);
    Write(0, 0x22, 0x0C);
    Write(0, 0x28, 0xF1);  // key channel 2 on
    uint8_t image[512];
    YM2612_Save(image);

    // The reset wipes the chip, so everything checked below can only have come from the image.
    ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
    EXPECT_EQ(YM2612_Restore(image), 0);
    uint8_t again[512];
    YM2612_Save(again);
    // Equal images prove only that the register copies returned; the checks below show that the
    // decoded fields were rebuilt from them too.
    EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);

    EXPECT_EQ(YM2612.Channels[1].Algorithm, 4);
    EXPECT_EQ(YM2612.Channels[1].Feedback_Shift, 4);
    EXPECT_EQ(YM2612.Channels[1].Fnum[0], 0x26A);
    // The low four bits of 0x71 are 1, which is stored doubled.
    EXPECT_EQ(YM2612.Channels[1].Slots[1].Multiple, 2);
    EXPECT_EQ(YM2612.Channels[1].Slots[1].Total_Level, 0x1A);
    EXPECT_EQ(YM2612.Channels[4].Algorithm, 7);
    EXPECT_EQ(YM2612.Channels[4].Fnum[0], 0x123);
    EXPECT_EQ(YM2612.Channels[4].Block[0], 6);
    EXPECT_EQ(YM2612.Channels[4].Slots[3].Total_Level, 0x33);
    EXPECT_EQ(YM2612.LFO_Step, LFO_INC_TAB[4]);
    for (const YM_Slot& s : YM2612.Channels[1].Slots) EXPECT_EQ(s.Env_Phase, 0);  // key-on replayed
    for (const YM_Slot& s : YM2612.Channels[0].Slots) EXPECT_EQ(s.Env_Phase, 3);
}

// The hardware models keep a frequency's high byte in one latch for the
// whole chip until its low byte comes, so a restore must not replay the
// low bytes (0xA0...) before the high ones (0xA4...): every channel, in both
// banks, and channel 3's special frequencies, come back with their block and
// top F-number bits.
TEST(YmRestoreHardware, FrequenciesComeBackWhole) {
    for (const int model : {YM_MODEL_YM2612, YM_MODEL_YM3438}) {
        SCOPED_TRACE(model);
        ASSERT_EQ(YM2612_Init(kClock, 48000, 1, model), 0);
        // The four high bytes all differ (0x22, 0x3F, 0x31, 0x0C), so a channel that picked up
        // another's latched byte would come back with the wrong block or F-number.
        const struct { int channel, fnum, block; } notes[] = {{0, 0x26A, 4}, {2, 0x7FF, 7}, {4, 0x123, 6}, {5, 0x401, 1}};
        for (const auto& n : notes) SetFrequency(n.channel, n.fnum, n.block);
        const struct { int reg, fnum, block; } special[] = {{0xA9, 0x3C5, 5}, {0xA8, 0x1F0, 2}, {0xAA, 0x6A6, 3}};
        for (const auto& f : special) {
            // The special frequencies have their high bytes four registers up, as the normal ones
            // do: 0x3C5 in block 5 sends 0x2B to 0xAD, then 0xC5 to 0xA9.
            Write(0, f.reg + 4, (f.block << 3) | (f.fnum >> 8));
            Write(0, f.reg, f.fnum & 0xFF);
        }
        Write(0, 0x27, 0x40);  // channel 3 on its special frequencies
        uint8_t image[512];
        YM2612_Save(image);
        const OPN2_State before = YM2612.Hw;

        ASSERT_EQ(YM2612_Init(kClock, 48000, 1, model), 0);
        ASSERT_EQ(YM2612_Restore(image), 0);
        for (const auto& n : notes) {
            EXPECT_EQ(YM2612.Hw.channels[n.channel].fnum, n.fnum) << n.channel;
            EXPECT_EQ(YM2612.Hw.channels[n.channel].block, n.block) << n.channel;
        }
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(YM2612.Hw.specialFnum[slot], before.specialFnum[slot]) << slot;
            EXPECT_EQ(YM2612.Hw.specialBlock[slot], before.specialBlock[slot]) << slot;
        }
        uint8_t again[512];
        YM2612_Save(again);
        EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
    }
    // The chip is global, so it is put back on the default model for whatever runs next.
    ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
}

}  // namespace
