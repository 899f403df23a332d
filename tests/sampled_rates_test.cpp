// Sampled sounds at the rates people export: a tone keeps its pitch and its
// length at every rate and both output rates, whichever converter the rate
// takes (kept, the parabola, or the band-limited resampler); and the store
// that the loaders fill gives the same record however the frames arrive.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/rate_converter.h"
#include "driver/sample_store.h"
#include "pcm_test_support.h"
#include "test_support.h"
#include "vorbis_encoder.h"

namespace {

using tessary::ChooseConversion;
using tessary::SampleStore;
using tessary::StoreResult;

constexpr double kPi = 3.14159265358979323846;

// 16-bit mono samples of a sine.
std::vector<int> Sine(long rate, long frames, double hertz, double amplitude) {
    std::vector<int> samples(static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        samples[static_cast<size_t>(i)] = static_cast<int>(std::lround(amplitude * 32767.0 * std::sin(2.0 * kPi * hertz * i / rate)));
    }
    return samples;
}

// The driver's output while entry 0 plays, left side, and the frames it took.
struct Rendered {
    std::vector<int16_t> left;
    int frames = 0;
};

Rendered PlayToTheEnd(SoundDriver& driver) {
    Rendered out;
    EXPECT_GE(driver.PlaySound(0, 0.0f, 0, 0, 0), 0);
    while (driver.IsEntryPlaying(0) && out.frames < 60 * 10) {
        driver.Stream();
        ++out.frames;
        out.left.insert(out.left.end(), driver.mix[0], driver.mix[0] + driver.FrameSamples());
    }
    return out;
}

// The frequency of a steady tone from its rising zero crossings (placed
// between samples by linear interpolation), away from both ends.
double MeasureHertz(const std::vector<int16_t>& s, int rate) {
    std::vector<double> crossings;
    const size_t margin = static_cast<size_t>(rate / 5);
    for (size_t i = margin; i + margin < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) crossings.push_back(static_cast<double>(i - 1) - s[i - 1] / static_cast<double>(s[i] - s[i - 1]));
    }
    if (crossings.size() < 2) return 0.0;
    return static_cast<double>(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
}

// --- The table of rates ------------------------------------------------------

struct RateCase {
    long fileRate;
    int32_t driverRate;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.fileRate << " Hz at " << c.driverRate; }

class ToneAtEveryRate : public ::testing::TestWithParam<RateCase> {};

// A 2-second 1000 Hz tone, as Ogg Vorbis and (where its loader takes the
// rate) as WAV: within 0.1 % of 1000 Hz, and over within a frame of 2 s.
TEST_P(ToneAtEveryRate, KeepsItsPitchAndLength) {
    const RateCase& c = GetParam();
    const long frames = 2 * c.fileRate;
    std::vector<std::pair<MediaType, std::vector<uint8_t>>> files;
    files.push_back({MEDIA_OGG, vorbis_test::Encode(vorbis_test::Tone(1, frames, c.fileRate, 0, 1000.0), c.fileRate)});
    if (c.fileRate == 11025 || c.fileRate == 22050 || c.fileRate == 44100 || c.fileRate == 48000) {
        files.push_back({MEDIA_WAV, pcm_test::MakeWav(1, static_cast<uint32_t>(c.fileRate), 16,
                                                      pcm_test::Samples16(Sine(c.fileRate, frames, 1000.0, 0.5)))});
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.first == MEDIA_OGG ? "Ogg Vorbis" : "WAV");
        ASSERT_FALSE(file.second.empty());
        SoundDriver driver(1, 1, c.driverRate);
        driver.bank[0].SetFile(nullptr, file.first, 0, -1.0);
        ASSERT_EQ(driver.bank[0].LoadFromMemory(&driver, file.second.data(), file.second.size()).code, 0);
        const MediaPCM& record = driver.pcmList[0];
        EXPECT_TRUE(record.sampleRate == c.driverRate || record.sampleRate == c.driverRate / 2 ||
                    record.sampleRate == c.driverRate / 4)
            << record.sampleRate;
        EXPECT_GE(record.sampleRate, std::min<long>(c.fileRate, c.driverRate)) << "bandwidth lost";

        const Rendered out = PlayToTheEnd(driver);
        EXPECT_NEAR(out.frames, 120, 1);
        EXPECT_NEAR(MeasureHertz(out.left, c.driverRate), 1000.0, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ToneAtEveryRate,
                         ::testing::ValuesIn([] {
                             std::vector<RateCase> cases;
                             for (int32_t driverRate : {48000, 44100}) {
                                 for (long rate : {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000}) {
                                     cases.push_back({rate, driverRate});
                                 }
                             }
                             return cases;
                         }()),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                             return std::to_string(info.param.fileRate) + "_at_" + std::to_string(info.param.driverRate);
                         });

// --- What the resampler does to the sound ------------------------------------

// The stored samples of a 16-bit mono sound loaded through the store.
std::vector<int> Store(const std::vector<int>& input, long fileRate, int32_t driverRate) {
    const tessary::RateConversion conversion = ChooseConversion(driverRate, fileRate);
    SampleStore store(conversion, 1, 16, UINT64_MAX);
    const std::vector<uint8_t> bytes = pcm_test::Samples16(input);
    EXPECT_EQ(store.Push(bytes.data(), bytes.size()), StoreResult::kStored);
    EXPECT_EQ(store.Finish(), StoreResult::kStored);
    const std::unique_ptr<uint8_t[]> data = store.Release();
    std::vector<int> out(store.bytes() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = pcm_test::Sample16At(data.get(), i);
    return out;
}

// A tone below the new Nyquist frequency comes out as the same sine at the
// stored rate, in time with the input (the filter's delay is taken out),
// to within a few steps of 16 bits.
TEST(Resampler, ReproducesATonePrecisely) {
    struct Case {
        long fileRate;
        int32_t driverRate;
        double hertz;
    };
    for (const Case& c : {Case{8000, 48000, 1000.0}, Case{32000, 48000, 5000.0}, Case{96000, 48000, 15000.0},
                          Case{16000, 44100, 3000.0}}) {
        SCOPED_TRACE(::testing::Message() << c.fileRate << " Hz at " << c.driverRate << ", " << c.hertz << " Hz");
        const std::vector<int> out = Store(Sine(c.fileRate, c.fileRate, c.hertz, 0.5), c.fileRate, c.driverRate);
        const int32_t stored = ChooseConversion(c.driverRate, c.fileRate).storedRate;
        ASSERT_EQ(out.size(), static_cast<size_t>(stored));  // one second
        const std::vector<int> ideal = Sine(stored, stored, c.hertz, 0.5);
        int worst = 0;
        for (size_t i = out.size() / 10; i < out.size() * 9 / 10; ++i) worst = std::max(worst, std::abs(out[i] - ideal[i]));
        EXPECT_LE(worst, 8);
    }
}

// A tone above the new Nyquist frequency is filtered out, not folded back
// into the audible band as a tone of another pitch.
TEST(Resampler, RemovesWhatTheLowerRateCannotHold) {
    const std::vector<int> out = Store(Sine(96000, 96000, 30000.0, 0.5), 96000, 48000);  // would alias to 18 kHz
    double sum = 0.0;
    for (size_t i = out.size() / 10; i < out.size() * 9 / 10; ++i) sum += static_cast<double>(out[i]) * out[i];
    const double rms = std::sqrt(sum / (out.size() * 0.8));
    EXPECT_LT(rms, 16384.0 / std::sqrt(2.0) * 0.001);  // below -60 dB of the tone
}

// --- The store ---------------------------------------------------------------

struct StoreCase {
    const char* name;
    long fileRate;
    int32_t driverRate;
    int channels;
    int bits;
};

// Frames pushed in pieces of any size give the record that one push of the
// whole gives, for every kind of conversion and layout.
TEST(SampleStore, PiecesOfAnySizeGiveTheSameRecord) {
    const StoreCase cases[] = {
        {"kept", 48000, 48000, 2, 16},        {"parabola raising", 44100, 48000, 2, 16},
        {"parabola lowering", 48000, 44100, 1, 16}, {"parabola 8-bit", 22050, 48000, 2, 8},
        {"resampler", 32000, 48000, 2, 16},   {"resampler 8-bit", 16000, 44100, 1, 8},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tessary::RateConversion conversion = ChooseConversion(c.driverRate, c.fileRate);
        const size_t frameBytes = static_cast<size_t>(tessary::FrameBytes(c.channels, c.bits));
        std::vector<uint8_t> input(frameBytes * 5000);
        uint32_t noise = 12345;
        for (uint8_t& b : input) b = static_cast<uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);

        auto run = [&](size_t pieceFrames) {
            SampleStore store(conversion, c.channels, c.bits, UINT64_MAX);
            for (size_t at = 0; at < input.size(); at += pieceFrames * frameBytes) {
                const size_t count = std::min(pieceFrames * frameBytes, input.size() - at);
                EXPECT_EQ(store.Push(input.data() + at, count), StoreResult::kStored);
            }
            EXPECT_EQ(store.Finish(), StoreResult::kStored);
            const std::unique_ptr<uint8_t[]> data = store.Release();
            return std::vector<uint8_t>(data.get(), data.get() + store.bytes());
        };
        const std::vector<uint8_t> whole = run(5000);
        EXPECT_EQ(whole.size(), conversion.StoredFrames(5000) * frameBytes);
        for (size_t piece : {1, 2, 146, 147, 149, 160, 1000}) EXPECT_EQ(run(piece), whole) << piece << " frames a piece";
        if (!conversion.resamples && conversion.Converts()) {
            std::vector<uint8_t> converted(whole.size());
            tessary::ConvertRate(input.data(), input.size(), converted.data(), converted.size(), c.channels, c.bits,
                                 conversion);
            EXPECT_EQ(converted, whole) << "the whole-buffer converter";
        }
    }
}

// The limit holds whether the length is told first or the frames simply come.
TEST(SampleStore, RefusesToPassItsLimit) {
    const tessary::RateConversion kept = ChooseConversion(48000, 48000);
    const std::vector<uint8_t> frames(4000, 0);

    SampleStore told(kept, 2, 16, 3999);
    EXPECT_EQ(told.Expect(1000), StoreResult::kOverLimit);
    EXPECT_EQ(told.Push(frames.data(), 4), StoreResult::kOverLimit) << "a refusal stays";

    SampleStore fits(kept, 2, 16, 4000);
    EXPECT_EQ(fits.Expect(1000), StoreResult::kStored);
    EXPECT_EQ(fits.Push(frames.data(), frames.size()), StoreResult::kStored);
    EXPECT_EQ(fits.Finish(), StoreResult::kStored);
    EXPECT_EQ(fits.bytes(), 4000u);

    SampleStore untold(kept, 2, 16, 3999);
    EXPECT_EQ(untold.Push(frames.data(), 2000), StoreResult::kStored);
    EXPECT_EQ(untold.Push(frames.data(), 2000), StoreResult::kOverLimit);

    // Raised 160/147, 1000 frames become 1088: past a limit of 1087 frames.
    SampleStore raised(ChooseConversion(48000, 44100), 2, 16, 1087 * 4);
    EXPECT_EQ(raised.Expect(1000), StoreResult::kOverLimit);

    // Past what a record's 32-bit length can hold, with no limit of the host's.
    SampleStore huge(kept, 2, 16, UINT64_MAX);
    EXPECT_EQ(huge.Expect(uint64_t{1} << 29), StoreResult::kTooLarge);
}

}  // namespace
