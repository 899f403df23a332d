// Load-time rate conversion: the row reduction, the parabola read-off, the
// block pattern of both factors, clamping, and the four sample layouts.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "driver/rate_converter.h"
#include "driver/tessary.h"

using tessary::ChooseConversion;
using tessary::ConvertedBytes;
using tessary::ConvertRate;
using tessary::RateConversion;

namespace {

const RateConversion kRaise{48000, 160, 147};
const RateConversion kLower{44100, 147, 160};

std::vector<uint8_t> Pack16(const std::vector<int>& samples) {
    std::vector<uint8_t> bytes;
    for (int s : samples) {
        const auto bits = static_cast<uint16_t>(static_cast<int16_t>(s));
        bytes.push_back(static_cast<uint8_t>(bits & 0xFF));
        bytes.push_back(static_cast<uint8_t>(bits >> 8));
    }
    return bytes;
}

std::vector<int> Unpack16(const std::vector<uint8_t>& bytes) {
    std::vector<int> samples;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
    }
    return samples;
}

// Converts an input buffer whose size is exactly its data, so that a read
// past its end shows under the address sanitizer.
std::vector<uint8_t> Convert(const std::vector<uint8_t>& input, int channels, int bits,
                             const RateConversion& conversion) {
    const int frameBytes = tessary::FrameBytes(channels, bits);
    std::vector<uint8_t> output(ConvertedBytes(input.size(), conversion, frameBytes), 0xEE);
    ConvertRate(input.data(), input.size(), output.data(), output.size(), channels, bits, conversion);
    return output;
}

std::vector<int> Convert16Mono(const std::vector<int>& samples, const RateConversion& conversion) {
    return Unpack16(Convert(Pack16(samples), 1, 16, conversion));
}

// --- RREF -------------------------------------------------------------------

struct RrefCase {
    const char* name;
    double in[3][4];
    double out[3][4];
};

void PrintTo(const RrefCase& c, std::ostream* os) { *os << c.name; }

class Rref : public ::testing::TestWithParam<RrefCase> {};

TEST_P(Rref, ReducesToTheExpectedForm) {
    const RrefCase& c = GetParam();
    double m[3][4];
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 4; ++k) m[r][k] = c.in[r][k];
    }
    MediaPCM::RREF(m);
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(m[r][k], c.out[r][k]) << "row " << r << " column " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Matrices, Rref,
    ::testing::Values(
        // The converter's matrix for samples 2, 5, 4: rows 0 and 1 swap, then
        // rows 1 and 2; the parabola is -2 x^2 + 5 x + 2.
        RrefCase{"parabola_with_row_swaps",
                 {{0, 0, 1, 2}, {1, 1, 1, 5}, {4, 2, 1, 4}},
                 {{1, 0, 0, -2}, {0, 1, 0, 5}, {0, 0, 1, 2}}},
        // No swap needed; the solution is (-1, 2, 2).
        RrefCase{"no_swap",
                 {{2, 4, -2, 2}, {4, 9, -3, 8}, {-2, -3, 7, 10}},
                 {{1, 0, 0, -1}, {0, 1, 0, 2}, {0, 0, 1, 2}}},
        // Row 1 is twice row 0: the last row has no pivot and stays zero.
        RrefCase{"singular",
                 {{1, 2, 3, 4}, {2, 4, 6, 8}, {1, 1, 1, 1}},
                 {{1, 0, -1, -2}, {0, 1, 2, 3}, {0, 0, 0, 0}}},
        // An all-zero first column is passed over; the inconsistent system
        // ends with its pivot in the value column.
        RrefCase{"zero_column",
                 {{0, 2, 4, 6}, {0, 1, 1, 1}, {0, 0, 3, 3}},
                 {{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}),
    [](const ::testing::TestParamInfo<RrefCase>& info) { return std::string(info.param.name); });

// The converter fits its parabolas by the written-out reduction, which must
// give the very doubles of RREF on the same matrix: every 16-bit extreme
// and a spread of pseudo-random triples, both sample widths' ranges.
TEST(Parabola, TheWrittenOutReductionGivesRrefsDoublesBitForBit) {
    auto check = [](int y0, int y1, int y2) {
        double m[3][4] = {{0, 0, 1, double(y0)}, {1, 1, 1, double(y1)}, {4, 2, 1, double(y2)}};
        MediaPCM::RREF(m);
        const tessary::Parabola fit = tessary::FitParabola(y0, y1, y2);
        const double expected[3] = {m[0][3], m[1][3], m[2][3]};
        const double actual[3] = {fit.a, fit.b, fit.c};
        return std::memcmp(expected, actual, sizeof expected) == 0;
    };
    const int extremes[] = {-32768, -32767, -129, -128, -1, 0, 1, 127, 128, 32766, 32767};
    for (const int y0 : extremes) {
        for (const int y1 : extremes) {
            for (const int y2 : extremes) ASSERT_TRUE(check(y0, y1, y2)) << y0 << " " << y1 << " " << y2;
        }
    }
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(static_cast<int16_t>(state >> 16));
    };
    for (int i = 0; i < 200000; ++i) {
        const int y0 = next(), y1 = next(), y2 = next();
        ASSERT_TRUE(check(y0, y1, y2)) << y0 << " " << y1 << " " << y2;
    }
}

