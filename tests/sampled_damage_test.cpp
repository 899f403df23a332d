// Damaged sampled-sound files: cut short at many lengths, or with bytes
// flipped. Each is loaded and, if accepted, played for a few frames. Nothing
// may crash, and a load either appends one complete record and links the
// entry, or changes nothing at all. Worth running under the sanitizers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcm_test_support.h"
#include "test_support.h"
#include "vorbis_encoder.h"

using pcm_test::ListSnapshot;
using test_support::TempFile;

namespace {

using Loader = int (SoundDriver::*)(const char*, SoundFile*);

// Loads one damaged file into entry 1 of a driver that already holds a sound
// (entry 0), checks that the load was all or nothing, plays what loaded and
// unloads it again. Returns the loader's code.
class DamageBench {
public:
    DamageBench(int32_t rate, MediaType type, const std::vector<uint8_t>& good, const char* suffix)
        : driver_(2, 4, rate), type_(type), good_(good, suffix), damaged_({}, suffix) {
        loader_ = type == MEDIA_WAV ? &SoundDriver::LoadWAV : &SoundDriver::LoadOGG;
        driver_.bank[0].SetFile(good_.path(), type, 0, 0.0);
        EXPECT_EQ((driver_.*loader_)(good_.path(), &driver_.bank[0]), 0);
    }

    int Try(const std::vector<uint8_t>& bytes, double loop) {
        damaged_.Write(bytes);
        SoundFile& entry = driver_.bank[1];
        entry.SetFile(damaged_.path(), type_, 0, loop);
        const ListSnapshot before(driver_, entry);
        const int code = (driver_.*loader_)(damaged_.path(), &entry);
        if (pcm_test::ExpectUnchangedOrOneMore(before, driver_, entry, code)) {
            // Both sounds at once, the damaged one on two channels.
            driver_.PlaySound(0, 0.0f, 0, 0, 0);
            driver_.PlaySound(1, 0.0f, 0, 0, 0);
            for (int f = 0; f < 3; ++f) driver_.Stream();
            EXPECT_EQ(entry.Unload(&driver_), 0);
            EXPECT_EQ(driver_.pcmCount, before.pcmCount);
        }
        return code;
    }

private:
    SoundDriver driver_;
    MediaType type_;
    TempFile good_;
    TempFile damaged_;
    Loader loader_;
};

// Small sounds of each layout, with their damage tallied by result code.
struct WavSource {
    int channels;
    uint32_t rate;
    int bits;
    int32_t driverRate;
};

class DamagedWav : public ::testing::TestWithParam<WavSource> {
protected:
    std::vector<uint8_t> Good() const {
        const WavSource& s = GetParam();
        std::vector<uint8_t> data(37 * s.channels * s.bits / 8);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 59 + 7);
        return pcm_test::MakeWav(s.channels, s.rate, s.bits, data);
    }
};

TEST_P(DamagedWav, EveryTruncationIsRefusedCleanly) {
    const std::vector<uint8_t> good = Good();
    DamageBench bench(GetParam().driverRate, MEDIA_WAV, good, ".wav");
    for (size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(::testing::Message() << "cut to " << length << " bytes");
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(length));
        // Shorter than the header says: the RIFF size or the data size is
        // wrong, so nothing short loads.
        EXPECT_NE(bench.Try(cut, 0.0), 0);
    }
}

TEST_P(DamagedWav, FlippedBytesLoadWholeOrNotAtAll) {
    const std::vector<uint8_t> good = Good();
    DamageBench bench(GetParam().driverRate, MEDIA_WAV, good, ".wav");
    int loaded = 0;
    for (size_t offset = 0; offset < good.size(); ++offset) {
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(::testing::Message() << "byte " << offset << " ^ " << int(mask));
            std::vector<uint8_t> bytes = good;
            bytes[offset] ^= mask;
            if (bench.Try(bytes, 0.001) == 0) ++loaded;
        }
    }
    // Every flip in the samples loads (3 per data byte); a few header flips
    // that keep the header valid load too (a lower data size, for one).
    EXPECT_GE(loaded, 3 * static_cast<int>(good.size() - 44));
}

INSTANTIATE_TEST_SUITE_P(Layouts, DamagedWav,
                         ::testing::Values(WavSource{2, 44100, 16, 48000}, WavSource{1, 11025, 8, 48000},
                                           WavSource{2, 48000, 8, 44100}, WavSource{1, 22050, 16, 44100}),
                         [](const ::testing::TestParamInfo<WavSource>& info) {
                             const WavSource& s = info.param;
                             return std::to_string(s.channels) + "ch_" + std::to_string(s.rate) + "_" +
                                    std::to_string(s.bits) + "bit_at_" + std::to_string(s.driverRate);
                         });

// A small Ogg Vorbis stream (0.1 s of stereo tone, a few kilobytes).
std::vector<uint8_t> SmallOgg() {
    return vorbis_test::Encode(vorbis_test::Tone(2, 4410, 44100, -1), 44100, 0.3f);
}

TEST(DamagedOgg, TruncationsLoadWholeOrNotAtAll) {
    const std::vector<uint8_t> good = SmallOgg();
    ASSERT_GT(good.size(), 1000u);
    DamageBench bench(48000, MEDIA_OGG, good, ".ogg");
    int loaded = 0;
    // Every length through the header pages, then a sample of the rest.
    for (size_t length = 0; length < good.size(); length += length < 400 ? 1 : 17) {
        SCOPED_TRACE(::testing::Message() << "cut to " << length << " bytes");
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(length));
        if (bench.Try(cut, 0.05) == 0) ++loaded;
    }
    // A stream cut in its audio pages still decodes up to the cut.
    EXPECT_GT(loaded, 0);
}

TEST(DamagedOgg, FlippedBytesLoadWholeOrNotAtAll) {
    const std::vector<uint8_t> good = SmallOgg();
    DamageBench bench(44100, MEDIA_OGG, good, ".ogg");
    std::vector<int> codes(6, 0);
    for (size_t offset = 0; offset < good.size(); offset += offset < 200 ? 1 : 5) {
        for (uint8_t mask : {0x01, 0x10, 0xFF}) {
            SCOPED_TRACE(::testing::Message() << "byte " << offset << " ^ " << int(mask));
            std::vector<uint8_t> bytes = good;
            bytes[offset] ^= mask;
            const int code = bench.Try(bytes, 0.02);
            ASSERT_GE(code, 0);
            ASSERT_LT(code, 6);
            ++codes[code];
        }
    }
    // Flips in the capture pattern give 3, most in the headers 4, and most in
    // the audio pages only lose the page (a hole) and load.
    EXPECT_GT(codes[0], 0);
    EXPECT_GT(codes[3], 0);
    EXPECT_GT(codes[4], 0);
}

}  // namespace
