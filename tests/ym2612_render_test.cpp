// Sample generation of the YM2612: what reaches the buffers, when, and at
// which pitch.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "chips/ym2612.h"
#include "tests/test_support.h"

namespace {

constexpr int kClock = 7670453;
constexpr int32_t kEnvEnd = 0x20000000;
constexpr int32_t kFullLevelDecay = 0x10000000;  // decay section, level 0
constexpr uint32_t kPeakPhase = 1u << 24;        // sine position 1024: +peak
constexpr uint32_t kTroughPhase = 3u << 24;      // sine position 3072: -peak
constexpr int32_t kOpPeak = 268435455;           // TL_TAB[0]

// Operators 1-4 in computation order sit at these slots.
constexpr int kSlotOf[5] = {-1, 0, 2, 1, 3};

void Write(int bank, int reg, int value) {
    YM2612_Write(static_cast<uint8_t>(bank * 2), static_cast<uint8_t>(reg));
    YM2612_Write(static_cast<uint8_t>(bank * 2 + 1), static_cast<uint8_t>(value));
}

// A register of channel c (0-5) at the channel offset.
void WriteChannel(int c, int reg, int value) { Write(c / 3, reg + c % 3, value); }
// An operator register of operator `op` (1-4) of channel c.
void WriteOperator(int c, int op, int group, int value) { WriteChannel(c, group + 4 * kSlotOf[op], value); }

YM_Slot& Slot(int c, int op) { return YM2612.Channels[c].Slots[kSlotOf[op]]; }

struct Voice {
    int algorithm = 7;
    int feedback = 0;
    int fnum = 0x26A;
    int block = 4;
    int multiple = 1;
    int levels[4] = {0, 0, 0, 0};  // TL of operators 1-4; 127 mutes one
    int keyMask = 0xF0;            // 0x28 bits 4-7: operators 1, 2, 3, 4
};

// A sustained tone: instant attack, no decay, full level until key-off.
void SetUpVoice(int c, const Voice& v) {
    for (int op = 1; op <= 4; ++op) {
        WriteOperator(c, op, 0x30, v.multiple);
        WriteOperator(c, op, 0x40, v.levels[op - 1]);
        WriteOperator(c, op, 0x50, 0x1F);  // AR 31
        WriteOperator(c, op, 0x60, 0x00);
        WriteOperator(c, op, 0x70, 0x00);
        WriteOperator(c, op, 0x80, 0x0F);  // SL 0, RR 15
        WriteOperator(c, op, 0x90, 0x00);
    }
    WriteChannel(c, 0xB0, (v.feedback << 3) | v.algorithm);
    WriteChannel(c, 0xB4, 0xC0);
    WriteChannel(c, 0xA4, (v.block << 3) | (v.fnum >> 8));
    WriteChannel(c, 0xA0, v.fnum & 0xFF);
    Write(0, 0x28, v.keyMask | (c < 3 ? c : c + 1));
}

// A slot held at full level (or another decay-section level) with its phase
// at a chosen place: the envelope parked in sustain with no step.
void HoldSlot(YM_Slot& s, uint32_t phase, int32_t level = 0) {
    s.Phase_Acc = phase;
    s.Env_Phase = 2;
    s.Env_Count = kFullLevelDecay + (level << 16);
    s.Env_Step = 0;
    s.Env_Limit = kEnvEnd;
}

struct Stereo {
    std::vector<int32_t> left, right;
    bool operator==(const Stereo& o) const { return left == o.left && right == o.right; }
};

// Renders `total` output samples in calls of `callLength` into buffers that
// start with `fill`.
Stereo Render(int total, int callLength = 1, int32_t fill = 0) {
    Stereo out{std::vector<int32_t>(total, fill), std::vector<int32_t>(total, fill)};
    for (int done = 0; done < total; done += callLength) {
        int32_t* buffers[2] = {out.left.data() + done, out.right.data() + done};
        YM2612_Update(buffers, std::min(callLength, total - done));
    }
    return out;
}

bool AllZero(const std::vector<int32_t>& v) {
    for (int32_t x : v) {
        if (x != 0) return false;
    }
    return true;
}

bool SameChip(const YM2612_State& a, const YM2612_State& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// ---------------------------------------------------------------------------

class YmRender : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0); }
};

// Without interpolation one computed sample is one output sample, which
// makes sample-exact expectations readable.
class YmRenderDirect : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(YM2612_Init(kClock, 48000, 0), 0);
        int32_t* none[2] = {nullptr, nullptr};
        YM2612_Update(none, 0);  // recalculates the stale increments (all 0: F-number 0)
    }
};

TEST_F(YmRender, ResetChipAddsNothingAndChangesNothing) {
    const YM2612_State before = YM2612;
    const Stereo out = Render(64, 16, 7);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(out.left[i], 7);
        ASSERT_EQ(out.right[i], 7);
    }
    // Update recalculated the stale increments, nothing else moved.
    for (int c = 0; c < 6; ++c) {
        for (int s = 0; s < 4; ++s) {
            EXPECT_EQ(YM2612.Channels[c].Slots[s].Phase_Acc, before.Channels[c].Slots[s].Phase_Acc);
            EXPECT_EQ(YM2612.Channels[c].Slots[s].Env_Count, kEnvEnd);
        }
    }
    EXPECT_EQ(YM2612.Interp_Count, 0);
}

