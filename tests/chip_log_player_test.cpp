// The VGM and GYM players: timing of waits at both rates, tempo and speed,
// the end of the data with and without a loop, pitch changes at frequency
// writes, the DAC term, independent channels, and records that would make a
// careless player read outside its data or spin forever.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_log_test_support.h"
#include "driver/chip_log_player.h"
#include "test_support.h"

using namespace chip_log_test;

namespace {

// ---------------------------------------------------------------------------
// Timing: how many output samples a log's waits are worth
// ---------------------------------------------------------------------------

struct TimingCase {
    const char* name;
    int rate;
    Bytes waits;   // played after the steady tone, before the end
    int expected;  // output samples rendered before the sound ends
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name << " at " << c.rate; }

class VgmTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(VgmTiming, RendersTheWaitedSamplesThenEnds) {
    const TimingCase& c = GetParam();
    ChipLogDriver d(c.rate);
    SoundChannel& channel = d.Start(d.AddVgm(Concat({kSteadyTone, c.waits, kEnd}), -1.0));
    EXPECT_EQ(d.CountRendered(channel, kSteadyLevel), c.expected);
    EXPECT_EQ(channel.mediaType, MEDIA_NONE);
    EXPECT_EQ(channel.position, -1);
}

const TimingCase kVgmTiming[] = {
    {"0x62 one frame", 48000, kFrameWait, 800},
    {"0x62 one frame", 44100, kFrameWait, 735},
    {"0x61 735", 48000, Wait(735), 800},
    {"0x61 735", 44100, Wait(735), 735},
    {"0x63 one PAL frame", 48000, {0x63}, 960},
    {"0x63 one PAL frame", 44100, {0x63}, 882},
    {"735 waits of 1", 48000, Repeat(Wait(1), 735), 800},
    {"735 short waits of 1", 48000, Repeat({0x70}, 735), 800},
    {"735 short waits of 1", 44100, Repeat({0x70}, 735), 735},
    {"0x7F waits 16", 44100, {0x7F}, 16},
    {"0x80 waits 0", 48000, {0x80}, 0},
    {"0x8F waits 15", 44100, {0x8F}, 15},
    {"0x61 0 waits 0", 48000, Wait(0), 0},
    {"three seconds", 48000, Repeat(Wait(44100), 3), 144000},
    {"0x4F and unknown bytes take no time", 44100, Concat({{0x4F, 0x00, 0x00, 0x64, 0x9F}, kFrameWait}), 735},
    // Other chips' commands carry operands that look like waits here.
    {"other chips' commands skip their operands", 44100,
     Concat({{0x30, 0x62, 0x40, 0x62, 0x51, 0x62, 0x62, 0x5F, 0x62, 0x62, 0xA0, 0x62, 0x62},
             {0xC0, 0x62, 0x62, 0x62, 0xE1, 0x62, 0x62, 0x62, 0x62, 0xFF, 0x62, 0x62, 0x62, 0x62},
             kFrameWait}),
     735},
};

INSTANTIATE_TEST_SUITE_P(Table, VgmTiming, ::testing::ValuesIn(kVgmTiming));

class GymTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(GymTiming, RendersTheWaitedSamplesThenEnds) {
    const TimingCase& c = GetParam();
    ChipLogDriver d(c.rate);
    SoundChannel& channel = d.Start(d.AddGym(Concat({kGymSteadyTone, c.waits}), -1.0));
    EXPECT_EQ(d.CountRendered(channel, kSteadyLevel), c.expected);
    EXPECT_EQ(channel.mediaType, MEDIA_NONE);
}

const TimingCase kGymTiming[] = {
    {"one frame", 48000, kGymWait, 800},
    {"one frame", 44100, kGymWait, 735},
    {"60 frames are one second", 48000, Repeat(kGymWait, 60), 48000},
    {"60 frames are one second", 44100, Repeat(kGymWait, 60), 44100},
    {"bytes above 4 take no time", 48000, {5, 0x80, 0xFF, 0}, 800},
};

INSTANTIATE_TEST_SUITE_P(Table, GymTiming, ::testing::ValuesIn(kGymTiming));

// The fraction of a wait carries over from frame to frame: ten waits of 100
// log samples at 48000 Hz are 1088.4 output samples.
TEST(VgmPlayer, FractionCarriesAcrossFrames) {
    ChipLogDriver d(48000);
    SoundChannel& channel = d.Start(d.AddVgm(Concat({kSteadyTone, Repeat(Wait(100), 10), kEnd}), -1.0));
    d.Frame();
    // Eight waits were read to fill the frame: 870.748 samples, 800 paid.
    EXPECT_NEAR(channel.pendingSamples, 70.748, 1e-3);
    EXPECT_EQ(d.CountRendered(channel, kSteadyLevel), 1088 - 800);
}

// ---------------------------------------------------------------------------
// Tempo and speed
// ---------------------------------------------------------------------------

TEST(ChipLogTempo, TempoAndSpeedScaleTheWaits) {
    // A sample is rendered while at least one is owed, so at half speed the
    // last half sample of the wait is left over: 1599.
    struct Case { float speed, tempo; int expected; };
    for (const Case c : {Case{1.0f, 2.0f, 400}, Case{2.0f, 1.0f, 400}, Case{0.5f, 1.0f, 1599},
                         Case{2.0f, 0.25f, 1599}}) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " tempo " << c.tempo);
        ChipLogDriver d(48000);
        SoundChannel& vgm = d.Start(d.AddVgm(Concat({kSteadyTone, kFrameWait, kEnd}), -1.0));
        vgm.speed = c.speed;
        vgm.tempo = c.tempo;
        EXPECT_EQ(d.CountRendered(vgm, kSteadyLevel), c.expected);
        SoundChannel& gym = d.Start(d.AddGym(Concat({kGymSteadyTone, kGymWait}), -1.0));
        gym.speed = c.speed;
        gym.tempo = c.tempo;
        EXPECT_EQ(d.CountRendered(gym, kSteadyLevel), c.expected);
    }
}

