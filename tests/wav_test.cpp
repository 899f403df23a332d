// WAV loading: the header checks and their codes, the stored layout and
// length at both output rates, refusals that leave nothing behind, and real
// files written by other programs.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcm_test_support.h"
#include "test_support.h"

using pcm_test::ExpectUnchanged;
using pcm_test::ListSnapshot;
using pcm_test::MakeWav;
using pcm_test::Put16;
using pcm_test::Put32;
using pcm_test::PutId;
using pcm_test::Samples16;
using test_support::TempFile;

namespace {

// A driver with one sound already loaded (entry 0), so that every test also
// sees whether an earlier record survives; entry 1 is the one under test.
struct WavFixture {
    SoundDriver driver;
    TempFile first{MakeWav(1, 48000, 16, Samples16({11, 22, 33, 44}))};

    explicit WavFixture(int32_t rate = 48000) : driver(2, 8, rate) {
        driver.bank[0].SetFile(first.path(), MEDIA_WAV, 3, -1.0);
        EXPECT_EQ(driver.LoadWAV(first.path(), &driver.bank[0]), 0);
        driver.bank[1].SetFile("", MEDIA_WAV, 9, 2.5);
    }
    SoundFile& entry() { return driver.bank[1]; }
    int Load(const std::vector<uint8_t>& bytes) {
        TempFile file(bytes, ".wav");
        return driver.LoadWAV(file.path(), &entry());
    }
};

// --- Header checks ------------------------------------------------------------

struct HeaderCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> mutate;
    int code;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderChecks : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderChecks, RefuseWithTheFirstFailingCodeAndChangeNothing) {
    const HeaderCase& c = GetParam();
    WavFixture f;
    std::vector<uint8_t> bytes = MakeWav(2, 44100, 16, Samples16({1, -1, 2, -2, 3, -3}));
    c.mutate(bytes);
    const ListSnapshot before(f.driver, f.entry());
    EXPECT_EQ(f.Load(bytes), c.code);
    ExpectUnchanged(before, f.driver, f.entry());
}

// Keeps the RIFF size equal to the file size - 8 after a change of length.
void FixRiffSize(std::vector<uint8_t>& b) { Put32(b, 4, static_cast<uint32_t>(b.size() - 8)); }