TEST_F(YmRender, AddsIntoWhatTheBuffersHold) {
    SetUpVoice(0, Voice{});
    const YM2612_State start = YM2612;
    const Stereo clean = Render(300);
    ASSERT_FALSE(AllZero(clean.left));

    YM2612 = start;
    const Stereo onTop = Render(300, 1, 1000);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(onTop.left[i], clean.left[i] + 1000) << i;

    // Two renders of the same chip over the same entries add twice.
    std::vector<int32_t> left(300, 0), right(300, 0);
    int32_t* buffers[2] = {left.data(), right.data()};
    for (int pass = 0; pass < 2; ++pass) {
        YM2612 = start;
        YM2612_Update(buffers, 300);
    }
    YM2612 = start;
    const Stereo once = Render(300, 300);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(left[i], 2 * once.left[i]) << i;
}

struct PanCase {
    int pan;
    bool left;
    bool right;
};

class YmRenderPan : public YmRender, public ::testing::WithParamInterface<PanCase> {};

TEST_P(YmRenderPan, MasksPickTheSides) {
    const PanCase& pc = GetParam();
    SetUpVoice(4, Voice{});
    WriteChannel(4, 0xB4, pc.pan);
    const Stereo out = Render(200);
    EXPECT_EQ(!AllZero(out.left), pc.left);
    EXPECT_EQ(!AllZero(out.right), pc.right);
    if (pc.left && pc.right) {
        EXPECT_EQ(out.left, out.right);
    }
}

INSTANTIATE_TEST_SUITE_P(Pan, YmRenderPan,
                         ::testing::Values(PanCase{0xC0, true, true}, PanCase{0x80, true, false},
                                           PanCase{0x40, false, true}, PanCase{0x00, false, false}));

TEST_F(YmRender, DacFreezesChannelSix) {
    SetUpVoice(5, Voice{});
    Write(0, 0x2B, 0x80);
    int32_t* none[2] = {nullptr, nullptr};
    YM2612_Update(none, 0);  // stale increments are recalculated for every channel
    const YM_Channel frozen = YM2612.Channels[5];
    const Stereo silent = Render(200, 7);
    EXPECT_TRUE(AllZero(silent.left));
    EXPECT_EQ(std::memcmp(&YM2612.Channels[5], &frozen, sizeof frozen), 0);

    // Keying it again changes nothing either; switching the DAC off resumes it.
    Write(0, 0x28, 0xF6);
    EXPECT_TRUE(AllZero(Render(50).left));
    Write(0, 0x2B, 0x00);
    EXPECT_FALSE(AllZero(Render(200).left));
}

TEST_F(YmRenderDirect, AlgorithmSevenOperatorOneArrivesOneSampleLate) {
    WriteChannel(0, 0xB0, 0x07);
    HoldSlot(Slot(0, 1), kPeakPhase);
    const Stereo out = Render(2, 2);
    EXPECT_EQ(out.left[0], 0);
    EXPECT_EQ(out.left[1], kOpPeak >> 14);  // 16383
}

TEST_F(YmRenderDirect, FeedbackZeroStillShiftsByNine) {
    // Operator 1 standing at sine position 512 (45 degrees). Its first
    // output o reaches the output on the second sample; on the third, its
    // phase input has moved by (o + 0) >> 9 units, o >> 23 sine positions.
    WriteChannel(0, 0xB0, 0x07);
    EXPECT_EQ(YM2612.Channels[0].Feedback_Shift, 9);
    HoldSlot(Slot(0, 1), 512u << 14);
    const Stereo out = Render(3, 3);
    const int32_t o = TL_TAB[SIN_TAB[512]];
    ASSERT_GT(o >> 23, 0);
    EXPECT_EQ(out.left[1], o >> 14);
    EXPECT_EQ(out.left[2], TL_TAB[SIN_TAB[512 + (o >> 23)]] >> 14);
    EXPECT_GT(out.left[2], out.left[1]);
}

TEST_F(YmRenderDirect, AttenuationIsReadBeforeTheEnvelopeAdvances) {
    // Operator 4 at its peak, decaying one envelope step per sample from
    // full level: the first sample plays level 0, the second level 1.
    WriteChannel(0, 0xB0, 0x00);
    YM_Slot& op4 = Slot(0, 4);
    HoldSlot(op4, kPeakPhase);
    op4.Env_Phase = 1;
    op4.Env_Step = 0x10000;
    const Stereo out = Render(3, 3);
    EXPECT_EQ(out.left[0], kOpPeak >> 14);
    EXPECT_EQ(out.left[1], TL_TAB[1] >> 14);
    EXPECT_EQ(out.left[2], TL_TAB[2] >> 14);
    EXPECT_EQ(op4.Env_Count, kFullLevelDecay + 3 * 0x10000);
}

TEST_F(YmRenderDirect, FeedbackSettingsDiffer) {
    // Feedback 0 (shift 9), 1 (shift 8) and none at all (shift 31, held
    // only during a reset) give three different waveforms.
    std::vector<std::vector<int32_t>> waves;
    for (int shift : {9, 8, 31}) {
        ASSERT_EQ(YM2612_Init(kClock, 48000, 0), 0);
        SetUpVoice(0, Voice{});
        YM2612.Channels[0].Feedback_Shift = shift;
        waves.push_back(Render(400).left);
    }
    EXPECT_NE(waves[0], waves[1]);
    EXPECT_NE(waves[0], waves[2]);
    EXPECT_NE(waves[1], waves[2]);
}