// --- Choice of conversion -----------------------------------------------------

struct ChoiceCase {
    int32_t driverRate;
    long fileRate;
    int32_t storedRate;
    int up;
    int down;
    bool resamples;
};

// The table's rates keep the parabola (or are kept as they are); every
// other rate is resampled to the smallest of the output rate / 4, / 2, / 1
// that keeps its bandwidth, or kept when it already is one of them.
TEST(ChooseConversion, FollowsTheRateTable) {
    const ChoiceCase cases[] = {
        {48000, 48000, 48000, 1, 1, false},     {48000, 44100, 48000, 160, 147, false},
        {48000, 22050, 24000, 160, 147, false}, {48000, 11025, 12000, 160, 147, false},
        {44100, 48000, 44100, 147, 160, false}, {44100, 44100, 44100, 1, 1, false},
        {44100, 22050, 22050, 1, 1, false},     {44100, 11025, 11025, 1, 1, false},
        {48000, 8000, 12000, 1, 1, true},       {48000, 12000, 12000, 1, 1, false},
        {48000, 16000, 24000, 1, 1, true},      {48000, 24000, 24000, 1, 1, false},
        {48000, 32000, 48000, 1, 1, true},      {48000, 96000, 48000, 1, 1, true},
        {48000, 12001, 24000, 1, 1, true},      {48000, 1, 12000, 1, 1, true},
        {44100, 8000, 11025, 1, 1, true},       {44100, 16000, 22050, 1, 1, true},
        {44100, 24000, 44100, 1, 1, true},      {44100, 32000, 44100, 1, 1, true},
        {44100, 96000, 44100, 1, 1, true},      {44100, 12000, 22050, 1, 1, true},
        {96000, 32000, 44100, 1, 1, true},  // any other driver rate means 44100
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.driverRate << " Hz driver, " << c.fileRate << " Hz");
        const RateConversion conversion = ChooseConversion(c.driverRate, c.fileRate);
        EXPECT_EQ(conversion.storedRate, c.storedRate);
        EXPECT_EQ(conversion.up, c.up);
        EXPECT_EQ(conversion.down, c.down);
        EXPECT_EQ(conversion.resamples, c.resamples);
        EXPECT_EQ(conversion.Converts(), c.resamples || c.up != c.down);
        if (c.resamples) {
            EXPECT_EQ(conversion.fileRate, c.fileRate);
        }
    }
}

// The resampler's length: the exact quotient rounded to the nearest frame,
// a half up, as libsoxr makes it.
TEST(ChooseConversion, ResampledLengthIsTheRoundedQuotient) {
    const RateConversion up = ChooseConversion(48000, 32000);
    EXPECT_EQ(up.StoredFrames(64000), 96000u);
    EXPECT_EQ(up.StoredFrames(64001), 96002u);  // 96001.5
    EXPECT_EQ(up.StoredFrames(0), 0u);
    const RateConversion down = ChooseConversion(48000, 96000);
    EXPECT_EQ(down.StoredFrames(192001), 96001u);  // 96000.5
    EXPECT_EQ(down.StoredFrames(1), 1u);           // 0.5
    EXPECT_EQ(ChooseConversion(44100, 12000).StoredFrames(12345), 22684u);  // 22683.94
    EXPECT_EQ(ConvertedBytes(4 * 64001, up, 4), 4u * 96002);
}

