// The mixer's tables of results: whatever the order in which settings and
// samples come, a sample mixes to exactly what the law gives -- no result of
// one setting is ever taken for another. (The law's own numbers are the
// mixer test's concern.)
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "driver/mix_law.h"
#include "driver/tessary.h"

namespace {

using tessary::MakeMixSetting;
using tessary::MixedSample;
using tessary::MixLaw;
using tessary::MixSetting;
using tessary::MixTables;

bool Same(const MixedSample& a, const MixedSample& b) { return a.left == b.left && a.right == b.right; }

// Samples that meet every side of the law: zero, both signs, full scale,
// the most negative value, and equal and unequal pairs for the pan blend.
const int16_t kInputs[][2] = {{0, 0},        {1, -1},         {-32768, 32767}, {32767, 32767},
                              {1000, 0},     {0, 1000},       {12345, -54},    {-20000, -20000},
                              {300, 301},    {-7, 7},         {16384, 8192},   {-1, -32768}};

// More settings than the mixer keeps tables for, visited round and round
// (so that tables are taken over by other settings again and again), once
// with the pan changing fastest and once slowest (so that settings that
// differ in one field only follow each other).
TEST(MixTables, EverySettingGetsItsOwnResultsWhileTablesAreTakenOver) {
    SoundDriver driver(1, 1, 48000);
    const int8_t pans[] = {0, 5, -5, 127, -128};
    const float gains[] = {0.0f, -6.0f, 3.5f};
    const int8_t fades[] = {0, 40, -20};
    struct Setting {
        int8_t pan;
        float gain;
        int8_t fade;
    };
    std::vector<Setting> panFastest, panSlowest;
    for (const float gain : gains) {
        for (const int8_t fade : fades) {
            for (const int8_t pan : pans) panFastest.push_back({pan, gain, fade});
        }
    }
    for (const int8_t pan : pans) {
        for (const int8_t fade : fades) {
            for (const float gain : gains) panSlowest.push_back({pan, gain, fade});
        }
    }
    for (int round = 0; round < 3; ++round) {
        driver.masterFade = static_cast<int8_t>(round - 1);
        for (const auto* order : {&panFastest, &panSlowest}) {
            for (const Setting& s : *order) {
                const MixSetting setting = MakeMixSetting(driver.masterGainDb, driver.masterFade, s.gain, s.fade, s.pan);
                for (const auto& input : kInputs) {
                    driver.mix[0][0] = driver.mix[1][0] = 0;
                    driver.MixSample(input[0], input[1], s.gain, s.fade, s.pan, 0, 0);
                    const MixedSample expected = MixLaw(input[0], input[1], setting);
                    ASSERT_EQ(driver.mix[0][0], expected.left) << int(s.pan) << " " << s.gain << " " << int(s.fade);
                    ASSERT_EQ(driver.mix[1][0], expected.right) << int(s.pan) << " " << s.gain << " " << int(s.fade);
                }
            }
        }
    }
}

// A table marks its entries with a tag per setting; after 65535 settings the
// tags come round again, and the entries of a setting long gone must not
// count for the new one.
TEST(MixTables, EntriesOfAnEarlierSettingDoNotSurviveTheTagsComingRound) {
    const MixSetting loud = MakeMixSetting(0.0f, 0, 0.0f, 0, 0);
    const MixSetting quiet = MakeMixSetting(0.0f, 0, -12.0f, 0, 0);
    ASSERT_FALSE(Same(MixLaw(20000, -20000, loud), MixLaw(20000, -20000, quiet)));

    MixTables tables(loud);
    ASSERT_TRUE(Same(tables.Mix(20000, -20000), MixLaw(20000, -20000, loud)));
    for (int n = 0; n < 65535; ++n) tables.Retarget(quiet);
    EXPECT_TRUE(Same(tables.Mix(20000, -20000), MixLaw(20000, -20000, quiet)));
}

// A channel's frame through the tables equals the law sample by sample, and
// the count of wrapped additions is that of the one-by-one additions.
TEST(MixTables, AFrameMixesAsItsSamplesOneByOne) {
    for (const int8_t pan : {int8_t{0}, int8_t{9}, int8_t{-9}}) {
        const MixSetting setting = MakeMixSetting(0.0f, 0, 2.0f, -3, pan);
        MixTables tables(setting);
        std::vector<int32_t> left(800), right(800);
        std::vector<int16_t> mixLeft(800), mixRight(800);
        uint32_t state = 99;
        for (int s = 0; s < 800; ++s) {
            state = state * 1664525u + 1013904223u;
            left[s] = static_cast<int32_t>(state >> 8);  // upper bits set: only the low 16 count
            right[s] = s % 7 == 0 ? left[s] : static_cast<int32_t>(state >> 3);
            mixLeft[s] = static_cast<int16_t>(s * 91);
            mixRight[s] = static_cast<int16_t>(-s * 57);
        }
        std::vector<int16_t> expectedLeft = mixLeft, expectedRight = mixRight;
        uint64_t expectedWraps = 0;
        for (int s = 0; s < 800; ++s) {
            const MixedSample out = MixLaw(static_cast<int16_t>(left[s]), static_cast<int16_t>(right[s]), setting);
            const int sumLeft = expectedLeft[s] + out.left;
            const int sumRight = expectedRight[s] + out.right;
            expectedLeft[s] = static_cast<int16_t>(static_cast<uint16_t>(sumLeft));
            expectedRight[s] = static_cast<int16_t>(static_cast<uint16_t>(sumRight));
            expectedWraps += (sumLeft != expectedLeft[s]) + (sumRight != expectedRight[s]);
        }
        const uint64_t wraps = tables.MixInto(left.data(), right.data(), 800, mixLeft.data(), mixRight.data());
        EXPECT_EQ(mixLeft, expectedLeft) << "pan " << int(pan);
        EXPECT_EQ(mixRight, expectedRight) << "pan " << int(pan);
        EXPECT_EQ(wraps, expectedWraps) << "pan " << int(pan);
        EXPECT_GT(expectedWraps, 0u) << "the frame should exercise wrapped sums";
    }
}

}  // namespace
