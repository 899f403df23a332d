// The load limits: a small file that declares, or expands to, more than the
// driver's limit is refused with LOAD_OVER_LIMIT before the memory is
// spent, from a file and from memory, and changes nothing; a file within
// the limit loads, up to the last byte of it.
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expanding_files.h"
#include "pcm_test_support.h"
#include "test_support.h"
#include "vorbis_encoder.h"

namespace {

using test_support::TempFile;

constexpr uint64_t kMiB = uint64_t{1} << 20;

using expanding_files::PutLe32;
using expanding_files::VgmHeader;
using expanding_files::ZeroLogGz;

// `bytes` gzip-compressed, with the trailer's size replaced when `claimed`
// is not negative.
std::vector<uint8_t> Gzip(const std::vector<uint8_t>& bytes, int64_t claimed = -1) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, bytes.size()));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (claimed >= 0) PutLe32(out, out.size() - 4, static_cast<uint32_t>(claimed));
    return out;
}

// A VGM log of `size` bytes: the header and then zeros.
std::vector<uint8_t> ZeroLog(uint64_t size) {
    std::vector<uint8_t> log = VgmHeader(size);
    log.resize(size, 0);
    return log;
}

// The header of a WAV file with `dataBytes` of 16-bit samples.
std::vector<uint8_t> SizedWav(int channels, uint32_t rate, uint64_t dataBytes) {
    std::vector<uint8_t> header = pcm_test::MakeWav(channels, rate, 16, {});
    PutLe32(header, 4, static_cast<uint32_t>(36 + dataBytes));
    PutLe32(header, 40, static_cast<uint32_t>(dataBytes));
    return header;
}

// A file of `size` bytes that begins with `start`, the rest a hole that
// takes no disk space.
struct SparseFile {
    TempFile file;
    SparseFile(const std::vector<uint8_t>& start, uint64_t size, const std::string& suffix) : file(start, suffix) {
        EXPECT_EQ(truncate(file.path(), static_cast<off_t>(size)), 0);
    }
};