struct ClampCase {
    int algorithm;
    std::vector<int> loudOperators;
    uint32_t phase;
    int32_t expected;
};

class YmRenderClamp : public YmRenderDirect, public ::testing::WithParamInterface<ClampCase> {};

// First computed sample, carriers at a sine peak and full level (operator 1
// still contributes 0 there: its output arrives one sample late).
TEST_P(YmRenderClamp, CarrierSumLimits) {
    const ClampCase& cc = GetParam();
    WriteChannel(0, 0xB0, cc.algorithm);
    for (int op : cc.loudOperators) HoldSlot(Slot(0, op), cc.phase);
    const Stereo out = Render(1);
    EXPECT_EQ(out.left[0], cc.expected);
    EXPECT_EQ(YM2612.Channels[0].Out, cc.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Algorithms, YmRenderClamp,
    ::testing::Values(ClampCase{0, {4}, kPeakPhase, 16383}, ClampCase{0, {4}, kTroughPhase, -16384},
                      ClampCase{3, {3, 4}, kTroughPhase, -16384}, ClampCase{4, {2, 4}, kPeakPhase, 24575},
                      ClampCase{4, {2}, kTroughPhase, -16384}, ClampCase{5, {2, 3, 4}, kPeakPhase, 24575},
                      ClampCase{6, {2, 3, 4}, kTroughPhase, -24575}, ClampCase{7, {2, 3, 4}, kPeakPhase, 24575},
                      ClampCase{7, {2, 3, 4}, kTroughPhase, -24575}));

TEST_F(YmRenderDirect, FinishingCarrierRunsToTheEndOfTheCall) {
    // Operator 4 releases and reaches 0x20000000 four samples into a call
    // of ten; the channel keeps computing (operator 1's phase moves) to the
    // end of that call and stands still from the next call on.
    YM_Slot& op4 = Slot(0, 4);
    HoldSlot(op4, kPeakPhase);
    op4.Env_Phase = 3;
    op4.Env_Count = 0x1FFFFF00;
    op4.Env_Step = 0x40;
    YM_Slot& op1 = Slot(0, 1);
    op1.Phase_Inc = 1000;  // the increments are fresh, so nothing recalculates it

    Render(10, 10);
    EXPECT_EQ(op4.Env_Count, kEnvEnd);
    EXPECT_EQ(op1.Phase_Acc, 10000u);

    const Stereo next = Render(10, 10);
    EXPECT_TRUE(AllZero(next.left));
    EXPECT_EQ(op1.Phase_Acc, 10000u);
}

TEST_F(YmRenderDirect, InvertedCarrierAtTheEndKeepsSounding) {
    // SSG-EG with invert and hold: when operator 4 reaches the bottom of the
    // scale it parks there, which inverted is full level. It must go on
    // sounding over later calls rather than count as finished.
    YM_Slot& op4 = Slot(0, 4);
    HoldSlot(op4, kPeakPhase);
    op4.Env_Count = 0x1FFFFF00;
    op4.Env_Step = 0x40;
    op4.SSG_Mode = 0x0D;
    for (int call = 0; call < 20; ++call) {
        const Stereo out = Render(5, 5);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(out.left[i], 16383) << call << " " << i;
    }
    EXPECT_EQ(op4.Env_Count, kEnvEnd);
    EXPECT_EQ(op4.SSG_Mode, 0x0D);
}

// SSG-EG inversion sounds only while the operator is keyed. A carrier with
// the invert bit that was never keyed, or whose release has ended, rests at
// the bottom of the scale and must be silent (inverted, that bottom would be
// full level for ever); at key-off the inverted level becomes the real one,
// so the release starts where the note was.
TEST_F(YmRenderDirect, SsgInvertedOperatorIsSilentUnlessKeyed) {
    WriteChannel(0, 0xB0, 0x07);
    WriteChannel(0, 0xA4, 0x22);
    WriteChannel(0, 0xA0, 0x6A);  // a pitch, so that a sounding operator would move
    for (int op = 1; op <= 4; ++op) WriteOperator(0, op, 0x90, 0x0D);  // invert + hold
    EXPECT_TRUE(AllZero(Render(100, 10).left)) << "never keyed";

    SetUpVoice(0, Voice{7, 0, 0x26A, 4, 1, {127, 127, 127, 0}, 0x80});
    WriteOperator(0, 4, 0x90, 0x0D);
    WriteOperator(0, 4, 0x70, 0x1F);  // D2R 31: down to the bottom, which is held
    WriteOperator(0, 4, 0x80, 0x05);  // RR 5: a release of about a second
    const Stereo held = Render(4000, 50);
    const auto peak = [](const std::vector<int32_t>& v, size_t from, size_t to) {
        int32_t p = 0;
        for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(v[i]));
        return p;
    };
    const int32_t heldPeak = peak(held.left, 3000, 4000);
    EXPECT_GT(heldPeak, 16000) << "held at the bottom, inverted: full level";

    Write(0, 0x28, 0x00);  // key-off
    const Stereo released = Render(2000, 50);
    EXPECT_GT(peak(released.left, 0, 200), heldPeak * 95 / 100) << "the release starts at the held level";
    EXPECT_LT(peak(released.left, 1800, 2000), peak(released.left, 0, 200)) << "and falls";
    const Stereo tail = Render(200000, 1000);
    EXPECT_TRUE(AllZero(std::vector<int32_t>(tail.left.end() - 1000, tail.left.end())))
        << "silent once the release has ended";
    EXPECT_EQ(Slot(0, 4).Env_Count, kEnvEnd);
}