// With tempo or speed 0 the log stops where it is, and the chips go on
// sounding the note it left on; tempo 1 lets the log go on from there.
TEST(ChipLogTempo, ZeroFreezesTheLogWhileTheNoteSounds) {
    for (bool useSpeed : {false, true}) {
        SCOPED_TRACE(useSpeed ? "speed 0" : "tempo 0");
        ChipLogDriver d(48000);
        SoundChannel& channel =
            d.Start(d.AddVgm(Concat({kSteadyTone, kFrameWait, kToneOff, kFrameWait, kEnd}), -1.0));
        (useSpeed ? channel.speed : channel.tempo) = 0.0f;
        for (int f = 0; f < 5; ++f) {
            d.Frame();
            for (int s = 0; s < d.n(); ++s) ASSERT_EQ(channel.renderLeft[s], kSteadyLevel) << f << " " << s;
        }
        EXPECT_EQ(channel.position, static_cast<int32_t>(kSteadyTone.size() + 1));
        (useSpeed ? channel.speed : channel.tempo) = 1.0f;
        d.Frame();  // the first wait, still owed in full
        EXPECT_EQ(channel.renderLeft[d.n() - 1], kSteadyLevel);
        d.Frame();  // the tone is off for the second wait
        EXPECT_EQ(channel.renderLeft[0], 0);
        EXPECT_GE(channel.mediaIndex, 0);
        d.Frame();
        EXPECT_LT(channel.mediaIndex, 0);
    }
}

// Absurd tempo values make the log race, but every frame still ends, the
// note keeps sounding, and a sane tempo afterwards brings the log back.
TEST(ChipLogTempo, NonFiniteOrHugeTempoStaysBounded) {
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f, -5.0f};
    for (float tempo : values) {
        SCOPED_TRACE(tempo);
        ChipLogDriver d(48000);
        // Loops over a long path of waits and writes.
        SoundChannel& channel = d.Start(
            d.AddVgm(Concat({kSteadyTone, Repeat(Concat({Psg(0x90), {0x70}}), 500), kEnd}), 0.0));
        channel.tempo = tempo;
        for (int f = 0; f < 3; ++f) d.Frame();
        EXPECT_GE(channel.mediaIndex, 0) << "a looping sound with waits keeps playing";
        channel.tempo = 1.0f;
        d.Frame();
        d.Frame();
        // No NaN, infinity or endless debt is left behind.
        EXPECT_TRUE(std::isfinite(channel.pendingSamples));
        EXPECT_GE(channel.pendingSamples, 0.0f);
        EXPECT_EQ(channel.renderLeft[d.n() - 1], kSteadyLevel);
    }
}

// ---------------------------------------------------------------------------
// End of data and loops
// ---------------------------------------------------------------------------

