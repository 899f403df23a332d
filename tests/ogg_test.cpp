// Ogg Vorbis loading: the file checks, streams the decoder refuses, the
// stored rate and length, the mixdown of wide streams, chained files, and
// real files written by other programs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/ogg_decode.h"
#include "pcm_test_support.h"
#include "test_support.h"
#include "vorbis_encoder.h"

// libvorbisenc 1.3.7 loses one allocation of its 5.1 set-up each time it
// encodes six channels (vorbis_encode_init_vbr then vorbis_info_clear leak on
// their own). It is the test encoder's, not the driver's: keep the leak
// checker quiet about it.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }

using pcm_test::ExpectUnchanged;
using pcm_test::ListSnapshot;
using test_support::TempFile;

namespace {

// A driver with one sound already loaded (entry 0); entry 1 is the one under
// test.
struct OggFixture {
    SoundDriver driver;
    TempFile first{vorbis_test::Encode(vorbis_test::Tone(1, 2000, 44100, 0), 44100), ".ogg"};

    explicit OggFixture(int32_t rate = 48000) : driver(2, 8, rate) {
        driver.bank[0].SetFile(first.path(), MEDIA_OGG, 3, -1.0);
        EXPECT_EQ(driver.LoadOGG(first.path(), &driver.bank[0]), 0);
        driver.bank[1].SetFile("", MEDIA_OGG, 9, 1.25);
    }
    SoundFile& entry() { return driver.bank[1]; }
    int Load(const std::vector<uint8_t>& bytes) {
        TempFile file(bytes, ".ogg");
        return driver.LoadOGG(file.path(), &entry());
    }
};

std::vector<uint8_t> Bytes(const std::string& text, size_t size) {
    std::vector<uint8_t> bytes(size, 0x5A);
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}

// --- Refusals ------------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, GiveTheirCodeAndChangeNothing) {
    const RefusalCase& c = GetParam();
    OggFixture f;
    const ListSnapshot before(f.driver, f.entry());
    EXPECT_EQ(f.Load(c.bytes), c.code);
    ExpectUnchanged(before, f.driver, f.entry());
}