struct SsgCase {
    int totalLevel;
    int level;  // decay-section level, envelope steps
    int ssg;
    int32_t expected;
};

class YmRenderSsg : public YmRenderDirect, public ::testing::WithParamInterface<SsgCase> {};

TEST_P(YmRenderSsg, InversionMirrorsTheLevel) {
    const SsgCase& sc = GetParam();
    WriteChannel(0, 0xB0, 0x00);
    WriteOperator(0, 4, 0x40, sc.totalLevel);
    YM_Slot& op4 = Slot(0, 4);
    HoldSlot(op4, kPeakPhase, sc.level);
    op4.SSG_Mode = sc.ssg;
    EXPECT_EQ(Render(1).left[0], sc.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, YmRenderSsg,
    ::testing::Values(SsgCase{127, 100, 0x0C, 16383},  // 100 + 4064 > 4095: full level
                      SsgCase{127, 100, 0x00, 0},      // the same without inversion: silent
                      SsgCase{0, 4095, 0x0C, 16383},   // bottom of the scale mirrors to full
                      SsgCase{0, 0, 0x0C, 0},          // full level mirrors to 4095: silent
                      SsgCase{0, 3839, 0x0C, 134217727 >> 14},  // 3839 ^ 4095 = 256: 6 dB down
                      SsgCase{0, 256, 0x00, 134217727 >> 14}));

struct EnvCase {
    const char* name;
    void (*handler)(YM_Slot&);
    int ssgIn;
    int32_t count, step, limit, phase;
    int ssgOut;
};

class YmEnvelope : public ::testing::TestWithParam<EnvCase> {};

TEST_P(YmEnvelope, Transition) {
    const EnvCase& ec = GetParam();
    YM_Slot s{};
    s.Attack_Step = 11;
    s.Decay_Step = 22;
    s.Sustain_Step = 33;
    s.Release_Step = 44;
    s.Sustain_Level = 0x127D0000;
    s.SSG_Mode = ec.ssgIn;
    s.Env_Phase = 9;  // unchanged where a handler keeps the phase
    s.Env_Count = 0x12345678;
    ec.handler(s);
    EXPECT_EQ(s.Env_Count, ec.count);
    EXPECT_EQ(s.Env_Step, ec.step);
    EXPECT_EQ(s.Env_Limit, ec.limit);
    EXPECT_EQ(s.Env_Phase, ec.phase);
    EXPECT_EQ(s.SSG_Mode, ec.ssgOut);
}

INSTANTIATE_TEST_SUITE_P(
    Handlers, YmEnvelope,
    ::testing::Values(EnvCase{"attack", Env_Attack_Next, 0, 0x10000000, 22, 0x127D0000, 1, 0},
                      EnvCase{"decay", Env_Decay_Next, 0, 0x127D0000, 33, kEnvEnd, 2, 0},
                      EnvCase{"sustain", Env_Substain_Next, 0, kEnvEnd, 0, kEnvEnd + 1, 9, 0},
                      EnvCase{"sustainSsgRepeat", Env_Substain_Next, 0x8, 0, 11, 0x10000000, 0, 0x8},
                      EnvCase{"sustainSsgHold", Env_Substain_Next, 0x9, kEnvEnd, 0, kEnvEnd + 1, 9, 0x9},
                      EnvCase{"sustainSsgAlternate", Env_Substain_Next, 0xA, 0, 11, 0x10000000, 0, 0xE},
                      EnvCase{"sustainSsgAlternateBack", Env_Substain_Next, 0xE, 0, 11, 0x10000000, 0, 0xA},
                      EnvCase{"sustainSsgHoldAlternate", Env_Substain_Next, 0xB, kEnvEnd, 0, kEnvEnd + 1, 9, 0xF},
                      EnvCase{"release", Env_Release_Next, 0, kEnvEnd, 0, kEnvEnd + 1, 9, 0},
                      EnvCase{"null", Env_NULL_Next, 0, 0x12345678, 0, 0, 9, 0}),
    [](const ::testing::TestParamInfo<EnvCase>& info) { return std::string(info.param.name); });

TEST(YmEnvelopeTable, IndexedByPhase) {
    const YM_EnvelopeHandler expected[8] = {Env_Attack_Next, Env_Decay_Next, Env_Substain_Next, Env_Release_Next,
                                            Env_NULL_Next,   Env_NULL_Next,  Env_NULL_Next,     Env_NULL_Next};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ENV_NEXT_EVENT[i], expected[i]) << i;
}