TEST(ChipLogEnd, EndMidFrameLeavesTheRestSilentAndFreesTheChannel) {
    ChipLogDriver d(48000);
    const int vgmEntry = d.AddVgm(Concat({kSteadyTone, Wait(300), kEnd}), -1.0);
    const int gymEntry = d.AddGym(kGymSteadyTone, -1.0);  // ends at the marker, before any wait
    SoundChannel& vgm = d.Start(vgmEntry);
    SoundChannel& gym = d.Start(gymEntry);
    d.Frame();
    const int rendered = 300 * 800 / 735;  // 326.5: 326 whole samples
    for (int s = 0; s < d.n(); ++s) {
        ASSERT_EQ(vgm.renderLeft[s], s < rendered ? kSteadyLevel : 0) << s;
        ASSERT_EQ(gym.renderLeft[s], 0) << s;
    }
    for (SoundChannel* channel : {&vgm, &gym}) {
        EXPECT_EQ(channel->mediaIndex, -1);
        EXPECT_EQ(channel->mediaType, MEDIA_NONE);
        EXPECT_EQ(channel->position, -1);
        EXPECT_EQ(channel->age, 1) << "the last frame is still mixed";
    }
    // The mixed frame carries the sound up to its end.
    EXPECT_NE(d.driver().mix[0][rendered - 1], 0);
    EXPECT_EQ(d.driver().mix[0][rendered], 0);
    // The free channel is taken first by the next sound.
    EXPECT_EQ(d.driver().PlaySound(static_cast<int16_t>(vgmEntry), 0, 0, 0, 0), 0);
}

TEST(ChipLogEnd, LoopRestartsInTheSameFrameWithoutAGap) {
    for (int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        ChipLogDriver d(rate);
        // The loop point is the wait after the tone set-up: 100 log samples
        // per pass, several passes per frame.
        const Bytes vgm = Concat({kSteadyTone, Wait(100), kEnd});
        SoundChannel& vgmChannel = d.Start(d.AddVgm(vgm, static_cast<double>(kSteadyTone.size())));
        SoundChannel& gymChannel = d.Start(d.AddGym(Concat({kGymSteadyTone, kGymWait}), 0.0));
        for (int f = 0; f < 30; ++f) {
            d.Frame();
            for (int s = 0; s < d.n(); ++s) {
                ASSERT_EQ(vgmChannel.renderLeft[s], kSteadyLevel) << "frame " << f << " slot " << s;
                ASSERT_EQ(gymChannel.renderLeft[s], kSteadyLevel) << "frame " << f << " slot " << s;
            }
        }
        EXPECT_GE(vgmChannel.mediaIndex, 0);
        EXPECT_GE(gymChannel.mediaIndex, 0);
        // 30 frames at 735 log samples each, 100 per pass: 220.5 passes.
        const int32_t expectedPosition = static_cast<int32_t>(kSteadyTone.size());
        EXPECT_EQ(vgmChannel.position, expectedPosition + 3);
    }
}

// A loop that comes back to the end without passing a wait would spin for
// ever: such a sound ends in the frame that finds it.
TEST(ChipLogEnd, LoopWithoutAWaitEndsTheSound) {
    struct Case { const char* name; Bytes data; double loop; };
    const Case vgmCases[] = {
        {"only the end command", kEnd, 0.0},
        {"writes but no wait", Concat({kSteadyTone, kEnd}), 0.0},
        {"waits of zero", Concat({kSteadyTone, Wait(0), {0x80, 0x80}, kEnd}), 0.0},
        {"unknown bytes", Concat({Bytes(5000, 0x31), kEnd}), 0.0},
        {"the wait is before the loop point", Concat({kSteadyTone, kFrameWait, kSteadyTone, kEnd}), 9.0},
        {"empty record", {}, 0.0},
    };
    for (const Case& c : vgmCases) {
        SCOPED_TRACE(c.name);
        ChipLogDriver d(48000);
        SoundChannel& channel = d.Start(d.AddVgm(c.data, c.loop));
        for (int f = 0; f < 3 && channel.mediaIndex >= 0; ++f) d.Frame();
        EXPECT_LT(channel.mediaIndex, 0);
    }
    const Case gymCases[] = {
        {"empty file", {}, 0.0},
        {"writes but no wait", kGymSteadyTone, 0.0},
        {"bytes above 4", Bytes(5000, 0x99), 0.0},
    };
    for (const Case& c : gymCases) {
        SCOPED_TRACE(c.name);
        ChipLogDriver d(48000);
        SoundChannel& channel = d.Start(d.AddGym(c.data, c.loop));
        d.Frame();
        EXPECT_LT(channel.mediaIndex, 0);
        for (int s = 0; s < d.n(); ++s) ASSERT_EQ(channel.renderLeft[s], 0);
    }
}

// ---------------------------------------------------------------------------
// Pitch: offset then factor, applied at the log's next frequency write
// ---------------------------------------------------------------------------

