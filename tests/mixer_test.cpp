// The frame: clearing, mixing through the decibel law, wrap-around.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// One sample through the law, from a cleared slot. `expected` is the exact
// value of the law; the law truncates, so the result may also be one unit
// nearer to zero.
struct LawCase {
    const char* name;
    int16_t left, right;
    float gainDb;
    // Kept as int for easy reading in the table, but the test narrows both to int8_t, so a case
    // must stay within -128 to 127.
    int fade, pan;
    float masterGainDb;
    int masterFade;
    int expectedLeft, expectedRight;
};

// The tolerance runs toward zero only: for 8192 it takes 8191 but not 8193, for -8192 it takes
// -8191, and an expected 0 must be met exactly.
bool ExactOrOneNearerZero(int actual, int expected) {
    if (actual == expected) return true;
    if (expected > 0) return actual == expected - 1;
    if (expected < 0) return actual == expected + 1;
    return false;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of LawCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const LawCase& c, std::ostream* os) { *os << c.name; }

class MixingLaw : public ::testing::TestWithParam<LawCase> {};

TEST_P(MixingLaw, GivesTheExpectedSample) {
    const LawCase& c = GetParam();
    SoundDriver driver(1, 1, 48000);
    driver.masterGainDb = c.masterGainDb;
    driver.masterFade = static_cast<int8_t>(c.masterFade);
    // MixSample adds to what the slot holds, so both sides start from zero and the result is the
    // mixed sample alone.
    driver.mix[0][3] = 0;
    driver.mix[1][3] = 0;

    driver.MixSample(c.left, c.right, c.gainDb, static_cast<int8_t>(c.fade), static_cast<int8_t>(c.pan), 0, 3);

    EXPECT_PRED2(ExactOrOneNearerZero, driver.mix[0][3], c.expectedLeft);
    EXPECT_PRED2(ExactOrOneNearerZero, driver.mix[1][3], c.expectedRight);
}

// A gain scales all levels alike: -6.0206 dB is a factor of 0.5, so 16384 gives 8192. A fade
// depends on the level: 64 takes 32767 to 127 (about 1/258) but 1000 to 22 (about 1/45). Master
// and channel values add up, so fades of 60 and 60 silence as 120 does. At pan 127 the left is
// silent and the right gets the average, (1000 + 3000) / 2 = 2000. Results past 16 bits are held
// at the limits: 30000 at +12 dB would be about 119000.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixingLaw,
    ::testing::Values(
        LawCase{"Unity", 12345, -12345, 0.0f, 0, 0, 0.0f, 0, 12345, -12345},
        LawCase{"UnityFullScale", 32767, -32767, 0.0f, 0, 0, 0.0f, 0, 32767, -32767},
        LawCase{"MostNegativeSample", -32768, 1, 0.0f, 0, 0, 0.0f, 0, -32768, 1},
        LawCase{"Zero", 0, 0, 12.0f, 30, 5, 0.0f, 0, 0, 0},
        LawCase{"MinusSixDbHalves", 16384, -16384, -6.0206f, 0, 0, 0.0f, 0, 8192, -8192},
        LawCase{"MasterGainAddsToChannelGain", 16384, 16384, -3.0103f, 0, 0, -3.0103f, 0, 8192, 8192},
        LawCase{"Fade64FullScale", 32767, -32767, 0.0f, 64, 0, 0.0f, 0, 127, -127},
        LawCase{"Fade64Thousand", 1000, -1000, 0.0f, 64, 0, 0.0f, 0, 22, -22},
        LawCase{"Fade120Silences", 32767, -32767, 0.0f, 120, 0, 0.0f, 0, 0, 0},
        LawCase{"FadesAddMasterAndChannel", 32767, 32767, 0.0f, 60, 0, 0.0f, 60, 0, 0},
        LawCase{"PanRight8", 1000, 0, 0.0f, 0, 8, 0.0f, 0, 500, 250},
        LawCase{"PanLeft8", 0, 1000, 0.0f, 0, -8, 0.0f, 0, 250, 500},
        LawCase{"PanRightExtremeNearSideIsAverage", 1000, 3000, 0.0f, 0, 127, 0.0f, 0, 0, 2000},
        LawCase{"GainBeyondFullScaleSaturates", 30000, -30000, 12.0f, 0, 0, 0.0f, 0, 32767, -32768},
        LawCase{"NegativeFadeRaisesQuietSamplesAndSaturatesLoudOnes", 30000, 20, 0.0f, -64, 0, 0.0f, 0, 32767, 126}),
    [](const ::testing::TestParamInfo<LawCase>& info) { return std::string(info.param.name); });