TEST_F(YmRenderDirect, SsgRepeatsTheEnvelopeWhileRendering) {
    // Operator 4 with a fast second decay and SSG repeat: every time it
    // reaches the bottom it starts a new attack instead of parking.
    WriteChannel(0, 0xB0, 0x00);
    SetUpVoice(0, Voice{0, 0, 0x26A, 4, 1, {127, 127, 127, 0}, 0x80});
    WriteOperator(0, 4, 0x70, 0x1F);  // D2R 31
    WriteOperator(0, 4, 0x90, 0x08);  // SSG on, no hold
    int attacks = 0;
    int32_t* none[2] = {nullptr, nullptr};
    YM2612_Update(none, 0);
    int lastPhase = Slot(0, 4).Env_Phase;
    for (int i = 0; i < 2000; ++i) {
        Render(1);
        const int phase = Slot(0, 4).Env_Phase;
        if (phase == 0 && lastPhase != 0) ++attacks;
        lastPhase = phase;
        ASSERT_LT(Slot(0, 4).Env_Count, kEnvEnd);
    }
    EXPECT_GE(attacks, 2);
}

// ---------------------------------------------------------------------------
// Interpolation and the LFO

TEST_F(YmRender, InterpolationComputesOneOrTwoSamplesPerCall) {
    SetUpVoice(0, Voice{});
    int32_t* none[2] = {nullptr, nullptr};
    YM2612_Update(none, 0);
    const uint32_t inc = static_cast<uint32_t>(Slot(0, 1).Phase_Inc);
    ASSERT_GT(inc, 0u);
    int twos = 0;
    for (int call = 0; call < 9000; ++call) {
        const uint32_t before = Slot(0, 1).Phase_Acc;
        Render(1);
        const uint32_t computed = (Slot(0, 1).Phase_Acc - before) / inc;
        ASSERT_TRUE(computed == 1 || computed == 2) << call;
        twos += computed == 2;
    }
    // 16384 / 14763 = 1.1098 computed samples per output sample.
    EXPECT_NEAR(twos, 988, 2);
}

TEST_F(YmRender, InterpolationBlendsNewestAndPrevious) {
    // Algorithm 7, only operator 1 at the peak and standing still: computed
    // samples give Out 0, then 16383. The first output point lies after the
    // second computed sample (2 x 14763 = 29526 = 16384 + 13142), so the
    // newest sample weighs 16383 - 13142 = 3241 and the previous one 13142.
    WriteChannel(0, 0xB0, 0x07);
    int32_t* none[2] = {nullptr, nullptr};
    YM2612_Update(none, 0);
    HoldSlot(Slot(0, 1), kPeakPhase);
    const Stereo out = Render(1);
    EXPECT_EQ(out.left[0], (16383 * 3241) >> 14);
    EXPECT_EQ(YM2612.Interp_Count, 13142);
    EXPECT_EQ(YM2612.Channels[0].Prev_Out, 16383);
}

TEST_F(YmRender, LfoAdvancesOncePerOutputSample) {
    Write(0, 0x22, 0x08);  // LFO on, 3.98 Hz
    Render(5, 5);
    EXPECT_EQ(YM2612.LFO_Counter, 5u * 22259u);
    Render(5000, 5000);
    EXPECT_EQ(YM2612.LFO_Counter, 5005u * 22259u);
    Write(0, 0x22, 0x00);
    EXPECT_EQ(YM2612.LFO_Counter, 0u);
}

struct VibratoCase {
    int fms;
    int lowest, highest;  // vib extremes over an LFO cycle
    int fnum, block, multiple;
};

class YmRenderVibrato : public YmRenderDirect, public ::testing::WithParamInterface<VibratoCase> {};

// The phase advance per sample is inc + ((inc x vib) >> 9), vib running from
// -24 to 23 at the deepest setting; at FMS 1 only the negative half of the
// LFO cycle reaches -1. The swing stays a few percent even for the largest
// increments, whose product with vib exceeds 32 bits.
TEST_P(YmRenderVibrato, PhaseAdvanceSwing) {
    const VibratoCase& vc = GetParam();
    Voice v;
    v.fnum = vc.fnum;
    v.block = vc.block;
    v.multiple = vc.multiple;
    SetUpVoice(0, v);
    WriteChannel(0, 0xB4, 0xC0 | vc.fms);
    Write(0, 0x22, 0x0F);  // 72.2 Hz: a cycle is about 665 output samples
    int32_t* none[2] = {nullptr, nullptr};
    YM2612_Update(none, 0);
    const int64_t inc = Slot(0, 1).Phase_Inc;
    int64_t lowest = inc, highest = inc;
    for (int i = 0; i < 1400; ++i) {
        const uint32_t before = Slot(0, 1).Phase_Acc;
        Render(1);
        const auto step = static_cast<int64_t>(Slot(0, 1).Phase_Acc - before);
        lowest = std::min(lowest, step);
        highest = std::max(highest, step);
    }
    EXPECT_EQ(lowest, inc + ((inc * vc.lowest) >> 9));
    EXPECT_EQ(highest, inc + ((inc * vc.highest) >> 9));
}

INSTANTIATE_TEST_SUITE_P(Depths, YmRenderVibrato,
                         ::testing::Values(VibratoCase{7, -24, 23, 0x26A, 4, 1}, VibratoCase{1, -1, 0, 0x26A, 4, 1},
                                           VibratoCase{0, 0, 0, 0x26A, 4, 1}, VibratoCase{7, -24, 23, 0x7FF, 7, 15}));