TEST(ChipLogPitch, PsgPeriodChangesAtTheNextWrite) {
    // Tone 0: period 0x0FE, then after a frame 0x100.
    const Bytes period0FE = Concat({Psg(0x8E), Psg(0x0F), Psg(0x90)});
    const Bytes period100 = Concat({Psg(0x80), Psg(0x10)});
    const Bytes vgm = Concat({period0FE, kFrameWait, kFrameWait, period100, kFrameWait, kEnd});
    const Bytes gym = Concat({{3, 0x8E, 3, 0x0F, 3, 0x90}, kGymWait, kGymWait, {3, 0x80, 3, 0x10}, kGymWait});
    ChipLogDriver d(48000);
    SoundChannel& v = d.Start(d.AddVgm(vgm, -1.0));
    SoundChannel& g = d.Start(d.AddGym(gym, -1.0));
    d.Frame();
    for (SoundChannel* c : {&v, &g}) {
        EXPECT_EQ(c->psgState.Reg[0], 0x0FE) << "the log's own period";
        c->pitchOffset = 2;
        c->pitch = 2.0f;
    }
    d.Frame();
    EXPECT_EQ(v.psgState.Reg[0], 0x0FE) << "a held note keeps its period";
    EXPECT_EQ(g.psgState.Reg[0], 0x0FE);
    d.Frame();
    // (0x100 - 2) / 2: the offset first, then the factor.
    EXPECT_EQ(v.psgState.Reg[0], 0x07F);
    EXPECT_EQ(g.psgState.Reg[0], 0x07F);
    EXPECT_EQ(v.psgState.Song_Reg[0], 0x100);
}

TEST(ChipLogPitch, NeutralSettingsKeepTheLogsPeriods) {
    ChipLogDriver d(48000);
    SoundChannel& v = d.Start(d.AddVgm(Concat({Psg(0xA5), Psg(0x3A), Psg(0xCF), Psg(0x01), kFrameWait}), -1.0));
    d.Frame();
    EXPECT_EQ(v.psgState.Reg[2], 0x3A5);
    EXPECT_EQ(v.psgState.Reg[4], 0x01F);
}

// A speed of 0 has no frequency factor to give: the writes before the log
// freezes keep the log's periods.
TEST(ChipLogPitch, SpeedZeroLeavesThePeriodAlone) {
    ChipLogDriver d(48000);
    SoundChannel& v = d.Start(d.AddVgm(Concat({Psg(0x8E), Psg(0x0F), kFrameWait, kEnd}), -1.0));
    v.speed = 0.0f;
    d.Frame();
    EXPECT_EQ(v.psgState.Reg[0], 0x0FE);
}

// FM: the F-number low byte completes a frequency; channel 1 of port 1 is
// FM channel 4.
TEST(ChipLogPitch, FmFrequencyChangesAtTheNextWrite) {
    // Block 4 with F-number 0x26A, then after two frames F-number 0x270.
    const Bytes vgm = Concat({Fm0(0xA4, 0x22), Fm0(0xA0, 0x6A), Fm1(0xA5, 0x22), Fm1(0xA1, 0x6A), kFrameWait,
                              kFrameWait, Fm0(0xA4, 0x22), Fm0(0xA0, 0x70), Fm1(0xA5, 0x22), Fm1(0xA1, 0x70),
                              kFrameWait, kEnd});
    const Bytes gym = Concat({GymFm0(0xA4, 0x22), GymFm0(0xA0, 0x6A), GymFm1(0xA5, 0x22), GymFm1(0xA1, 0x6A),
                              kGymWait, kGymWait, GymFm0(0xA4, 0x22), GymFm0(0xA0, 0x70), GymFm1(0xA5, 0x22),
                              GymFm1(0xA1, 0x70), kGymWait});
    ChipLogDriver d(48000);
    SoundChannel& v = d.Start(d.AddVgm(vgm, -1.0));
    SoundChannel& g = d.Start(d.AddGym(gym, -1.0));
    d.Frame();
    for (SoundChannel* c : {&v, &g}) {
        for (int fm : {0, 4}) {
            EXPECT_EQ(c->fmState.Channels[fm].Fnum[0], 0x26A) << fm;
            EXPECT_EQ(c->fmState.Channels[fm].Block[0], 4) << fm;
        }
        c->pitchOffset = 10;
        c->pitch = 2.0f;
    }
    d.Frame();
    for (SoundChannel* c : {&v, &g}) {
        EXPECT_EQ(c->fmState.Channels[0].Fnum[0], 0x26A) << "a held note keeps its frequency";
    }
    d.Frame();
    for (SoundChannel* c : {&v, &g}) {
        // (0x270 + 10) x 2 = 0x4F4 at block 4: the offset first, then the factor.
        for (int fm : {0, 4}) {
            EXPECT_EQ(c->fmState.Channels[fm].Fnum[0], 0x4F4) << fm;
            EXPECT_EQ(c->fmState.Channels[fm].Block[0], 4) << fm;
        }
        EXPECT_EQ(c->fmState.Regs[0][0xA0], 0xF4);
        EXPECT_EQ(c->fmState.Regs[0][0xA4], 0x24);
        EXPECT_EQ(c->fmState.Regs[1][0xA1], 0xF4);
        EXPECT_EQ(c->fmState.Regs[1][0xA5], 0x24);
    }
}