INSTANTIATE_TEST_SUITE_P(
    Codes, HeaderChecks,
    ::testing::Values(
        HeaderCase{"shorter_than_44_bytes", [](auto& b) { b.resize(43); }, 2},
        HeaderCase{"empty_file", [](auto& b) { b.clear(); }, 2},
        HeaderCase{"not_riff", [](auto& b) { PutId(b, 0, "RIFX"); }, 3},
        HeaderCase{"riff_size_one_short", [](auto& b) { Put32(b, 4, static_cast<uint32_t>(b.size() - 9)); }, 4},
        HeaderCase{"bytes_after_the_data", [](auto& b) { b.push_back(0); }, 4},
        HeaderCase{"not_wave", [](auto& b) { PutId(b, 8, "AVI "); }, 5},
        HeaderCase{"junk_before_fmt", [](auto& b) { PutId(b, 12, "JUNK"); }, 6},
        HeaderCase{"fmt_of_18_bytes", [](auto& b) { Put32(b, 16, 18); }, 7},
        HeaderCase{"float_samples", [](auto& b) { Put16(b, 20, 3); }, 8},
        HeaderCase{"extensible_format", [](auto& b) { Put16(b, 20, 0xFFFE); }, 8},
        HeaderCase{"no_channels", [](auto& b) { Put16(b, 22, 0); }, 9},
        HeaderCase{"three_channels", [](auto& b) { Put16(b, 22, 3); }, 9},
        HeaderCase{"rate_32000", [](auto& b) { Put32(b, 24, 32000); }, 10},
        HeaderCase{"rate_0", [](auto& b) { Put32(b, 24, 0); }, 10},
        HeaderCase{"byte_rate_0", [](auto& b) { Put32(b, 28, 0); }, 11},
        HeaderCase{"block_align_2_for_8_bit_mono",
                   [](auto& b) {
                       Put16(b, 22, 1);
                       Put16(b, 34, 8);
                       Put16(b, 32, 2);
                       Put32(b, 28, 44100 * 2);
                   },
                   12},
        HeaderCase{"24_bit_samples",
                   [](auto& b) {
                       Put16(b, 22, 1);
                       Put16(b, 34, 24);
                       Put16(b, 32, 3);
                       Put32(b, 28, 44100 * 3);
                   },
                   13},
        HeaderCase{"list_chunk_before_data", [](auto& b) { PutId(b, 36, "LIST"); }, 14},
        HeaderCase{"data_one_byte_too_long", [](auto& b) { Put32(b, 40, static_cast<uint32_t>(b.size() - 43)); }, 15},
        HeaderCase{"data_size_all_ones", [](auto& b) { Put32(b, 40, 0xFFFFFFFF); }, 15},
        // Several faults: the first check in file order decides.
        HeaderCase{"fmt_size_and_format_both_wrong",
                   [](auto& b) {
                       Put32(b, 16, 18);
                       Put16(b, 20, 3);
                   },
                   7},
        HeaderCase{"channels_checked_before_bits",
                   [](auto& b) {
                       Put16(b, 34, 24);
                       Put16(b, 22, 5);
                   },
                   9},
        HeaderCase{"riff_size_checked_before_form",
                   [](auto& b) {
                       b.resize(60);
                       PutId(b, 8, "AVI ");
                   },
                   4},
        HeaderCase{"riff_size_fixed_then_form",
                   [](auto& b) {
                       b.resize(60);
                       FixRiffSize(b);
                       PutId(b, 8, "AVI ");
                   },
                   5}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST(WavLoad, FileThatCannotBeOpenedGivesCode1) {
    WavFixture f;
    const ListSnapshot before(f.driver, f.entry());
    EXPECT_EQ(f.driver.LoadWAV("/nonexistent/tessary/sound.wav", &f.entry()), 1);
    EXPECT_EQ(f.driver.LoadWAV("/tmp", &f.entry()), 1);  // a folder is no sound file
    ExpectUnchanged(before, f.driver, f.entry());
}

// The bytes run out before the header's data size: the file changed after
// its size was taken. Nothing with missing bytes is stored.
TEST(WavLoad, DataThatCannotBeReadInFullGivesCode16AndKeepsTheRecord) {
    SoundDriver driver(1, 1, 48000);
    TempFile file(MakeWav(1, 48000, 16, Samples16({5, 6, 7})));
    FILE* stream = std::fopen(file.path(), "rb");
    ASSERT_NE(stream, nullptr);

    MediaPCM record;
    record.length = 2;
    record.data.reset(new uint8_t[2]{0xAB, 0xCD});
    const uint8_t* buffer = record.data.get();
    EXPECT_EQ(record.CreateFromFile(stream, 44, 100, 1.0, 1, 16, 48000, &driver), 16);
    EXPECT_EQ(record.data.get(), buffer);
    EXPECT_EQ(record.length, 2);
    EXPECT_EQ(record.loop, -1.0);

    EXPECT_EQ(record.CreateFromFile(stream, 44, 6, 1.0, 1, 16, 48000, &driver), 0);
    EXPECT_EQ(record.length, 6);
    EXPECT_EQ(pcm_test::Sample16At(record.data.get(), 2), 7);
    std::fclose(stream);
}

// A header that claims gigabytes, in a sparse file that really is that long:
// refused before any memory is taken or any sample read. (With the load limit
// raised past a record's 2 GiB: under the default limit such a file is
// refused as over it, code 35.)
TEST(WavLoad, SoundTooLargeForTheRecordGivesCode17) {
    struct Case {
        uint32_t rate;
        uint64_t dataBytes;
    };
    // 4 GB at 48000 Hz does not fit a 32-bit length; 2 GB at 44100 Hz would
    // fit, but not once raised by 160/147.
    for (const Case& c : {Case{48000, 0xFFFFFF00u}, Case{44100, 0x7FFFFFF0u}}) {
        WavFixture f;
        f.driver.loadLimits.sampledBytes = UINT64_MAX;
        std::vector<uint8_t> header = MakeWav(2, c.rate, 16, {});
        Put32(header, 4, static_cast<uint32_t>(36 + c.dataBytes));
        Put32(header, 40, static_cast<uint32_t>(c.dataBytes));
        TempFile file(header, ".wav");
        ASSERT_EQ(truncate(file.path(), static_cast<off_t>(44 + c.dataBytes)), 0);
        const ListSnapshot before(f.driver, f.entry());
        EXPECT_EQ(f.driver.LoadWAV(file.path(), &f.entry()), 17) << c.rate;
        ExpectUnchanged(before, f.driver, f.entry());
    }
}

// --- What is stored ---------------------------------------------------------------

struct StoreCase {
    int32_t driverRate;
    uint32_t fileRate;
    int channels;
    int bits;
    size_t dataBytes;
    int32_t storedRate;
    int32_t storedLength;
};

TEST(WavLoad, StoredRateAndLengthFollowTheOutputRate) {
    const StoreCase cases[] = {
        {48000, 48000, 1, 8, 100, 48000, 100},
        {48000, 48000, 2, 16, 400, 48000, 400},
        {48000, 44100, 1, 16, 294, 48000, 320},   // 147 frames become 160
        {48000, 44100, 2, 16, 588, 48000, 640},
        {48000, 22050, 1, 16, 2000, 24000, 2176}, // floor(320000 / 147) = 2176, even
        {48000, 11025, 2, 8, 600, 12000, 652},    // floor(96000 / 147) = 653, down to 652
        {48000, 11025, 1, 16, 7, 12000, 6},       // an odd byte is no frame: 6 bytes, 6 out
        {44100, 48000, 2, 16, 640, 44100, 588},   // 160 frames become 147
        {44100, 48000, 1, 8, 1000, 44100, 918},   // floor(147000 / 160)
        {44100, 44100, 2, 16, 400, 44100, 400},
        {44100, 22050, 1, 8, 333, 22050, 333},
        {44100, 11025, 2, 16, 402, 11025, 400},   // 402 bytes hold 100 whole frames
    };
    for (const StoreCase& c : cases) {
        SoundDriver driver(1, 1, c.driverRate);
        std::vector<uint8_t> data(c.dataBytes);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
        TempFile file(MakeWav(c.channels, c.fileRate, c.bits, data), ".wav");
        SoundFile& entry = driver.bank[0];
        entry.SetFile(file.path(), MEDIA_WAV, -4, 0.25);
        ASSERT_EQ(driver.LoadWAV(file.path(), &entry), 0) << c.driverRate << " " << c.fileRate;
        const MediaPCM& record = driver.pcmList.at(0);
        SCOPED_TRACE(::testing::Message() << c.driverRate << " Hz driver, " << c.fileRate << " Hz "
                                          << c.channels << " ch " << c.bits << " bit");
        EXPECT_EQ(record.sampleRate, c.storedRate);
        EXPECT_EQ(record.length, c.storedLength);
        EXPECT_EQ(record.numChannels, c.channels);
        EXPECT_EQ(record.bitsPerSample, c.bits);
        EXPECT_EQ(record.loop, 0.25);
        EXPECT_EQ(record.priority, -4);
        EXPECT_EQ(entry.mediaIndex, 0);
        EXPECT_EQ(driver.pcmCount, 1);
        if (c.storedRate == static_cast<int32_t>(c.fileRate)) {
            // Kept byte for byte; 8-bit data stays unsigned.
            for (int32_t i = 0; i < record.length; ++i) ASSERT_EQ(record.data[i], data[i]) << "byte " << i;
        }
    }
}

TEST(WavLoad, LoweredDataHoldsTheLastInputFrameOfEachSlot) {
    SoundDriver driver(1, 1, 44100);
    std::vector<int> samples(160);
    for (int n = 0; n < 160; ++n) samples[n] = 100 * n - 9000;
    TempFile file(MakeWav(1, 48000, 16, Samples16(samples)), ".wav");
    ASSERT_EQ(driver.LoadWAV(file.path(), &driver.bank[0]), 0);
    const MediaPCM& record = driver.pcmList.at(0);
    ASSERT_EQ(record.length, 294);
    EXPECT_EQ(pcm_test::Sample16At(record.data.get(), 0), samples[1]);
    EXPECT_EQ(pcm_test::Sample16At(record.data.get(), 146), samples[159]);
}

TEST(WavLoad, HeaderOnlyFileIsAnEmptySound) {
    WavFixture f;
    const ListSnapshot before(f.driver, f.entry());
    const int code = f.Load(MakeWav(1, 22050, 16, {}));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(pcm_test::ExpectUnchangedOrOneMore(before, f.driver, f.entry(), code));
    EXPECT_EQ(f.driver.pcmList.back().length, 0);
    EXPECT_EQ(f.driver.pcmList.back().sampleRate, 24000);
}

// Records move with their buffers as the list grows: the first sound keeps
// its very buffer and bytes through many more loads.
TEST(WavLoad, LaterLoadsLeaveEarlierSoundsIntact) {
    SoundDriver driver(1, 40, 48000);
    const std::vector<uint8_t> firstData = Samples16({1000, -1000, 2000, -2000, 3000});
    TempFile first(MakeWav(1, 48000, 16, firstData), ".wav");
    ASSERT_EQ(driver.LoadWAV(first.path(), &driver.bank[0]), 0);
    const uint8_t* buffer = driver.pcmList[0].data.get();

    for (int e = 1; e < 40; ++e) {
        TempFile other(MakeWav(2, 44100, 8, std::vector<uint8_t>(64 + e, static_cast<uint8_t>(e))), ".wav");
        ASSERT_EQ(driver.LoadWAV(other.path(), &driver.bank[e]), 0);
        ASSERT_EQ(driver.bank[e].mediaIndex, e);
    }
    ASSERT_EQ(driver.pcmCount, 40);
    EXPECT_EQ(driver.pcmList[0].data.get(), buffer);
    ASSERT_EQ(driver.pcmList[0].length, 10);
    for (size_t i = 0; i < firstData.size(); ++i) EXPECT_EQ(driver.pcmList[0].data[i], firstData[i]);
    EXPECT_EQ(driver.pcmList[39].data[0], 39);
}

// --- Real files -------------------------------------------------------------------

TEST(WavRealFiles, SixteenBitMono48000Loads) {
    REQUIRE_DATA(path, "tests/data/third-party/audiofile_wav_mono_16bit_48000.wav");
    for (int32_t rate : {48000, 44100}) {
        SoundDriver driver(1, 1, rate);
        SoundFile& entry = driver.bank[0];
        entry.SetFile(path.c_str(), MEDIA_WAV, 0, -1.0);
        EXPECT_EQ(entry.Load(&driver), 0);
        ASSERT_EQ(entry.mediaIndex, 0) << rate;
        const MediaPCM& record = driver.pcmList[0];
        EXPECT_EQ(record.numChannels, 1);
        EXPECT_EQ(record.bitsPerSample, 16);
        EXPECT_EQ(record.sampleRate, rate);
        // 768000 bytes of data; at 44100 Hz floor(147 * 768000 / 160).
        EXPECT_EQ(record.length, rate == 48000 ? 768000 : 705600);
        if (rate == 48000) {
            const std::vector<uint8_t> bytes = test_support::ReadFile(path);
            EXPECT_TRUE(std::equal(bytes.begin() + 44, bytes.end(), record.data.get()));
        }
    }
}

TEST(WavRealFiles, ChunksBeyondTheCanonicalThreeAreRefused) {
    REQUIRE_DATA(path, "tests/data/third-party/audiofile_wav_stereo_8bit_44100.wav");
    WavFixture f;
    const ListSnapshot before(f.driver, f.entry());
    // A JUNK chunk stands where "fmt " must be.
    EXPECT_EQ(f.driver.LoadWAV(path.c_str(), &f.entry()), 6);
    ExpectUnchanged(before, f.driver, f.entry());
}

}  // namespace