TEST_F(YmRenderDirect, TremoloSpansElevenPointEightDecibels) {
    // Operator 4 standing at its peak with AM on and the deepest AMS: the
    // LFO's depth runs from 0 to 501 envelope steps.
    WriteChannel(0, 0xB0, 0x00);
    WriteChannel(0, 0xB4, 0xF0);
    Write(0, 0x6C, 0x80);
    Write(0, 0x22, 0x0F);
    HoldSlot(Slot(0, 4), kPeakPhase);
    const Stereo out = Render(1400, 100);
    EXPECT_EQ(*std::max_element(out.left.begin(), out.left.end()), 16383);
    EXPECT_EQ(*std::min_element(out.left.begin(), out.left.end()), TL_TAB[501] >> 14);
}

// ---------------------------------------------------------------------------
// Channel 3 special mode

struct SpecialCase {
    int reg;   // F-number low register of channel 3's extra frequencies
    int slot;  // the one slot it moves
};

class YmRenderSpecial : public YmRender, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(YmRenderSpecial, ExtraFrequencyMovesOneOperator) {
    const SpecialCase& sc = GetParam();
    int32_t* none[2] = {nullptr, nullptr};
    SetUpVoice(2, Voice{});
    Write(0, 0x27, 0x40);
    for (int reg : {0xA8, 0xA9, 0xAA}) {  // all three extra frequencies = the channel's
        Write(0, reg + 4, 0x22);
        Write(0, reg, 0x6A);
    }
    YM2612_Update(none, 0);
    const YM_Channel& ch3 = YM2612.Channels[2];
    const int32_t common = ch3.Slots[0].Phase_Inc;
    for (const YM_Slot& s : ch3.Slots) ASSERT_EQ(s.Phase_Inc, common);

    Write(0, sc.reg, 0x10);
    YM2612_Update(none, 0);
    for (int s = 0; s < 4; ++s) {
        if (s == sc.slot) {
            EXPECT_LT(ch3.Slots[s].Phase_Inc, common) << s;
        } else {
            EXPECT_EQ(ch3.Slots[s].Phase_Inc, common) << s;
        }
    }

    // Leaving special mode returns every operator to the channel's frequency.
    Write(0, 0x27, 0x00);
    YM2612_Update(none, 0);
    for (const YM_Slot& s : ch3.Slots) EXPECT_EQ(s.Phase_Inc, common);
}

// 0xA9 is operator 1 (slot 0), 0xAA operator 2 (slot 2), 0xA8 operator 3 (slot 1).
INSTANTIATE_TEST_SUITE_P(Registers, YmRenderSpecial,
                         ::testing::Values(SpecialCase{0xA9, 0}, SpecialCase{0xAA, 2}, SpecialCase{0xA8, 1}));

// ---------------------------------------------------------------------------
// The 32 renderers: 8 algorithms x LFO x interpolation

using Variant = std::tuple<int, bool, bool>;

class YmRenderVariant : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        const auto [algorithm, lfo, interpolate] = GetParam();
        ASSERT_EQ(YM2612_Init(kClock, 48000, interpolate ? 1 : 0), 0);
        Voice v;
        v.algorithm = algorithm;
        v.feedback = 5;
        SetUpVoice(0, v);
        WriteChannel(0, 0xB4, 0xF7);  // deepest tremolo and vibrato
        for (int op = 1; op <= 4; ++op) WriteOperator(0, op, 0x60, 0x80);  // AM on
        if (lfo) Write(0, 0x22, 0x0F);  // LFO on, fastest
        ASSERT_EQ(YM2612.LFO_Step != 0, lfo);
        ASSERT_EQ((YM2612.Interp_Step & 0x4000) == 0, interpolate);
    }
};

TEST_P(YmRenderVariant, SoundsWhenKeyed) {
    const Stereo out = Render(400);
    EXPECT_FALSE(AllZero(out.left));
    EXPECT_EQ(out.left, out.right);
}

const std::vector<int> kCarriers[8] = {{4}, {4}, {4}, {4}, {2, 4}, {2, 3, 4}, {2, 3, 4}, {1, 2, 3, 4}};

void Finish(YM_Slot& s) {
    s.Env_Count = kEnvEnd;
    s.Env_Step = 0;
    s.Env_Limit = kEnvEnd + 1;
}

TEST_P(YmRenderVariant, SilentWhenAllCarriersFinished) {
    Render(100);
    for (int op : kCarriers[std::get<0>(GetParam())]) Finish(Slot(0, op));
    const YM_Channel before = YM2612.Channels[0];
    EXPECT_TRUE(AllZero(Render(200, 10).left));
    EXPECT_EQ(std::memcmp(&YM2612.Channels[0], &before, sizeof before), 0);
}