// A log may write an F-number low byte alone: the chip keeps the high byte
// it last received. The pitch controls start again from the log's own high
// byte each time, so a transposition never builds on itself.
TEST(ChipLogPitch, LowByteAloneDoesNotCompoundTheAdjustment) {
    const Bytes lowOnly = Fm0(0xA0, 0x6A);
    const Bytes vgm = Concat({Fm0(0xA4, 0x22), lowOnly, kFrameWait, lowOnly, kFrameWait, lowOnly, kFrameWait,
                              Fm0(0xA0, 0x70), kFrameWait, kEnd});
    ChipLogDriver d(48000);
    SoundChannel& v = d.Start(d.AddVgm(vgm, -1.0));
    v.pitch = 1.5f;  // set before the first frame: every write is transposed
    // 0x26A x 1.5 = 0x39F at block 4, however often the low byte comes.
    for (int frame = 0; frame < 3; ++frame) {
        d.Frame();
        EXPECT_EQ(v.fmState.Channels[0].Fnum[0], 0x39F) << "frame " << frame;
        EXPECT_EQ(v.fmState.Channels[0].Block[0], 4) << "frame " << frame;
    }
    d.Frame();
    EXPECT_EQ(v.fmState.Channels[0].Fnum[0], 0x3A8) << "0x270 x 1.5";
}

// Two FM channels at full level and a PSG tone add up beyond 16 bits within
// the channel; the mixer reads only the low 16 bits, so the driver counts
// those samples as wrapped.
TEST(ChipLogLevels, ASumBeyondSixteenBitsIsCountedAsWrapped) {
    Bytes fullFm;
    for (uint8_t ch : {0, 1}) {
        fullFm = Concat({fullFm, Fm0(0xB0 + ch, 0x07)});                      // algorithm 7
        for (uint8_t op : {0x50, 0x54, 0x58, 0x5C}) fullFm = Concat({fullFm, Fm0(op + ch, 0x1F)});  // AR 31
        fullFm = Concat({fullFm, Fm0(0xA4 + ch, 0x22), Fm0(0xA0 + ch, 0x6A), Fm0(0x28, 0xF0 | ch)});
    }
    ChipLogDriver d(48000, 1);
    SoundChannel& channel = d.Start(d.AddVgm(Concat({fullFm, kSteadyTone, Repeat(kFrameWait, 4), kEnd}), -1.0));
    uint64_t beyond = 0;
    for (int f = 0; f < 4; ++f) {
        d.Frame();
        for (int s = 0; s < d.n(); ++s) beyond += channel.renderLeft[s] > 32767 || channel.renderLeft[s] < -32768;
    }
    ASSERT_GT(beyond, 0u) << "the fixture must exceed 16 bits";
    EXPECT_EQ(d.driver().wrappedSamples, 2 * beyond) << "both sides of each such sample";
}

// ---------------------------------------------------------------------------
// The DAC
// ---------------------------------------------------------------------------

// The DAC byte 0xFF plays as 127 x 256 / 3 = 10837 in the centre, and only
// while register 0x2B enables the DAC; the log's DAC data never reaches the
// chip, whose own DAC sample stays as the reset left it.
TEST(ChipLogDac, HeardOnlyWhileRegister2BEnablesIt) {
    ChipLogDriver d(48000);
    SoundChannel& channel = d.Start(d.AddVgm(
        Concat({Fm0(0x2A, 0xFF), kFrameWait, Fm0(0x2B, 0x80), kFrameWait, Fm0(0x2B, 0x00), kFrameWait, kEnd}),
        -1.0));
    const int32_t expected[] = {0, 10837, 0};
    for (int32_t level : expected) {
        d.Frame();
        for (int s = 0; s < d.n(); ++s) {
            ASSERT_EQ(channel.renderLeft[s], level) << s;
            ASSERT_EQ(channel.renderRight[s], level) << s;
        }
        EXPECT_EQ(channel.fmState.DAC_Sample, 0);
    }
}