// --- Raising by 160/147 ---------------------------------------------------------

TEST(RaiseRate, OneBlockGivesExactly160FramesReadOffTheParabolas) {
    std::vector<int> input(147, 0);
    input[0] = 1000;
    input[1] = 3000;
    input[2] = -2000;
    const std::vector<int> output = Convert16Mono(input, kRaise);
    ASSERT_EQ(output.size(), 160u);
    EXPECT_EQ(output[0], 1000);  // at u = 0 the parabola is the sample itself
    // Parabola through 1000, 3000, -2000 is -3500 x^2 + 5500 x + 1000; at
    // u = 147/160 it is 3098.77, truncated.
    EXPECT_EQ(output[1], 3098);
}

TEST(RaiseRate, SamplesPastTheEndRepeatTheLastOne) {
    // Two frames: output frame 1 needs y[2], which is taken as y[1] = 1600.
    // The parabola through 0, 1600, 1600 at u = 147/160 is 1529.72.
    const std::vector<int> output = Convert16Mono({0, 1600}, kRaise);
    ASSERT_EQ(output.size(), 2u);
    EXPECT_EQ(output[0], 0);
    EXPECT_EQ(output[1], 1529);

    const std::vector<int> single = Convert16Mono({-77}, kRaise);
    EXPECT_EQ(single, std::vector<int>({-77}));
}

TEST(RaiseRate, ConstantStaysConstantToTheLastFrame) {
    const std::vector<int> output = Convert16Mono(std::vector<int>(300, -1234), kRaise);
    ASSERT_EQ(output.size(), 326u);  // floor(160 * 300 / 147)
    for (size_t k = 0; k < output.size(); ++k) EXPECT_EQ(output[k], -1234) << "frame " << k;

    const std::vector<uint8_t> bytes = Convert(std::vector<uint8_t>(300, 200), 1, 8, kRaise);
    ASSERT_EQ(bytes.size(), 326u);
    for (size_t k = 0; k < bytes.size(); ++k) EXPECT_EQ(bytes[k], 200) << "frame " << k;
}

TEST(RaiseRate, RampStaysOnItsLineTruncatedTowardZero) {
    // y = 1000 + 7 n and its mirror. Output frame k lies at n = 147 k / 160,
    // so its value is 1000 + 1029 k / 160 (the fraction is never a whole
    // number, so no rounding question arises). Frames that depend on samples
    // past the end (beyond input frame N - 2) are left out.
    const int frames = 400;
    std::vector<int> rising(frames);
    std::vector<int> falling(frames);
    for (int n = 0; n < frames; ++n) {
        rising[n] = 1000 + 7 * n;
        falling[n] = -1000 - 7 * n;
    }
    const std::vector<int> up = Convert16Mono(rising, kRaise);
    const std::vector<int> down = Convert16Mono(falling, kRaise);
    ASSERT_EQ(up.size(), 435u);  // floor(160 * 400 / 147)
    for (int k = 0; 147 * k <= 160 * (frames - 2); ++k) {
        const int expected = 1000 + 1029 * k / 160;
        EXPECT_EQ(up[k], expected) << "frame " << k;
        EXPECT_EQ(down[k], -expected) << "frame " << k;
    }
}

TEST(RaiseRate, OvershootIsHeldAtTheSampleLimits) {
    // Between two full-scale samples before a drop the parabola rises above
    // full scale (35213 at u = 147/160): it is held at the limit.
    const std::vector<int> high = Convert16Mono({32767, 32767, -32768}, kRaise);
    EXPECT_EQ(high[1], 32767);
    const std::vector<int> low = Convert16Mono({-32768, -32768, 32767}, kRaise);
    EXPECT_EQ(low[1], -32768);

    // 8-bit: 255, 255, 0 works as 127, 127, -128; stored back with +128.
    const std::vector<uint8_t> high8 = Convert({255, 255, 0}, 1, 8, kRaise);
    EXPECT_EQ(high8[1], 255);
    const std::vector<uint8_t> low8 = Convert({0, 0, 255}, 1, 8, kRaise);
    EXPECT_EQ(low8[1], 0);
}

// --- Lowering by 147/160 ----------------------------------------------------------