TEST(Mixer, SlotsAddWithSixteenBitWrapAround) {
    SoundDriver driver(1, 1, 48000);
    driver.mix[0][0] = driver.mix[1][0] = 0;
    // From zero, 30000 and -30000 both fit, so this addition must not count as a wrap.
    driver.MixSample(30000, -30000, 0.0f, 0, 0, 0, 0);
    driver.MixSample(30000, -30000, 0.0f, 0, 0, 0, 0);
    // 60000 wraps to -5536 (the law may take one unit off each sample).
    EXPECT_TRUE(driver.mix[0][0] == -5536 || driver.mix[0][0] == -5537 || driver.mix[0][0] == -5538);
    // The right side mirrors it: -60000 + 65536 = 5536, and a unit lost from each of the two
    // samples gives up to 5538.
    EXPECT_TRUE(driver.mix[1][0] == 5536 || driver.mix[1][0] == 5537 || driver.mix[1][0] == 5538);
    EXPECT_EQ(driver.wrappedSamples, 2u) << "the second addition wrapped on both sides";
    // About -5536 - 100 stays in range on the left, and the right likewise, so the count must not
    // move.
    driver.MixSample(-100, 100, 0.0f, 0, 0, 0, 0);
    EXPECT_EQ(driver.wrappedSamples, 2u);
}

TEST(Mixer, StreamWithNothingPlayingGivesSilence) {
    SoundDriver driver(2, 1, 48000);
    for (auto& side : driver.mix)
        for (int16_t& s : side) s = 1234;
    // The slots hold stale values, so silence can only come from Stream clearing them itself.
    driver.Stream();
    for (auto& side : driver.mix)
        for (int16_t s : side) ASSERT_EQ(s, 0);
}

TEST(Mixer, At44100StreamLeavesTheSlotsBeyondTheFrameAlone) {
    SoundDriver driver(2, 1, 44100);
    for (auto& side : driver.mix)
        for (int16_t& s : side) s = 777;
    driver.Stream();
    for (auto& side : driver.mix) {
        // 44100 / 60 = 735 samples make a frame at this rate; the slots from 735 up are not part
        // of it and keep their 777.
        for (int i = 0; i < 735; ++i) ASSERT_EQ(side[i], 0) << i;
        for (int i = 735; i < MAX_FRAME_SAMPLES; ++i) ASSERT_EQ(side[i], 777) << i;
    }
}