TEST(ChipLogDac, SamplesFromTheDataBlockAndSeeks) {
    ChipLogDriver d(44100);  // a wait of 1 is exactly one output sample
    const Bytes log = Concat({DataBlock({0xC0, 0x00, 0xFF}), Fm0(0x2B, 0x80), {0x81, 0x81, 0x81}, Seek(0),
                              {0x81}, Seek(1000), {0x81}, kEnd});
    SoundChannel& channel = d.Start(d.AddVgm(log, -1.0));
    d.Frame();
    // 0xC0 is +64 (a third of full scale: 5461), 0x00 the bottom, 0xFF the
    // top; a seek past the end of the record plays silence.
    const int32_t expected[] = {5461, -10922, 10837, 5461, 0, 0};
    for (int s = 0; s < 6; ++s) EXPECT_EQ(channel.renderLeft[s], expected[s]) << s;
    EXPECT_EQ(d.driver().vgmList[0].blockStart, 7);
    EXPECT_LT(channel.mediaIndex, 0);
}

// Before any data block the DAC reads from the start of the record, and a
// loop goes back to the latest block (here none: the start again).
TEST(ChipLogDac, ReadsStartAtTheRecordsFirstByte) {
    ChipLogDriver d(44100, 1);
    // The first bytes, 0x00 and 0x0F, are no commands and are stepped over;
    // as samples they are near the bottom of the DAC's range.
    const int entry = d.AddVgm(Concat({{0x00, 0x0F}, Fm0(0x2B, 0x80), {0x81, 0x81}, kEnd}), 0.0);
    SoundChannel& channel = d.Start(entry);
    d.Frame();
    EXPECT_EQ(channel.renderLeft[0], -10922);
    EXPECT_EQ(channel.renderLeft[1], -9642);
    EXPECT_EQ(channel.renderLeft[2], -10922) << "the loop reads from the start again";
    EXPECT_EQ(channel.renderLeft[3], -9642);
}

TEST(ChipLogDac, RecordSettingSwitchesTheDacAtTheStart) {
    ChipLogDriver d(48000);
    SoundChannel& channel = d.Start(d.AddVgm(Concat({Fm0(0x2A, 0xFF), kFrameWait, kEnd}), -1.0, 0x80));
    d.Frame();
    EXPECT_EQ(channel.renderLeft[0], 10837);
    EXPECT_EQ(channel.fmState.DAC_Switch, 0x80);
}

// GYM: DAC writes go to the chip, the player adds no DAC term, and a new
// sound starts with the DAC off whatever the last one left.
TEST(ChipLogDac, GymWritesTheChipAndStartsWithTheDacOff) {
    ChipLogDriver d(48000, 1);
    const int dacOn = d.AddGym(Concat({GymFm0(0x2B, 0x80), GymFm0(0x2A, 0xFF), kGymWait, kGymWait}), -1.0);
    const int quiet = d.AddGym(kGymWait, -1.0);
    SoundChannel& channel = d.Start(dacOn);
    d.Frame();
    EXPECT_EQ(channel.fmState.DAC_Switch, 0x80);
    EXPECT_EQ(channel.fmState.DAC_Sample, 16256);  // the chip holds the byte 0xFF
    for (int s = 0; s < d.n(); ++s) ASSERT_EQ(channel.renderLeft[s], 0) << s;
    d.Start(quiet);
    d.Frame();
    EXPECT_EQ(channel.fmState.DAC_Switch, 0);
}

// ---------------------------------------------------------------------------
// Channels and the start of a sound
// ---------------------------------------------------------------------------

TEST(ChipLogChannels, TwoChannelsOnOneRecordPlayIndependently) {
    ChipLogDriver d(48000);
    const int entry = d.AddVgm(Concat({kSteadyTone, kFrameWait, kToneOff, kFrameWait, kEnd}), -1.0);
    SoundChannel& first = d.Start(entry);
    d.Frame();
    SoundChannel& second = d.Start(entry);
    d.Frame();
    // The first plays its silent second frame, the second its first frame.
    for (int s = 0; s < d.n(); ++s) {
        ASSERT_EQ(first.renderLeft[s], 0) << s;
        ASSERT_EQ(second.renderLeft[s], kSteadyLevel) << s;
    }
    EXPECT_EQ(first.psgState.Reg[1], 15);
    EXPECT_EQ(second.psgState.Reg[1], 0);
    d.Frame();
    EXPECT_LT(first.mediaIndex, 0);
    EXPECT_GE(second.mediaIndex, 0);
}