std::vector<uint8_t> Chain(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> WithHeaderByteFlipped() {
    std::vector<uint8_t> bytes = vorbis_test::Encode(vorbis_test::Tone(1, 4000, 22050, 0), 22050);
    bytes[30] ^= 0xFF;  // inside the identification packet of the first page
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Refusals,
    ::testing::Values(
        RefusalCase{"empty_file", {}, 2},
        RefusalCase{"oggs_but_only_40_bytes", Bytes("OggS", 40), 2},
        RefusalCase{"43_bytes", Bytes("OggS", 43), 2},
        RefusalCase{"riff_file", Bytes("RIFF", 100), 3},
        RefusalCase{"lower_case_magic", Bytes("oggs", 100), 3},
        RefusalCase{"garbage_after_oggs", Bytes("OggS", 200), 4},
        RefusalCase{"damaged_identification_header", WithHeaderByteFlipped(), 4},
        RefusalCase{"nine_channels",
                    vorbis_test::Encode(vorbis_test::Tone(9, 2000, 44100, 0), 44100), 4},
        RefusalCase{"chain_changes_the_channel_count",
                    Chain(vorbis_test::Encode(vorbis_test::Tone(1, 3000, 44100, 0), 44100, 0.6f, 1),
                          vorbis_test::Encode(vorbis_test::Tone(2, 3000, 44100, 0), 44100, 0.6f, 2)),
                    4},
        RefusalCase{"chain_changes_the_rate",
                    Chain(vorbis_test::Encode(vorbis_test::Tone(2, 3000, 44100, 0), 44100, 0.6f, 1),
                          vorbis_test::Encode(vorbis_test::Tone(2, 3000, 48000, 0), 48000, 0.6f, 2)),
                    4}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(OggLoad, FileThatCannotBeOpenedGivesCode1) {
    OggFixture f;
    const ListSnapshot before(f.driver, f.entry());
    EXPECT_EQ(f.driver.LoadOGG("/nonexistent/tessary/music.ogg", &f.entry()), 1);
    EXPECT_EQ(f.driver.LoadOGG("/tmp", &f.entry()), 1);
    ExpectUnchanged(before, f.driver, f.entry());
}

// --- What is stored -------------------------------------------------------------------

struct StoreCase {
    int32_t driverRate;
    long streamRate;
    int channels;
    long frames;
    int32_t storedRate;
    int32_t storedLength;
};

TEST(OggLoad, StoredRateAndLengthFollowTheOutputRate) {
    const StoreCase cases[] = {
        {48000, 44100, 1, 4410, 48000, 9600},   // floor(160 * 8820 / 147)
        {48000, 22050, 2, 2205, 24000, 9600},   // floor(160 * 8820 / 147), whole frames
        {48000, 32000, 1, 3201, 48000, 9604},   // resampled: 3201 * 1.5 = 4801.5, rounded up
        {48000, 48000, 2, 4800, 48000, 19200},  // kept as decoded: 4 bytes a frame
        {44100, 48000, 2, 4800, 44100, 17640},  // floor(147 * 19200 / 160)
        {44100, 32000, 1, 3201, 44100, 8822},   // resampled: 4411.4 frames, rounded
        {44100, 11025, 2, 1000, 11025, 4000},
        {48000, 8000, 2, 1001, 12000, 6008},    // resampled: 1501.5, rounded up
        {48000, 24000, 1, 999, 24000, 1998},    // already a rate the player holds: kept
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.driverRate << " Hz driver, " << c.streamRate << " Hz "
                                          << c.channels << " ch");
        TempFile file(vorbis_test::Encode(vorbis_test::Tone(c.channels, c.frames, c.streamRate, -1),
                                          c.streamRate),
                      ".ogg");
        SoundDriver driver(1, 1, c.driverRate);
        SoundFile& entry = driver.bank[0];
        entry.SetFile(file.path(), MEDIA_OGG, -7, 0.5);
        EXPECT_EQ(entry.Load(&driver), 0);
        ASSERT_EQ(entry.mediaIndex, 0);
        const MediaPCM& record = driver.pcmList[0];
        EXPECT_EQ(record.sampleRate, c.storedRate);
        EXPECT_EQ(record.length, c.storedLength);
        EXPECT_EQ(record.numChannels, c.channels);
        EXPECT_EQ(record.bitsPerSample, 16);
        EXPECT_EQ(record.loop, 0.5);
        EXPECT_EQ(record.priority, -7);
    }
}

// A chain of streams of one layout plays as one sound.
TEST(OggLoad, ChainOfLikeStreamsLoadsWhole) {
    const std::vector<uint8_t> bytes =
        Chain(vorbis_test::Encode(vorbis_test::Tone(2, 3000, 44100, 0), 44100, 0.6f, 1),
              vorbis_test::Encode(vorbis_test::Tone(2, 5000, 44100, 1), 44100, 0.6f, 2));
    TempFile file(bytes, ".ogg");
    tessary::DecodedOgg decoded;
    ASSERT_EQ(tessary::DecodeOggVorbis(file.path(), decoded), 0);
    EXPECT_EQ(decoded.bytes, 8000u * 4);
    SoundDriver driver(1, 1, 44100);
    EXPECT_EQ(driver.LoadOGG(file.path(), &driver.bank[0]), 0);
    EXPECT_EQ(driver.pcmList.at(0).length, 8000 * 4);
}

// A last page that claims 2^40 samples: the memory taken follows what
// decodes, and the sound is what the stream holds.
TEST(OggLoad, OverstatedLengthDecodesWhatTheStreamHolds) {
    const std::vector<uint8_t> honest = vorbis_test::Encode(vorbis_test::Tone(2, 30000, 44100, -1), 44100, 0.3f);
    TempFile file(vorbis_test::WithLastGranule(honest, ogg_int64_t{1} << 40), ".ogg");
    tessary::DecodedOgg decoded;
    ASSERT_EQ(tessary::DecodeOggVorbis(file.path(), decoded), 0);
    // Without a true end position the last block is not trimmed: at most one
    // long block (2048 samples) more than was encoded.
    EXPECT_GE(decoded.bytes, 30000u * 4);
    EXPECT_LE(decoded.bytes, 32048u * 4);
    SoundDriver driver(1, 1, 44100);
    EXPECT_EQ(driver.LoadOGG(file.path(), &driver.bank[0]), 0);
    EXPECT_EQ(static_cast<size_t>(driver.pcmList.at(0).length), decoded.bytes);
}

// --- Mixdown of wide streams ------------------------------------------------------------

struct MixdownCase {
    int channels;
    int active;    // the one coded channel that carries a tone
    double left;   // its expected weight in the left output
    double right;  // and in the right
};

class Mixdown : public ::testing::TestWithParam<MixdownCase> {};

double Rms(const tessary::DecodedOgg& decoded, int side, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t f = from; f < to; ++f) {
        const double v = pcm_test::Sample16At(decoded.data.get(), 2 * f + side);
        sum += v * v;
    }
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Each coded channel lands on the side the Vorbis channel order gives it:
// front pair unchanged, centres on both sides at -3 dB, sides and rears on
// their own side at -3 dB, LFE nowhere.
TEST_P(Mixdown, PutsEachChannelOnItsSide) {
    const MixdownCase& c = GetParam();
    const long frames = 12000;
    TempFile file(vorbis_test::Encode(vorbis_test::Tone(c.channels, frames, 48000, c.active), 48000),
                  ".ogg");
    tessary::DecodedOgg decoded;
    ASSERT_EQ(tessary::DecodeOggVorbis(file.path(), decoded), 0);
    EXPECT_EQ(decoded.channels, 2);
    EXPECT_EQ(decoded.streamChannels, c.channels);
    ASSERT_EQ(decoded.bytes, static_cast<size_t>(frames) * 4);

    const double toneRms = 0.5 / std::sqrt(2.0) * 32768.0;
    EXPECT_NEAR(Rms(decoded, 0, 2000, 10000) / toneRms, c.left, 0.03) << "left";
    EXPECT_NEAR(Rms(decoded, 1, 2000, 10000) / toneRms, c.right, 0.03) << "right";

    SoundDriver driver(1, 1, 48000);
    ASSERT_EQ(driver.LoadOGG(file.path(), &driver.bank[0]), 0);
    EXPECT_EQ(driver.pcmList[0].numChannels, 2);
    EXPECT_EQ(driver.pcmList[0].length, frames * 4);
}

constexpr double kHalf = 0.7071;
INSTANTIATE_TEST_SUITE_P(
    Layouts, Mixdown,
    ::testing::Values(MixdownCase{3, 0, 1, 0}, MixdownCase{3, 1, kHalf, kHalf}, MixdownCase{3, 2, 0, 1},
                      MixdownCase{4, 1, 0, 1}, MixdownCase{4, 2, kHalf, 0}, MixdownCase{4, 3, 0, kHalf},
                      MixdownCase{5, 1, kHalf, kHalf}, MixdownCase{5, 4, 0, kHalf},
                      MixdownCase{6, 0, 1, 0}, MixdownCase{6, 1, kHalf, kHalf}, MixdownCase{6, 2, 0, 1},
                      MixdownCase{6, 3, kHalf, 0}, MixdownCase{6, 4, 0, kHalf}, MixdownCase{6, 5, 0, 0},
                      MixdownCase{7, 3, kHalf, 0}, MixdownCase{7, 5, kHalf, kHalf}, MixdownCase{7, 6, 0, 0},
                      MixdownCase{8, 4, 0, kHalf}, MixdownCase{8, 5, kHalf, 0}, MixdownCase{8, 6, 0, kHalf},
                      MixdownCase{8, 7, 0, 0}),
    [](const ::testing::TestParamInfo<MixdownCase>& info) {
        return std::to_string(info.param.channels) + "_channels_tone_in_" + std::to_string(info.param.active);
    });

// Loud channels that sum past full scale are held at the 16-bit limits.
TEST(MixdownLimits, SumsSaturate) {
    TempFile file(vorbis_test::Encode(vorbis_test::Tone(6, 4800, 48000, -1, 440.0, 0.95), 48000), ".ogg");
    tessary::DecodedOgg decoded;
    ASSERT_EQ(tessary::DecodeOggVorbis(file.path(), decoded), 0);
    int highest = 0;
    int lowest = 0;
    for (size_t i = 0; i < decoded.bytes / 2; ++i) {
        const int v = pcm_test::Sample16At(decoded.data.get(), i);
        highest = std::max(highest, v);
        lowest = std::min(lowest, v);
    }
    // Front + centre + rear reach about 2.3 times full scale; without the limits
    // the peaks would wrap around instead.
    EXPECT_EQ(highest, 32767);
    EXPECT_EQ(lowest, -32768);
}

// --- Real files ----------------------------------------------------------------------

TEST(OggRealFiles, Stereo48000KeepsEveryDecodedSample) {
    REQUIRE_DATA(path, "tests/data/third-party/miniaudio_48000-stereo.ogg");
    SoundDriver driver(1, 2, 48000);
    SoundFile& entry = driver.bank[0];
    entry.SetFile(path.c_str(), MEDIA_OGG, 5, 5.07189583);
    EXPECT_EQ(entry.Load(&driver), 0);
    ASSERT_EQ(entry.mediaIndex, 0);
    const MediaPCM& record = driver.pcmList[0];
    EXPECT_EQ(record.length, 4 * 1691341);
    EXPECT_EQ(record.sampleRate, 48000);
    EXPECT_EQ(record.numChannels, 2);
    EXPECT_EQ(record.priority, 5);

    SoundDriver lower(1, 1, 44100);
    ASSERT_EQ(lower.LoadOGG(path.c_str(), &lower.bank[0]), 0);
    EXPECT_EQ(lower.pcmList[0].sampleRate, 44100);
    EXPECT_EQ(lower.pcmList[0].length, 6215676);  // floor(147 * 6765364 / 160), whole frames
}

TEST(OggRealFiles, Mono44100MatchesTheReferenceDecode) {
    REQUIRE_DATA(path, "tests/data/third-party/oggvorbis_test.ogg");
    REQUIRE_DATA(rawPath, "tests/data/third-party/oggvorbis_test.raw");
    const std::vector<uint8_t> raw = test_support::ReadFile(rawPath);
    ASSERT_EQ(raw.size(), 44100u * 4);

    tessary::DecodedOgg decoded;
    ASSERT_EQ(tessary::DecodeOggVorbis(path.c_str(), decoded), 0);
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_EQ(decoded.rate, 44100);
    ASSERT_EQ(decoded.bytes, 44100u * 2);
    double worst = 0.0;
    for (size_t i = 0; i < 44100; ++i) {
        float reference;
        std::memcpy(&reference, raw.data() + 4 * i, 4);  // little-endian float32, as is this machine
        const double sample = pcm_test::Sample16At(decoded.data.get(), i) / 32768.0;
        worst = std::max(worst, std::fabs(sample - reference));
    }
    EXPECT_LT(worst, 1e-4);

    SoundDriver driver(1, 1, 48000);
    ASSERT_EQ(driver.LoadOGG(path.c_str(), &driver.bank[0]), 0);
    EXPECT_EQ(driver.pcmList[0].sampleRate, 48000);
    EXPECT_EQ(driver.pcmList[0].length, 96000);  // 160 * 88200 / 147 exactly

    SoundDriver same(1, 1, 44100);
    ASSERT_EQ(same.LoadOGG(path.c_str(), &same.bank[0]), 0);
    ASSERT_EQ(same.pcmList[0].length, 88200);
    EXPECT_EQ(std::memcmp(same.pcmList[0].data.get(), decoded.data.get(), 88200), 0);
}

TEST(OggRealFiles, StreamWithoutEndFlagLoads) {
    REQUIRE_DATA(path, "tests/data/third-party/oggvorbis_eof_issue.ogg");
    tessary::DecodedOgg decoded;
    ASSERT_EQ(tessary::DecodeOggVorbis(path.c_str(), decoded), 0);
    EXPECT_EQ(decoded.bytes, 72384u * 4);
    EXPECT_EQ(decoded.channels, 2);

    for (int32_t rate : {48000, 44100}) {
        SoundDriver driver(1, 1, rate);
        ASSERT_EQ(driver.LoadOGG(path.c_str(), &driver.bank[0]), 0) << rate;
        // At 48000 Hz floor(160 * 289536 / 147) = 315141, down to whole frames.
        EXPECT_EQ(driver.pcmList[0].length, rate == 48000 ? 315140 : 289536) << rate;
    }
}

}  // namespace