// One carrier still sounding keeps the whole channel running.
TEST_P(YmRenderVariant, RunsWhileAnyCarrierSounds) {
    Render(100);
    const YM2612_State start = YM2612;
    const std::vector<int>& carriers = kCarriers[std::get<0>(GetParam())];
    for (int sounding : carriers) {
        YM2612 = start;
        for (int op : carriers) {
            if (op != sounding) Finish(Slot(0, op));
        }
        const uint32_t phase = Slot(0, sounding).Phase_Acc;
        EXPECT_FALSE(AllZero(Render(200, 10).left)) << "operator " << sounding;
        EXPECT_NE(Slot(0, sounding).Phase_Acc, phase) << "operator " << sounding;
    }
}

TEST_P(YmRenderVariant, CopiedRecordRendersIdentically) {
    Render(37);
    const YM2612_State copy = YM2612;
    const Stereo first = Render(500);
    const YM2612_State after = YM2612;
    YM2612 = copy;
    EXPECT_EQ(Render(500), first);
    EXPECT_TRUE(SameChip(YM2612, after));
}

// Vibrato and tremolo each shape the sound, but only while the LFO runs.
TEST_P(YmRenderVariant, SensitivitiesMatterOnlyWithTheLfo) {
    const bool lfo = std::get<1>(GetParam());
    const YM2612_State start = YM2612;
    const Stereo both = Render(2000, 100);

    YM2612 = start;
    YM2612.Channels[0].PM_Sens = 0;
    EXPECT_EQ(Render(2000, 100).left != both.left, lfo) << "vibrato";

    YM2612 = start;
    for (YM_Slot& s : YM2612.Channels[0].Slots) s.AM_Shift = 31;
    EXPECT_EQ(Render(2000, 100).left != both.left, lfo) << "tremolo";
}

INSTANTIATE_TEST_SUITE_P(AllRenderers, YmRenderVariant,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                             return "Algo" + std::to_string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_LFO" : "") + (std::get<2>(info.param) ? "_Int" : "");
                         });

// ---------------------------------------------------------------------------
// The operator connections

// Direct modulation edges m -> x of each algorithm (operators 1-4) and its
// carriers.
struct Connection {
    std::vector<std::pair<int, int>> edges;
    std::vector<int> carriers;
};

const Connection kConnections[8] = {
    {{{1, 2}, {2, 3}, {3, 4}}, {4}},
    {{{1, 3}, {2, 3}, {3, 4}}, {4}},
    {{{2, 3}, {1, 4}, {3, 4}}, {4}},
    {{{1, 2}, {2, 4}, {3, 4}}, {4}},
    {{{1, 2}, {3, 4}}, {2, 4}},
    {{{1, 2}, {1, 3}, {1, 4}}, {2, 3, 4}},
    {{{1, 2}}, {2, 3, 4}},
    {{}, {1, 2, 3, 4}},
};