// A new sound silences the PSG generators the last one left on; their
// periods stay.
TEST(ChipLogChannels, StartSilencesThePsg) {
    ChipLogDriver d(48000, 1);
    const int tone = d.AddVgm(Concat({kSteadyTone, Psg(0xB0), Psg(0xD0), Psg(0xF0), kFrameWait, kEnd}), -1.0);
    const int quiet = d.AddGym(kGymWait, -1.0);
    SoundChannel& channel = d.Start(tone);
    d.Frame();
    EXPECT_EQ(channel.psgState.Reg[1], 0);
    d.Start(quiet);
    d.Frame();
    for (int r : {1, 3, 5, 7}) EXPECT_EQ(channel.psgState.Reg[r], 15) << r;
    for (int s = 0; s < d.n(); ++s) ASSERT_EQ(channel.renderLeft[s], 0) << s;
}

// ---------------------------------------------------------------------------
// Hostile records: nothing read outside the data, bounded work
// ---------------------------------------------------------------------------

// A command or operand cut off by the end of the data acts as the end of the
// data: a sound that plays once ends there, a looping one goes back to its
// loop point.
TEST(ChipLogHostile, CommandCutOffByTheEndActsAsTheEnd) {
    const Bytes cutOff[] = {
        {0x50}, {0x52, 0x2B}, {0x53}, {0x4F}, {0x61, 0x10}, {0xE0, 1, 2, 3},
        {0x67, 0x66, 0x00, 0x10}, {0x67, 0x66, 0x00, 0x04, 0x00, 0x00, 0x00, 0xAA},  // block of 4, 1 present
        Concat({{0x67, 0x66, 0x00}, Le32(0xFFFFFFFFu)}),
    };
    for (const Bytes& tail : cutOff) {
        SCOPED_TRACE(testing::PrintToString(tail));
        ChipLogDriver d(48000);
        const Bytes data = Concat({kSteadyTone, kFrameWait, tail});
        SoundChannel& once = d.Start(d.AddVgm(data, -1.0));
        SoundChannel& looping = d.Start(d.AddVgm(data, 0.0));
        for (int f = 0; f < 4; ++f) d.Frame();
        EXPECT_LT(once.mediaIndex, 0);
        EXPECT_GE(looping.mediaIndex, 0);
        EXPECT_EQ(looping.renderLeft[d.n() - 1], kSteadyLevel);
        EXPECT_EQ(d.driver().vgmList[0].blockStart, 0) << "an incomplete block is not taken";
    }
    const Bytes gymCutOff[] = {{1}, {1, 0x2B}, {2, 0xA0}, {3}};
    for (const Bytes& tail : gymCutOff) {
        SCOPED_TRACE(testing::PrintToString(tail));
        ChipLogDriver d(48000);
        SoundChannel& once = d.Start(d.AddGym(Concat({kGymSteadyTone, kGymWait, tail}), -1.0));
        SoundChannel& looping = d.Start(d.AddGym(Concat({kGymSteadyTone, kGymWait, tail}), 0.0));
        for (int f = 0; f < 4; ++f) d.Frame();
        EXPECT_LT(once.mediaIndex, 0);
        EXPECT_GE(looping.mediaIndex, 0);
    }
}

TEST(ChipLogHostile, LoopPointOutsideTheDataEndsTheSound) {
    const Bytes data = Concat({kSteadyTone, kFrameWait, kEnd});
    for (double loop : {static_cast<double>(data.size()), 1e12, std::numeric_limits<double>::infinity(),
                        std::nan("")}) {
        SCOPED_TRACE(loop);
        ChipLogDriver d(48000);
        SoundChannel& channel = d.Start(d.AddVgm(data, loop));
        EXPECT_EQ(d.CountRendered(channel, kSteadyLevel), 800);
    }
}

// Bounded work even when waits never add up to a sample: the frame renders
// its slots once the command budget is spent.
TEST(ChipLogHostile, EndlessCommandsWithinOneFrameAreBounded) {
    ChipLogDriver d(48000);
    // Each pass has a wait, but a tempo this large makes every pass pay off
    // less than one output sample.
    SoundChannel& channel = d.Start(d.AddVgm(Concat({kSteadyTone, Repeat(Fm0(0x30, 0x01), 1000), {0x70}, kEnd}), 0.0));
    channel.tempo = 3e38f;
    d.Frame();
    d.Frame();
    EXPECT_GE(channel.mediaIndex, 0);
    for (int s = 0; s < d.n(); ++s) ASSERT_EQ(channel.renderLeft[s], kSteadyLevel) << s;
}