TEST(LowerRate, PicksTheLastInputFrameOfEachOutputSlot) {
    std::vector<int> input(170);
    for (int n = 0; n < 170; ++n) input[n] = 10 * n - 800;
    const std::vector<int> output = Convert16Mono(input, kLower);
    ASSERT_EQ(output.size(), 156u);  // floor(147 * 170 / 160)
    EXPECT_EQ(output[0], 10 * 1 - 800);      // input frames 0 and 1 share slot 0
    EXPECT_EQ(output[146], 10 * 159 - 800);  // the block's last slot is frame 159
    EXPECT_EQ(output[147], 10 * 161 - 800);  // the partial block starts the same way
    EXPECT_EQ(output[155], 10 * 169 - 800);
    // Every output frame is an input frame unchanged, later ones from later
    // input frames, and no input frame is skipped twice in a row.
    int previous = -1;
    for (size_t k = 0; k < output.size(); ++k) {
        const int n = (output[k] + 800) / 10;
        EXPECT_EQ(output[k], input[n]);
        EXPECT_GE(n - previous, 1);
        EXPECT_LE(n - previous, 2);
        previous = n;
    }
}

// --- Layouts ----------------------------------------------------------------------

// Stereo frames are converted plane by plane at the same positions: the
// result equals the two planes converted alone, interleaved.
TEST(Layouts, StereoPlanesShareTheirPositions) {
    const int frames = 320;
    for (const RateConversion& conversion : {kRaise, kLower}) {
        std::vector<int> left(frames);
        std::vector<int> right(frames);
        std::vector<int> both;
        std::vector<uint8_t> left8(frames);
        std::vector<uint8_t> right8(frames);
        std::vector<uint8_t> both8;
        for (int n = 0; n < frames; ++n) {
            left[n] = (n * n * 37) % 20000 - 10000;
            right[n] = 15000 - 90 * n;
            both.push_back(left[n]);
            both.push_back(right[n]);
            left8[n] = static_cast<uint8_t>(n * 13);
            right8[n] = static_cast<uint8_t>(255 - n);
            both8.push_back(left8[n]);
            both8.push_back(right8[n]);
        }
        const std::vector<int> stereo = Unpack16(Convert(Pack16(both), 2, 16, conversion));
        const std::vector<int> monoLeft = Convert16Mono(left, conversion);
        const std::vector<int> monoRight = Convert16Mono(right, conversion);
        ASSERT_EQ(stereo.size(), 2 * monoLeft.size());
        for (size_t k = 0; k < monoLeft.size(); ++k) {
            EXPECT_EQ(stereo[2 * k], monoLeft[k]) << "frame " << k;
            EXPECT_EQ(stereo[2 * k + 1], monoRight[k]) << "frame " << k;
        }

        const std::vector<uint8_t> stereo8 = Convert(both8, 2, 8, conversion);
        const std::vector<uint8_t> mono8Left = Convert(left8, 1, 8, conversion);
        const std::vector<uint8_t> mono8Right = Convert(right8, 1, 8, conversion);
        ASSERT_EQ(stereo8.size(), 2 * mono8Left.size());
        for (size_t k = 0; k < mono8Left.size(); ++k) {
            EXPECT_EQ(stereo8[2 * k], mono8Left[k]) << "frame " << k;
            EXPECT_EQ(stereo8[2 * k + 1], mono8Right[k]) << "frame " << k;
        }
    }
}

// 8-bit data works on the byte minus 128 and is stored back with +128: the
// parabola of 8-bit samples matches that of the same values as 16-bit.
TEST(Layouts, EightBitWorksAroundTheMidpoint) {
    const std::vector<uint8_t> bytes = {128 + 10, 128 + 30, 128 - 20};
    const std::vector<uint8_t> output = Convert(bytes, 1, 8, kRaise);
    ASSERT_EQ(output.size(), 3u);
    EXPECT_EQ(output[0], 128 + 10);
    // Parabola through 10, 30, -20 at u = 147/160: 30.98, truncated to 30.
    EXPECT_EQ(output[1], 128 + 30);
    // Below the midpoint truncation goes toward zero, that is up: the
    // parabola through -10, -30, 20 gives -30.98 at u = 147/160, stored as -30.
    const std::vector<uint8_t> negative = Convert({128 - 10, 128 - 30, 128 + 20}, 1, 8, kRaise);
    EXPECT_EQ(negative[1], 128 - 30);
}

}  // namespace