struct LimitCase {
    const char* name;
    MediaType type;
    std::vector<uint8_t> bytes;  // from memory too, when it is all there
    uint64_t sparseSize = 0;     // else: a sparse file this long beginning with `bytes`
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class OverTheLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(OverTheLimit, IsRefusedBeforeTheMemoryIsSpent) {
    const LimitCase& c = GetParam();
    SoundDriver driver(1, 2, 48000);
    SoundFile& entry = driver.bank[0];
    const std::string suffix = c.type == MEDIA_VGZ ? ".vgz" : ".bin";
    const TempFile whole(c.sparseSize ? std::vector<uint8_t>{} : c.bytes, suffix);
    const SparseFile sparse(c.bytes, c.sparseSize, suffix);
    const char* path = c.sparseSize ? sparse.file.path() : whole.path();

    entry.SetFile(path, c.type, 0, -1.0);
    const LoadResult fromFile = entry.LoadWithResult(&driver);
    EXPECT_EQ(fromFile.code, LOAD_OVER_LIMIT) << fromFile.text;
    EXPECT_STREQ(fromFile.text, "the sound is larger than the driver's load limit (loadLimits)");
    if (!c.sparseSize) {
        EXPECT_EQ(entry.LoadFromMemory(&driver, c.bytes.data(), c.bytes.size()).code, LOAD_OVER_LIMIT);
    }
    EXPECT_EQ(entry.mediaIndex, -1);
    EXPECT_TRUE(driver.vgmList.empty() && driver.gymList.empty() && driver.pcmList.empty());
}

INSTANTIATE_TEST_SUITE_P(
    DefaultLimits, OverTheLimit,
    ::testing::Values(
        // 656 KB of packets, honestly declared: two hours that decode to 318 MB.
        LimitCase{"ogg_two_hours_of_silence", MEDIA_OGG,
                  vorbis_test::RepeatedSilence(1, 22050, int64_t{7200} * 22050)},
        // The same kind of file whose last page claims 1000 samples: the
        // packets still tell the truth (1.2 GB).
        LimitCase{"ogg_lying_about_its_length", MEDIA_OGG,
                  vorbis_test::RepeatedSilence(2, 44100, 300000000, 1000)},
        // 257 MiB of 16-bit stereo at 48000 Hz, declared in the data size.
        LimitCase{"wav_257_mib", MEDIA_WAV, SizedWav(2, 48000, 257 * kMiB), 44 + 257 * kMiB},
        // 245 MiB at 44100 Hz is under the limit as it stands, but not once
        // raised by 160/147 to 48000 Hz.
        LimitCase{"wav_245_mib_raised", MEDIA_WAV, SizedWav(2, 44100, 245 * kMiB), 44 + 245 * kMiB},
        // A real gzip bomb: 65 MiB of log in 66 KB.
        LimitCase{"vgz_of_65_mib", MEDIA_VGZ, ZeroLogGz(65 * kMiB)},
        // A stream of 64 KiB whose header and trailer both claim 1 GiB (long
        // enough that the damaged trailer is not met while the header is read).
        LimitCase{"vgz_trailer_claims_1_gib", MEDIA_VGZ, [] {
                      std::vector<uint8_t> log = VgmHeader(1024 * kMiB);
                      log.resize(64 * 1024, 0);
                      return Gzip(log, 1024 * kMiB);
                  }()},
        LimitCase{"vgm_of_65_mib", MEDIA_VGM, VgmHeader(65 * kMiB), 65 * kMiB},
        LimitCase{"gym_of_64_mib", MEDIA_GYM, {0}, 64 * kMiB}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// A host's own limit: a record of exactly the limit loads, a byte less
// refuses it, and raising the limit again lets it in. Each kind is measured
// by the bytes its record keeps.
TEST(HostLimits, HoldToTheByteForEveryKind) {
    const std::vector<uint8_t> samples = pcm_test::Samples16(std::vector<int>(2000, 100));
    const std::vector<uint8_t> vgm = ZeroLog(64 + 3000);
    struct Case {
        const char* name;
        MediaType type;
        std::vector<uint8_t> bytes;
        uint64_t recordBytes;
        uint64_t LoadLimits::*limit;
    };
    const Case cases[] = {
        {"wav kept", MEDIA_WAV, pcm_test::MakeWav(2, 48000, 16, samples), 4000, &LoadLimits::sampledBytes},
        {"wav raised", MEDIA_WAV, pcm_test::MakeWav(2, 44100, 16, samples), 4352, &LoadLimits::sampledBytes},
        {"vgm", MEDIA_VGM, vgm, 3000, &LoadLimits::chipLogBytes},
        {"vgz", MEDIA_VGZ, Gzip(vgm), 3000, &LoadLimits::chipLogBytes},
        {"gym", MEDIA_GYM, std::vector<uint8_t>(999, 0), 1000, &LoadLimits::chipLogBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundDriver driver(1, 1, 48000);
        SoundFile& entry = driver.bank[0];
        entry.SetFile(nullptr, c.type, 0, -1.0);
        driver.loadLimits.*c.limit = c.recordBytes - 1;
        EXPECT_EQ(entry.LoadFromMemory(&driver, c.bytes.data(), c.bytes.size()).code, LOAD_OVER_LIMIT);
        driver.loadLimits.*c.limit = c.recordBytes;
        EXPECT_EQ(entry.LoadFromMemory(&driver, c.bytes.data(), c.bytes.size()).code, 0);
    }
}

// An Ogg stream's length is counted from its packets, which never say less
// than what decodes: a lowered limit refuses a sound that passes it, and a
// limit at the decoded size plus the last block's end trim lets it in.
TEST(HostLimits, OggIsMeasuredByItsPackets) {
    const std::vector<uint8_t> ogg = vorbis_test::Encode(vorbis_test::Tone(2, 48000, 48000, -1), 48000);
    SoundDriver driver(1, 1, 48000);
    SoundFile& entry = driver.bank[0];
    entry.SetFile(nullptr, MEDIA_OGG, 0, -1.0);
    driver.loadLimits.sampledBytes = 48000 * 4 - 1;
    EXPECT_EQ(entry.LoadFromMemory(&driver, ogg.data(), ogg.size()).code, LOAD_OVER_LIMIT);
    driver.loadLimits.sampledBytes = (48000 + 2048) * 4;
    ASSERT_EQ(entry.LoadFromMemory(&driver, ogg.data(), ogg.size()).code, 0);
    EXPECT_EQ(driver.pcmList[0].length, 48000 * 4);
}

}  // namespace