TEST(Mixer, MixSoundReadsTheLowSixteenBitsAndCountsTheFrame) {
    SoundDriver driver(1, 1, 48000);
    SoundChannel& ch = driver.channels[0];
    for (int s = 0; s < MAX_FRAME_SAMPLES; ++s) {
        // 0x30000 is a multiple of 65536, so it leaves the low 16 bits, and thus the expected
        // sample, unchanged.
        ch.renderLeft[s] = (s % 7) * 1000 + 0x30000;   // upper bits are ignored
        ch.renderRight[s] = -(s % 5) * 100;
    }
    // Must follow the loop, which would otherwise put back 2000 (plus the upper bits) at this
    // index.
    ch.renderLeft[9] = 0x7FFFFFFF;  // low 16 bits 65535: the sample -1
    ch.age = 65535;
    for (auto& side : driver.mix)
        for (int16_t& s : side) s = 0;

    // Called directly rather than through Stream, so the hand-written render slots are mixed as
    // they stand, at the fresh channel's own settings, which must leave the level unchanged.
    ch.MixSound(&driver);

    for (int s = 0; s < MAX_FRAME_SAMPLES; ++s) {
        const int left = s == 9 ? -1 : (s % 7) * 1000;
        ASSERT_PRED2(ExactOrOneNearerZero, driver.mix[0][s], left) << s;
        ASSERT_PRED2(ExactOrOneNearerZero, driver.mix[1][s], -(s % 5) * 100) << s;
    }
    EXPECT_EQ(ch.age, 0) << "age wraps at 16 bits";
}

TEST(Mixer, MixSampleIgnoresASlotOutsideTheFrameBuffer) {
    SoundDriver driver(1, 1, 48000);
    for (auto& side : driver.mix)
        for (int16_t& s : side) s = 5;
    // 800 is the first index past the end and 65535 the largest a 16-bit slot number can hold.
    driver.MixSample(1000, 1000, 0.0f, 0, 0, 0, MAX_FRAME_SAMPLES);
    driver.MixSample(1000, 1000, 0.0f, 0, 0, 0, 65535);
    for (auto& side : driver.mix)
        for (int16_t s : side) ASSERT_EQ(s, 5);
}

// A host may write the public `rate` field after construction. Whatever it
// holds, a frame stays within `mix` and the channels' render slots. (Once a
// rate of 96000 made Stream clear and fill 1600 slots of 800.)
TEST(MixerRate, AnyRateAHostWritesStaysWithinTheBuffers) {
    REQUIRE_DATA(vgm, "demo/KRELMONT.VGM");
    REQUIRE_DATA(wav, "demo/extras/SAMPLE.WAV");
    // 48060 is the first multiple of 60 past the limit (801 samples), 59 is just too low for one
    // sample, and the negative rates would give negative counts if divided plainly.
    for (int32_t rate : {96000, 48060, 1 << 30, -48000, -1, 0, 59}) {
        SCOPED_TRACE(rate);
        SoundDriver driver(2, 2, 48000);
        driver.bank[0].SetFile(vgm.c_str(), MEDIA_VGM, 0, 0.0);
        driver.bank[1].SetFile(wav.c_str(), MEDIA_WAV, 0, 0.0);
        ASSERT_EQ(driver.LoadVGM(vgm.c_str(), &driver.bank[0]), 0);
        ASSERT_EQ(driver.LoadWAV(wav.c_str(), &driver.bank[1]), 0);
        ASSERT_EQ(driver.PlaySound(0, 0, 0, 0, 0), 0);
        ASSERT_EQ(driver.PlaySound(1, 0, 0, 0, 0), 1);
        // Written only after loading and starting both sounds at a valid 48000, so just the frame
        // code meets the odd rate.
        driver.rate = rate;
        const int n = driver.FrameSamples();
        EXPECT_GE(n, 0);
        EXPECT_LE(n, MAX_FRAME_SAMPLES);
        // The test for rates below 60 comes before the division because -48000 / 60 would be -800;
        // 96000 / 60 = 1600 is held at 800.
        EXPECT_EQ(n, rate >= 48000 ? MAX_FRAME_SAMPLES : rate < 60 ? 0 : rate / 60);
        // With a VGM and a PCM sound both started, the frames go through rendering and mixing of
        // each kind; a write past the buffers would show as a crash or a memory checker's report,
        // not as a failed expectation.
        for (int frame = 0; frame < 3; ++frame) driver.Stream();
        driver.MixSample(1000, 1000, 0.0f, 0, 0, 0, static_cast<uint16_t>(MAX_FRAME_SAMPLES));
    }
}

}  // namespace