bool Contains(const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Operator x and the operators its output travels through to a carrier.
std::vector<int> PathToOutput(const Connection& c, int x) {
    std::vector<int> path{x};
    while (!Contains(c.carriers, path.back())) {
        for (const auto& e : c.edges) {
            if (e.first == path.back()) {
                path.push_back(e.second);
                break;
            }
        }
    }
    return path;
}

// Renders channel 1 with only the given operators audible (the rest at
// TL 127, whose output is exactly 0).
std::vector<int32_t> RenderWithLoud(int algorithm, const std::vector<int>& loud) {
    EXPECT_EQ(YM2612_Init(kClock, 48000, 0), 0);
    Voice v;
    v.algorithm = algorithm;
    for (int op = 1; op <= 4; ++op) v.levels[op - 1] = Contains(loud, op) ? 0 : 127;
    SetUpVoice(0, v);
    return Render(96).left;
}

class YmConnection : public ::testing::TestWithParam<int> {};

TEST_P(YmConnection, CarriersAloneReachTheOutput) {
    const int algorithm = GetParam();
    for (int op = 1; op <= 4; ++op) {
        EXPECT_EQ(!AllZero(RenderWithLoud(algorithm, {op})), Contains(kConnections[algorithm].carriers, op))
            << "operator " << op;
    }
}

TEST_P(YmConnection, ModulatorsReachTheOperatorsTheyFeed) {
    const int algorithm = GetParam();
    const Connection& c = kConnections[algorithm];
    for (int x = 1; x <= 4; ++x) {
        const std::vector<int> path = PathToOutput(c, x);
        const std::vector<int32_t> alone = RenderWithLoud(algorithm, path);
        for (int m = 1; m <= 4; ++m) {
            if (Contains(path, m)) continue;
            bool feeds = Contains(c.carriers, m);
            for (const auto& e : c.edges) feeds = feeds || (e.first == m && Contains(path, e.second));
            std::vector<int> loud = path;
            loud.push_back(m);
            EXPECT_EQ(RenderWithLoud(algorithm, loud) != alone, feeds) << "operator " << m << " into " << x;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Algorithms, YmConnection, ::testing::Range(0, 8));

// ---------------------------------------------------------------------------
// Long calls

// A chip with every channel sounding, LFO running, interpolation on.
void SetUpBusyChip() {
    ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
    Write(0, 0x22, 0x0B);
    for (int c = 0; c < 6; ++c) {
        Voice v;
        v.algorithm = c + 1;
        v.feedback = c;
        v.fnum = 0x200 + 0x53 * c;
        SetUpVoice(c, v);
        WriteChannel(c, 0xB4, 0xC0 | 0x20 | (c + 1));
    }
}

TEST(YmRenderLong, LongCallEqualsAnySplit) {
    SetUpBusyChip();
    const YM2612_State start = YM2612;
    const Stereo whole = Render(5000, 5000);
    const YM2612_State end = YM2612;
    ASSERT_FALSE(AllZero(whole.left));

    for (int callLength : {1, 7, 1999, 2000, 2001, 2500}) {
        YM2612 = start;
        EXPECT_EQ(Render(5000, callLength), whole) << callLength;
        EXPECT_TRUE(SameChip(YM2612, end)) << callLength;
    }
}

TEST(YmRenderLong, SilenceDecisionCoversTheWholeLongCall) {
    // Operator 4 of algorithm 0 releases to silence about 2500 samples into
    // a call of 5000; operator 1 keeps moving until the end of that call.
    ASSERT_EQ(YM2612_Init(kClock, 48000, 0), 0);
    int32_t* none[2] = {nullptr, nullptr};
    YM2612_Update(none, 0);
    YM_Slot& op4 = Slot(0, 4);
    HoldSlot(op4, 0);
    op4.Env_Phase = 3;
    op4.Env_Count = kEnvEnd - 2500 * 0x1000;
    op4.Env_Step = 0x1000;
    Slot(0, 1).Phase_Inc = 3;
    Render(5000, 5000);
    EXPECT_EQ(op4.Env_Count, kEnvEnd);
    EXPECT_EQ(Slot(0, 1).Phase_Acc, 15000u);
    Render(5000, 5000);
    EXPECT_EQ(Slot(0, 1).Phase_Acc, 15000u);
}

// ---------------------------------------------------------------------------
// Pitch

// Rising zero crossings with linear interpolation between samples, ignoring
// the first `skip` samples (the attack).
double MeasureFrequency(const std::vector<int32_t>& s, int rate, int skip = 200) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = static_cast<size_t>(skip) + 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

// The register writes of a VGM file before its first wait (commands 0x52
// and 0x53: address and data for either bank).
std::vector<std::tuple<int, int, int>> LeadingChipWrites(const std::vector<uint8_t>& vgm) {
    std::vector<std::tuple<int, int, int>> writes;
    if (vgm.size() < 0x40) return writes;
    const uint32_t rel = vgm[0x34] | vgm[0x35] << 8 | vgm[0x36] << 16 | static_cast<uint32_t>(vgm[0x37]) << 24;
    size_t pos = rel ? 0x34 + rel : 0x40;
    while (pos + 2 < vgm.size() && (vgm[pos] == 0x52 || vgm[pos] == 0x53)) {
        writes.emplace_back(vgm[pos] - 0x52, vgm[pos + 1], vgm[pos + 2]);
        pos += 3;
    }
    return writes;
}

TEST(YmRenderPitch, TestNoteMatchesTheHardware) {
    REQUIRE_DATA(path, "bench/logs/test_note.vgm");
    const auto writes = LeadingChipWrites(test_support::ReadFile(path));
    ASSERT_GE(writes.size(), 10u);
    ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
    for (const auto& [bank, reg, value] : writes) Write(bank, reg, value);
    ASSERT_EQ(YM2612.Channels[0].Algorithm, 7);
    ASSERT_EQ(YM2612.Channels[0].Fnum[0], 0x26A);
    ASSERT_EQ(YM2612.Channels[0].Block[0], 4);

    const double f = MeasureFrequency(Render(48000).left, 48000);
    RecordProperty("frequency", std::to_string(f));
    EXPECT_NEAR(f, 251.152, 251.152 * 1e-4);
}

struct PitchCase {
    int fnum, block, multiple;
};

class YmRenderPitchTable : public ::testing::TestWithParam<PitchCase> {};

// The chip's frequency: F-number x 2^(block - 1) x MUL x (clock / 144) / 2^20,
// with MUL 0 counting as one half.
TEST_P(YmRenderPitchTable, MatchesTheHardwareFormula) {
    const PitchCase& pc = GetParam();
    ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
    Voice v;
    v.fnum = pc.fnum;
    v.block = pc.block;
    v.multiple = pc.multiple;
    v.levels[1] = v.levels[2] = v.levels[3] = 127;
    v.keyMask = 0x10;
    SetUpVoice(0, v);
    const double mul = pc.multiple == 0 ? 0.5 : pc.multiple;
    const double expected = pc.fnum * std::ldexp(1.0, pc.block - 1) * mul * (kClock / 144.0) / 1048576.0;
    const double f = MeasureFrequency(Render(48000).left, 48000);
    RecordProperty("frequency", std::to_string(f));
    EXPECT_NEAR(f, expected, expected * 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Notes, YmRenderPitchTable,
                         ::testing::Values(PitchCase{1000, 2, 3}, PitchCase{1200, 5, 2}, PitchCase{500, 6, 0},
                                           PitchCase{0x7FF, 3, 1}, PitchCase{300, 1, 7}, PitchCase{0x400, 7, 1},
                                           PitchCase{0x3C0, 0, 15}),
                         [](const ::testing::TestParamInfo<PitchCase>& info) {
                             return "F" + std::to_string(info.param.fnum) + "_Block" + std::to_string(info.param.block) +
                                    "_Mul" + std::to_string(info.param.multiple);
                         });

}  // namespace
