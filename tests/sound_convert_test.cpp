// The sound converter on files libsndfile writes in the test (24-bit, float,
// extensible, AIFF, FLAC, Ogg Vorbis and Opus, MP3) and on the third-party
// WAV with JUNK and LIST chunks: the result loads with code 0 and holds the
// source's samples to within the dither's noise. Its options, its mix-down,
// the loops it reports, and its refusals.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/sound_convert.h"
#include "pcm_test_support.h"
#include "sound_files.h"
#include "test_support.h"

namespace {

using tessary::convert::ConvertSound;
using tessary::convert::SoundConversionResult;
using tessary::convert::SoundConvertOptions;
using tessary::convert::SoundOutput;

// The converted WAV's samples, after checking it is the canonical layout
// and loads with code 0 at both output rates.
std::vector<int> LoadedSamples(const SoundConversionResult& result) {
    const std::vector<uint8_t>& wav = result.bytes;
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() < 44) return {};
    for (int32_t rate : {48000, 44100}) {
        SoundDriver driver(1, 1, rate);
        driver.bank[0].SetFile(nullptr, MEDIA_WAV, 0, -1.0);
        EXPECT_EQ(driver.bank[0].LoadFromMemory(&driver, wav.data(), wav.size()).code, 0) << rate;
    }
    std::vector<int> samples((wav.size() - 44) / 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = pcm_test::Sample16At(wav.data() + 44, i);
    return samples;
}

// The largest difference between the converted samples and the source's
// values (as libsndfile reads them) in 16-bit steps.
double WorstError(const std::vector<int>& converted, const std::vector<float>& source) {
    EXPECT_EQ(converted.size(), source.size());
    double worst = 0.0;
    for (size_t i = 0; i < std::min(converted.size(), source.size()); ++i) {
        worst = std::max(worst, std::fabs(converted[i] - static_cast<double>(source[i]) * 32768.0));
    }
    return worst;
}

int Peak(const std::vector<int>& samples) {
    int peak = 0;
    for (int s : samples) peak = std::max(peak, std::abs(s));
    return peak;
}

// --- Formats --------------------------------------------------------------------

struct FormatCase {
    const char* name;
    int format;
    int channels;
    int rate;
    bool exact;  // 16 bits or fewer: every value kept, no dither
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, ConvertToAWavThatLoadsAndHoldsTheSamples) {
    const FormatCase& c = GetParam();
    sound_files::Sound sound;
    sound.format = c.format;
    sound.channels = c.channels;
    sound.rate = c.rate;
    sound.samples = sound_files::Tones(c.channels, c.rate / 2, c.rate, {440.0, 660.0}, 0.7);
    const std::vector<uint8_t> file = sound_files::Write(sound);
    ASSERT_FALSE(file.empty()) << "libsndfile writes no such file";
    const sound_files::Sound source = sound_files::Read(file);

    const SoundConversionResult result = ConvertSound(file.data(), file.size());
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.report.dithered, !c.exact);
    EXPECT_EQ(result.report.rate, c.rate);
    EXPECT_EQ(result.report.channels, c.channels);
    EXPECT_FALSE(result.report.resampled);
    const double worst = WorstError(LoadedSamples(result), source.samples);
    // Rounding with TPDF dither errs by less than 1.5 steps; without it, by
    // nothing at all.
    if (c.exact) {
        EXPECT_EQ(worst, 0.0);
    } else {
        EXPECT_LT(worst, 1.5);
    }
}