// A frame's work is capped by a number of commands, not by the log: a run of
// writes longer than the budget is spread over frames (the chips sound on
// meanwhile), and the log goes on from where the previous frame left it.
TEST(ChipLogHostile, AFrameRunsAtMostTheCommandBudget) {
    ChipLogDriver d(48000);
    const int budget = tessary::kFrameCommandBudget;
    const int writes = budget + 100;
    // The tone is three PSG writes of two bytes; each FM write takes three.
    SoundChannel& channel =
        d.Start(d.AddVgm(Concat({kSteadyTone, Repeat(Fm0(0x30, 0x01), writes), kFrameWait, kEnd}), -1.0));
    d.Frame();
    EXPECT_EQ(channel.position, 6 + 3 * (budget - 3));
    EXPECT_EQ(channel.renderLeft[d.n() - 1], kSteadyLevel);
    d.Frame();
    EXPECT_EQ(channel.position, 6 + 3 * writes + 1) << "the rest of the writes, then the wait";
    EXPECT_GE(channel.mediaIndex, 0);
}

TEST(ChipLogHostile, RecordWithoutDataEnds) {
    ChipLogDriver d(48000);
    const int entry = d.AddVgm(kFrameWait, 0.0);
    d.driver().vgmList[0].data.reset();  // a length that promises bytes it has not got
    SoundChannel& channel = d.Start(entry);
    d.Frame();
    EXPECT_LT(channel.mediaIndex, 0);
}

// ---------------------------------------------------------------------------
// Files written by other tools
// ---------------------------------------------------------------------------

// A version 1.10 PSG-only sound effect: sixteen frames of waits, then the end.
TEST(ChipLogRealFiles, PsgSoundEffectFromAnotherToolSounds) {
    REQUIRE_DATA(path, "tests/data/third-party/zoleco_pickupCoin0.vgm");
    ChipLogDriver d(48000);
    SoundFile& entry = d.driver().bank[15];
    entry.SetFile(path.c_str(), MEDIA_VGM, 0, -1.0);
    ASSERT_EQ(entry.Load(&d.driver()), 0);
    ASSERT_EQ(entry.mediaIndex, 0);
    SoundChannel& channel = d.Start(15);
    int frames = 0;
    int loud = 0;
    while (channel.mediaIndex >= 0 && frames < 100) {
        d.Frame();
        ++frames;
        for (int s = 0; s < d.n(); ++s) loud += d.driver().mix[0][s] != 0;
    }
    EXPECT_EQ(frames, 17);  // 16 waits of one frame, then the end at the start of the 17th
    EXPECT_GT(loud, 16 * 800 / 4) << "a square wave is high about half the time";
}

// Upward crossings of the mean level of mix[0] over frames [first, last).
int CountCycles(const std::vector<int16_t>& left, size_t first, size_t last) {
    double mean = 0.0;
    for (size_t i = first; i < last; ++i) mean += left[i];
    mean /= static_cast<double>(last - first);
    int cycles = 0;
    for (size_t i = first + 1; i < last; ++i) cycles += left[i - 1] < mean && left[i] >= mean;
    return cycles;
}

// A benchmark log with a known FM tone (251.152 Hz, 0-2 s) and a known PSG
// tone (440.397 Hz, 2.5-4.5 s): both come out at their pitch and in time.
TEST(ChipLogRealFiles, KnownTonesComeOutAtTheirPitch) {
    REQUIRE_DATA(path, "bench/logs/test_note.vgm");
    for (int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        ChipLogDriver d(rate);
        SoundFile& entry = d.driver().bank[15];
        entry.SetFile(path.c_str(), MEDIA_VGM, 0, -1.0);
        ASSERT_EQ(entry.Load(&d.driver()), 0);
        ASSERT_EQ(entry.mediaIndex, 0);
        SoundChannel& channel = d.Start(15);
        std::vector<int16_t> left;
        while (channel.mediaIndex >= 0 && left.size() < static_cast<size_t>(rate) * 10) {
            d.Frame();
            left.insert(left.end(), d.driver().mix[0], d.driver().mix[0] + d.n());
        }
        // 5 s of log: the end comes in the last frame or at the start of the next.
        EXPECT_GE(left.size(), static_cast<size_t>(rate) * 5);
        EXPECT_LE(left.size(), static_cast<size_t>(rate) * 5 + d.n());
        const auto At = [rate](double seconds) { return static_cast<size_t>(seconds * rate); };
        // 1.5 s of each tone.
        EXPECT_NEAR(CountCycles(left, At(0.25), At(1.75)), 251.152 * 1.5, 2.0);
        EXPECT_NEAR(CountCycles(left, At(2.75), At(4.25)), 440.397 * 1.5, 2.0);
        // Silence between them and after them.
        for (size_t i = At(2.05); i < At(2.45); ++i) ASSERT_EQ(left[i], 0) << i;
        for (size_t i = At(4.55); i < left.size(); ++i) ASSERT_EQ(left[i], 0) << i;
    }
}

}  // namespace
