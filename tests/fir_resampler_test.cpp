// The resampler that brings the FM chip's native samples (53 267 Hz) to the
// output rate: every image of the input below -70 dB, a flat passband, and
// output samples that do not depend on how the stream is cut into calls.
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chips/fir_resampler.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kClock = 7670453;
constexpr double kNativeRate = kClock / 144.0;

// In-place radix-2 FFT.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * kPi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k];
                const std::complex<double> v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// A sine of `hz` at the native rate through the converter to `rate`; the
// output's magnitude spectrum (Blackman-Harris window), in dB relative to
// its peak, and the peak's bin.
struct Spectrum {
    std::vector<double> db;
    size_t peak = 0;
    double peakLevel = 0.0;  // amplitude at the output (from its RMS), relative to the input
};

Spectrum Convert(double hz, int rate, size_t n = 16384) {
    static FirFilter filter;
    FirDesign(filter, kClock, 144u * static_cast<uint32_t>(rate), 20000.0 / kNativeRate, 0.5);
    FirState state;
    FirReset(state);
    constexpr double kAmplitude = 20000.0;
    std::vector<int32_t> out(n + 2000, 0), outRight(n + 2000, 0);
    std::vector<int32_t> in;
    long t = 0;
    // Two cuts of the stream: a first piece, then the rest in pieces of 300.
    for (size_t done = 0; done < out.size();) {
        const int outputs = static_cast<int>(std::min<size_t>(done == 0 ? 7 : 300, out.size() - done));
        const int inputs = FirInputsFor(filter, state, outputs);
        in.assign(inputs, 0);
        for (int i = 0; i < inputs; ++i, ++t) in[i] = static_cast<int32_t>(std::lround(kAmplitude * std::sin(2 * kPi * hz * t / kNativeRate)));
        FirConvert(filter, state, in.data(), in.data(), inputs, out.data() + done, outRight.data() + done, outputs, 1.0f);
        done += outputs;
    }
    std::vector<std::complex<double>> a(n);
    double squares = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double x = 2 * kPi * i / n;
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        squares += static_cast<double>(out[2000 + i]) * out[2000 + i];
        a[i] = w * out[2000 + i];  // past the filter's start
        EXPECT_EQ(out[2000 + i], outRight[2000 + i]);
    }
    Fft(a);
    Spectrum s;
    s.db.resize(n / 2);
    double peak = 0.0;
    for (size_t k = 0; k < n / 2; ++k) {
        const double m = std::abs(a[k]);
        if (m > peak) {
            peak = m;
            s.peak = k;
        }
    }
    for (size_t k = 0; k < n / 2; ++k) s.db[k] = 20.0 * std::log10(std::abs(a[k]) / peak + 1e-30);
    s.peakLevel = std::sqrt(2.0 * squares / n) / kAmplitude;
    return s;
}

struct ToneCase {
    double hz;
    int rate;
};

class FirResamplerImages : public ::testing::TestWithParam<ToneCase> {};

// Apart from the tone itself (its bin and the window's main lobe around it),
// nothing in the output reaches -70 dB: no image of the input spectrum, no
// ripple of the filter's phase pattern.
TEST_P(FirResamplerImages, BelowSeventyDecibels) {
    const ToneCase c = GetParam();
    const Spectrum s = Convert(c.hz, c.rate);
    const double expectedBin = c.hz / c.rate * 16384.0;
    EXPECT_NEAR(static_cast<double>(s.peak), expectedBin, 1.0);
    double worst = -1000.0;
    size_t worstBin = 0;
    for (size_t k = 0; k < s.db.size(); ++k) {
        if (k + 6 >= s.peak && k <= s.peak + 6) continue;
        if (s.db[k] > worst) {
            worst = s.db[k];
            worstBin = k;
        }
    }
    RecordProperty("worst_spur_db", std::to_string(worst));
    EXPECT_LT(worst, -70.0) << c.hz << " Hz at " << c.rate << ": " << worstBin * double(c.rate) / 16384 << " Hz";
    // And the passband is flat.
    EXPECT_NEAR(s.peakLevel, 1.0, 0.002) << c.hz;
}

INSTANTIATE_TEST_SUITE_P(Tones, FirResamplerImages,
                         ::testing::Values(ToneCase{440.0, 48000}, ToneCase{3100.0, 48000}, ToneCase{9870.0, 48000},
                                           ToneCase{15020.0, 48000}, ToneCase{19500.0, 48000},
                                           ToneCase{1234.0, 44100}, ToneCase{12345.0, 44100},
                                           ToneCase{19000.0, 44100}));

TEST(FirResampler, ConstantPassesExactlyAndInputsFollowTheRatio) {
    FirFilter filter;
    FirDesign(filter, kClock, 144u * 48000u, 20000.0 / kNativeRate, 0.5);
    for (const auto& row : filter.rows) {
        double sum = 0.0;
        for (float w : row) sum += w;
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    FirState state;
    FirReset(state);
    // 48000 outputs take 53 267 inputs, give or take the first.
    EXPECT_NEAR(FirInputsFor(filter, state, 48000), kNativeRate, 1.5);
    std::vector<int32_t> in(200, 1000), out(150, 0);
    const int inputs = FirInputsFor(filter, state, 150);
    ASSERT_LE(inputs, 200);
    FirConvert(filter, state, in.data(), in.data(), inputs, out.data(), out.data(), 150, 1.0f);
    for (int i = 60; i < 150; ++i) EXPECT_EQ(out[i], 2000) << i;  // both sides added into one buffer
}

}  // namespace