INSTANTIATE_TEST_SUITE_P(
    WrittenByLibsndfile, Formats,
    ::testing::Values(FormatCase{"wav_24_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, false},
                      FormatCase{"wav_32_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 22050, false},
                      FormatCase{"wav_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, false},
                      FormatCase{"wav_double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 11025, false},
                      FormatCase{"wav_unsigned_8_bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 22050, true},
                      FormatCase{"extensible_16_bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2, 44100, true},
                      FormatCase{"extensible_24_bit", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1, 48000, false},
                      FormatCase{"aiff_16_bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 22050, true},
                      FormatCase{"aiff_24_bit", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 44100, false},
                      FormatCase{"flac_16_bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, true},
                      FormatCase{"flac_24_bit", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, 44100, false}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Lossy files: what libsndfile decodes, converted; the tone is there at its
// level and the length is the file's.
TEST(LossyFormats, ConvertToTheirDecodedSound) {
    const struct { const char* name; int format; int rate; } cases[] = {
        {"ogg_vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
        {"ogg_opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sound_files::Sound sound;
        sound.format = c.format;
        sound.channels = 2;
        sound.rate = c.rate;
        sound.samples = sound_files::Tones(2, c.rate, c.rate, {440.0}, 0.5);
        const std::vector<uint8_t> file = sound_files::Write(sound);
        ASSERT_FALSE(file.empty()) << "libsndfile writes no such file";
        const SoundConversionResult result = ConvertSound(file.data(), file.size());
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_TRUE(result.report.dithered);
        const std::vector<int> samples = LoadedSamples(result);
        EXPECT_EQ(static_cast<long>(samples.size() / 2), sound_files::Read(file).frames());
        double sum = 0.0;
        for (size_t i = samples.size() / 4; i < samples.size() * 3 / 4; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        const double rms = std::sqrt(sum / (samples.size() / 2));
        EXPECT_NEAR(20.0 * std::log10(rms / (0.5 * 32768.0 / std::sqrt(2.0))), 0.0, 1.0) << "the tone's level in dB";
    }
}

// The third-party file the WAV loader refuses for its JUNK chunk before
// "fmt " and its cue, LIST and bext chunks after the data: every 8-bit
// sample comes out as the loader would widen it.
TEST(ThirdPartyWav, ExtraChunksAreDroppedAndTheSamplesKept) {
    REQUIRE_DATA(path, "tests/data/third-party/audiofile_wav_stereo_8bit_44100.wav");
    const std::vector<uint8_t> file = test_support::ReadFile(path);
    {
        SoundDriver driver(1, 1, 48000);
        driver.bank[0].SetFile(nullptr, MEDIA_WAV, 0, -1.0);
        EXPECT_EQ(driver.bank[0].LoadFromMemory(&driver, file.data(), file.size()).code, 6);
    }
    const SoundConversionResult result = ConvertSound(file.data(), file.size());
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_FALSE(result.report.dithered);
    EXPECT_EQ(result.report.rate, 44100);
    EXPECT_EQ(result.report.frames, 352800u);
    EXPECT_EQ(WorstError(LoadedSamples(result), sound_files::Read(file).samples), 0.0);
}

// A float file may hold values no sound has: NaN plays as silence, the
// infinities and huge values are held to full scale, and nothing else of
// the sound is disturbed (the resampler and the normalizer see finite
// numbers only).
TEST(ThirdPartyWav, FloatSamplesOutsideEveryRangeAreHeld) {
    const float inf = std::numeric_limits<float>::infinity();
    sound_files::Sound sound;
    sound.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    sound.rate = 32000;
    sound.samples = sound_files::Tones(1, 3200, 32000, {440.0}, 0.5);
    sound.samples[100] = std::numeric_limits<float>::quiet_NaN();
    sound.samples[200] = inf;
    sound.samples[300] = -inf;
    sound.samples[400] = 1e30f;
    const std::vector<uint8_t> file = sound_files::Write(sound);
    for (const bool normalize : {false, true}) {
        SCOPED_TRACE(normalize ? "normalized" : "as it is");
        SoundConvertOptions options;
        options.normalize = normalize;
        const SoundConversionResult result = ConvertSound(file.data(), file.size(), options);
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_TRUE(result.report.resampled);
        EXPECT_EQ(result.report.clipped, !normalize);
        const std::vector<int> samples = LoadedSamples(result);
        ASSERT_EQ(samples.size(), 4800u);
        EXPECT_NEAR(Peak(samples), normalize ? std::pow(10.0, -1.0 / 20.0) * 32768 : 32768, 2);  // the dither's step
    }
}

// --- Refusals ------------------------------------------------------------------------

TEST(Refusals, GiveTheirCodeAndReason) {
    sound_files::Sound wide;
    wide.channels = 10;
    wide.samples = sound_files::Tones(10, 100, 48000, {440.0}, 0.5);
    sound_files::Sound lowRate;
    lowRate.rate = 500;
    lowRate.samples = std::vector<float>(100, 0.1f);
    sound_files::Sound plain;
    plain.samples = std::vector<float>(48000, 0.1f);
    const std::string text = "not a sound at all, only words";

    SoundConvertOptions wav32000;
    wav32000.rate = 32000;
    SoundConvertOptions small;
    small.maxOutputBytes = 1000;
    SoundConvertOptions ogg4000;
    ogg4000.output = SoundOutput::kOgg;
    ogg4000.rate = 4000;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        SoundConvertOptions options;
        int code;
        const char* reason;
    } cases[] = {
        {"text", std::vector<uint8_t>(text.begin(), text.end()), {}, tessary::convert::kSoundUnreadable,
         "not a sound file libsndfile reads ("},
        {"empty", {}, {}, tessary::convert::kSoundUnreadable, "not a sound file libsndfile reads ("},
        {"header cut short", [&] { auto b = sound_files::Write(plain); b.resize(30); return b; }(), {},
         tessary::convert::kSoundUnreadable, "not a sound file libsndfile reads ("},
        {"ten channels, no map", sound_files::Write(wide), {}, tessary::convert::kSoundNoLayout,
         "its 10 channels have no defined speaker layout"},
        {"rate 500 Hz", sound_files::Write(lowRate), {}, tessary::convert::kSoundBadRate, "500 Hz, is outside"},
        {"WAV at 32000 Hz", sound_files::Write(plain), wav32000, tessary::convert::kSoundBadRate,
         "11025, 22050, 44100 or 48000 Hz, not 32000"},
        {"Ogg at 4000 Hz", sound_files::Write(plain), ogg4000, tessary::convert::kSoundBadRate,
         "8000 to 192000 Hz, not 4000"},
        {"over the size limit", sound_files::Write(plain), small, tessary::convert::kSoundTooLarge,
         "would pass"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SoundConversionResult result = ConvertSound(c.bytes.data(), c.bytes.size(), c.options);
        EXPECT_EQ(result.code, c.code);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        EXPECT_TRUE(result.bytes.empty());
    }
}

// --- Channels --------------------------------------------------------------------

// Constant levels per speaker, mixed down as the Ogg loader mixes: front
// pair to its side, centre to both at -3 dB, surrounds to their own side at
// -3 dB, LFE nowhere; by the speakers the file names (a WAVE_FORMAT_EXTENSIBLE
// channel mask), or the usual WAVE order when it names none.
TEST(MixDown, PutsEachSpeakerOnItsSide) {
    const double h = std::sqrt(0.5);
    const struct {
        const char* name;
        int format;
        uint32_t mask;  // of an extensible file: FL 1, FR 2, FC 4, LFE 8, BL 16, BR 32, ..., SL 512, SR 1024
        std::vector<double> levels;
        double left;
        double right;
    } cases[] = {
        {"5.1, no mask: FL FR C LFE BL BR", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, {0.1, 0.2, 0.3, 0.4, 0.05, 0.15},
         0.1 + h * 0.3 + h * 0.05, 0.2 + h * 0.3 + h * 0.15},
        {"5.1 by its mask", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 0x3F, {0.1, 0.2, 0.3, 0.4, 0.05, 0.15},
         0.1 + h * 0.3 + h * 0.05, 0.2 + h * 0.3 + h * 0.15},
        {"4 channels, no mask: quad", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0, {0.1, 0.2, 0.3, 0.4}, 0.1 + h * 0.3,
         0.2 + h * 0.4},
        {"4 channels by a mask of FL FR FC LFE", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 0x0F, {0.1, 0.2, 0.3, 0.4},
         0.1 + h * 0.3, 0.2 + h * 0.3},
        {"3 channels by a mask of FL FR BC", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 0x103, {0.1, 0.2, 0.3},
         0.1 + h * 0.3, 0.2 + h * 0.3},
        {"7.1, no mask: FL FR C LFE BL BR SL SR", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0,
         {0.1, 0.2, 0.3, 0.4, 0.05, 0.15, 0.02, 0.04}, 0.1 + h * (0.3 + 0.05 + 0.02), 0.2 + h * (0.3 + 0.15 + 0.04)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sound_files::Sound sound;
        sound.format = c.format;
        sound.channels = static_cast<int>(c.levels.size());
        for (int f = 0; f < 1000; ++f) sound.samples.insert(sound.samples.end(), c.levels.begin(), c.levels.end());
        std::vector<uint8_t> bytes = sound_files::Write(sound);
        // libsndfile writes the usual mask for the count; the channel mask
        // field follows the 16 bytes of the basic format.
        if (c.mask) pcm_test::Put32(bytes, 40, c.mask);
        const SoundConversionResult result = ConvertSound(bytes.data(), bytes.size());
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_TRUE(result.report.mixedDown);
        EXPECT_EQ(result.report.channels, 2);
        const std::vector<int> samples = LoadedSamples(result);
        ASSERT_EQ(samples.size(), 2000u);
        // The file's own steps and the dither: a few 16-bit steps at most.
        EXPECT_NEAR(samples[1000], c.left * 32768.0, 4.0) << result.report.sourceLayout;
        EXPECT_NEAR(samples[1001], c.right * 32768.0, 4.0) << result.report.sourceLayout;
    }
}

// --- Options --------------------------------------------------------------------

// 0.1 s of silence, a second of a tone on the left only, 0.2 s of silence.
sound_files::Sound PaddedTone() {
    sound_files::Sound sound;
    sound.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    sound.channels = 2;
    sound.rate = 44100;
    sound.samples.assign(4410 * 2, 0.0f);
    std::vector<float> tone = sound_files::Tones(2, 44100, 44100, {440.0, 0.0}, 0.25);
    for (size_t i = 1; i < tone.size(); i += 2) tone[i] = 0.0f;
    sound.samples.insert(sound.samples.end(), tone.begin(), tone.end());
    sound.samples.insert(sound.samples.end(), 8820 * 2, 0.0f);
    return sound;
}

TEST(Options, DoWhatTheySay) {
    const std::vector<uint8_t> file = sound_files::Write(PaddedTone());
    const long frames = 4410 + 44100 + 8820;

    {
        SCOPED_TRACE("--trim");
        SoundConvertOptions options;
        options.trim = true;
        const SoundConversionResult result = ConvertSound(file.data(), file.size(), options);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.report.trimmedStart, 4410u + 1);  // the sine starts at 0
        EXPECT_GE(result.report.trimmedEnd, 8820u);
        EXPECT_EQ(result.report.frames + result.report.trimmedStart + result.report.trimmedEnd, static_cast<uint64_t>(frames));
        const std::vector<int> samples = LoadedSamples(result);
        EXPECT_NE(samples.front(), 0);
    }
    {
        SCOPED_TRACE("--mono");
        SoundConvertOptions options;
        options.mono = true;
        const SoundConversionResult result = ConvertSound(file.data(), file.size(), options);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.report.channels, 1);
        EXPECT_TRUE(result.report.averagedToMono);
        EXPECT_EQ(result.report.frames, static_cast<uint64_t>(frames));
        EXPECT_NEAR(Peak(LoadedSamples(result)), 0.125 * 32768, 2);  // the left tone, halved
    }
    {
        SCOPED_TRACE("--normalize -1");
        SoundConvertOptions options;
        options.normalize = true;
        options.normalizeDbfs = -1.0;
        const SoundConversionResult result = ConvertSound(file.data(), file.size(), options);
        ASSERT_TRUE(result.ok());
        EXPECT_NEAR(result.report.gainDb, 20.0 * std::log10(std::pow(10.0, -1.0 / 20.0) / 0.25), 0.01);
        EXPECT_NEAR(Peak(LoadedSamples(result)), std::pow(10.0, -1.0 / 20.0) * 32768, 2);
    }
    {
        SCOPED_TRACE("--rate 22050");
        SoundConvertOptions options;
        options.rate = 22050;
        const SoundConversionResult result = ConvertSound(file.data(), file.size(), options);
        ASSERT_TRUE(result.ok());
        EXPECT_TRUE(result.report.resampled);
        EXPECT_EQ(result.report.frames, static_cast<uint64_t>(frames / 2));
        EXPECT_EQ(LoadedSamples(result).size(), static_cast<size_t>(frames / 2) * 2);
    }
    {
        SCOPED_TRACE("--ogg --quality 5");
        SoundConvertOptions options;
        options.output = SoundOutput::kOgg;
        options.quality = 5.0f;
        const SoundConversionResult result = ConvertSound(file.data(), file.size(), options);
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_LT(result.bytes.size(), file.size() / 4);
        SoundDriver driver(1, 1, 44100);
        driver.bank[0].SetFile(nullptr, MEDIA_OGG, 0, -1.0);
        ASSERT_EQ(driver.bank[0].LoadFromMemory(&driver, result.bytes.data(), result.bytes.size()).code, 0);
        EXPECT_EQ(driver.pcmList[0].length, frames * 4);
    }
}

// A rate the WAV loader does not take goes to the driver's rate, through the
// resampler: a tone stays a tone of the same pitch.
TEST(Options, ARateTheLoaderDoesNotTakeGoesToTheDriversRate) {
    sound_files::Sound sound;
    sound.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_24;
    sound.rate = 96000;
    sound.samples = sound_files::Tones(1, 96000, 96000, {1000.0}, 0.5);
    const std::vector<uint8_t> file = sound_files::Write(sound);
    for (long driverRate : {48000L, 44100L}) {
        SCOPED_TRACE(driverRate);
        SoundConvertOptions options;
        options.driverRate = driverRate;
        const SoundConversionResult result = ConvertSound(file.data(), file.size(), options);
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_EQ(result.report.rate, driverRate);
        const std::vector<int> samples = LoadedSamples(result);
        ASSERT_EQ(samples.size(), static_cast<size_t>(driverRate));
        double worst = 0.0;
        for (size_t i = samples.size() / 10; i < samples.size() * 9 / 10; ++i) {
            worst = std::max(worst, std::fabs(samples[i] - 0.5 * 32767.0 * std::sin(2.0 * sound_files::kPi * 1000.0 * i / driverRate)));
        }
        EXPECT_LT(worst, 6.0);
    }
}

// The same file converts to the same bytes every time: the dither comes
// from a fixed seed. Digital silence stays silent.
TEST(Options, TheSameFileGivesTheSameBytes) {
    const std::vector<uint8_t> file = sound_files::Write(PaddedTone());
    const SoundConversionResult first = ConvertSound(file.data(), file.size());
    const SoundConversionResult second = ConvertSound(file.data(), file.size());
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.report.dithered);
    EXPECT_EQ(first.bytes, second.bytes);
    const std::vector<int> samples = LoadedSamples(first);
    for (size_t i = 0; i < 4410 * 2; ++i) ASSERT_EQ(samples[i], 0) << i;
}

// --- Loops --------------------------------------------------------------------

// A smpl chunk's loops are reported in seconds of the converted sound, the
// number a bank entry's loop setting takes; --trim moves them with the start.
TEST(Loops, SmplLoopsComeOutInSeconds) {
    sound_files::Sound sound = PaddedTone();
    sound.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    sound.loops = {{22050, 44100}, {30000, 40000}};
    const std::vector<uint8_t> file = sound_files::Write(sound);
    for (const bool trim : {false, true}) {
        SCOPED_TRACE(trim ? "trimmed" : "whole");
        SoundConvertOptions options;
        options.trim = trim;
        const SoundConversionResult result = ConvertSound(file.data(), file.size(), options);
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(result.report.loops.size(), 2u);
        const double shift = trim ? 4411.0 / 44100.0 : 0.0;
        EXPECT_EQ(result.report.loops[0].mode, "forward");
        EXPECT_EQ(result.report.loops[0].startFrame, 22050u);
        EXPECT_DOUBLE_EQ(result.report.loops[0].startSeconds, 0.5 - shift);
        EXPECT_DOUBLE_EQ(result.report.loops[1].startSeconds, 30000.0 / 44100.0 - shift);
        bool printed = false;
        for (const auto& line : tessary::convert::SoundReportLines(result.report)) {
            printed = printed || (line.first == "loop 1" && line.second.find("as the entry's loop") != std::string::npos);
        }
        EXPECT_TRUE(printed);
    }
}

}  // namespace
