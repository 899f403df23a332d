// Loading VGM and VGZ files: the result codes in the order of the checks, the
// bytes kept, the loop index, the sizes taken from the gzip trailer, and that
// a refused file changes nothing.
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_log_files.h"
#include "test_support.h"

using chip_log_files::GetLe32;
using chip_log_files::Gzip;
using chip_log_files::PutLe32;
using chip_log_files::VgmFile;
using test_support::TempFile;

namespace {

enum class Format { kPlain, kGzip };

const char* FormatName(Format f) { return f == Format::kPlain ? "vgm" : "vgz"; }

// A driver, one bank entry and a way to load bytes as a plain or compressed
// file through the driver's loaders.
class VgmLoaderTest : public ::testing::Test {
protected:
    SoundDriver driver{2, 4, 48000};
    SoundFile& entry = driver.bank[0];

    void SetUp() override { entry.SetFile("unused", MEDIA_VGM, 42, 0.0); }

    int LoadBytes(const std::vector<uint8_t>& bytes, Format format) {
        const bool gz = format == Format::kGzip;
        TempFile file(gz ? Gzip(bytes) : bytes, gz ? ".vgz" : ".vgm");
        return LoadFile(file.path(), format);
    }
    int LoadFile(const char* path, Format format) {
        return format == Format::kPlain ? driver.LoadVGM(path, &entry) : driver.LoadVGZ(path, &entry);
    }

    // Empties the list and unlinks the entry, for the next load of a table.
    void ForgetLoads() {
        driver.vgmList.clear();
        driver.vgmCount = 0;
        entry.mediaIndex = -1;
        entry.loadedType = MEDIA_NONE;
    }

    void ExpectNothingLoaded() {
        EXPECT_EQ(entry.mediaIndex, -1);
        EXPECT_EQ(driver.vgmCount, 0);
        EXPECT_TRUE(driver.vgmList.empty());
    }
};

// ---------------------------------------------------------------------------
// Result codes
// ---------------------------------------------------------------------------

struct CodeCase {
    const char* name;
    std::function<void(VgmFile&)> edit;                 // applied to a valid file
    std::function<void(std::vector<uint8_t>&)> patch;   // then to its bytes
    double entryLoop;
    int expected;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

const auto kNoEdit = [](VgmFile&) {};
const auto kNoPatch = [](std::vector<uint8_t>&) {};

const CodeCase kCodeCases[] = {
    {"valid 1.50", kNoEdit, kNoPatch, 0.0, 0},
    {"valid 1.01, data at 0x40", [](VgmFile& f) { f.version = 0x101; f.dataOffset = 0; }, kNoPatch, 0.0, 0},
    {"header alone, no data", [](VgmFile& f) { f.commands.clear(); }, kNoPatch, 0.0, 0},
    {"63 bytes", [](VgmFile& f) { f.commands.clear(); },
     [](std::vector<uint8_t>& b) { b.resize(63); }, 0.0, 2},
    {"empty file", kNoEdit, [](std::vector<uint8_t>& b) { b.clear(); }, 0.0, 2},
    {"identifier", kNoEdit, [](std::vector<uint8_t>& b) { b[3] = '!'; }, 0.0, 7},
    {"identifier before size", kNoEdit, [](std::vector<uint8_t>& b) { b[0] = 'v'; b.push_back(0); }, 0.0, 7},
    {"end offset one short", kNoEdit, [](std::vector<uint8_t>& b) { b[4] -= 1; }, 0.0, 3},
    {"bytes after the declared end", kNoEdit, [](std::vector<uint8_t>& b) { b.push_back(0x66); }, 0.0, 3},
    {"size before version", [](VgmFile& f) { f.version = 0x161; }, [](std::vector<uint8_t>& b) { b.pop_back(); }, 0.0, 3},
    {"version 1.51", [](VgmFile& f) { f.version = 0x151; }, kNoPatch, 0.0, 4},
    {"version 1.61, data offset ignored", [](VgmFile& f) { f.version = 0x161; f.dataOffset = 3; }, kNoPatch, 0.0, 4},
    {"version before data offset", [](VgmFile& f) { f.version = 0x200; f.dataOffset = 0; }, kNoPatch, 0.0, 4},
    {"1.50 data offset 11", [](VgmFile& f) { f.dataOffset = 11; }, kNoPatch, 0.0, 5},
    {"1.50 data offset 0", [](VgmFile& f) { f.dataOffset = 0; }, kNoPatch, 0.0, 5},
    {"1.01 nonzero data offset", [](VgmFile& f) { f.version = 0x101; f.dataOffset = 0x0C; }, kNoPatch, 0.0, 5},
    {"1.50 data start past the end", kNoEdit, [](std::vector<uint8_t>& b) { PutLe32(b, 0x34, 0x1000); }, 0.0, 5},
    {"data offset before loop", [](VgmFile& f) { f.dataOffset = 4; f.loopOffset = 1; }, kNoPatch, 0.0, 5},
    {"loop offset 1", [](VgmFile& f) { f.loopOffset = 1; }, kNoPatch, 0.0, 6},
    {"loop offset 35", [](VgmFile& f) { f.loopOffset = 35; }, kNoPatch, 0.0, 6},
    {"loop offset 36", [](VgmFile& f) { f.loopOffset = 36; }, kNoPatch, 0.0, 0},
    {"loop offset 1, entry plays once", [](VgmFile& f) { f.loopOffset = 1; }, kNoPatch, -1.0, 0},
    {"loop offset 1, entry loop NaN", [](VgmFile& f) { f.loopOffset = 1; }, kNoPatch, std::nan(""), 0},
};

class VgmLoaderCodes : public VgmLoaderTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(VgmLoaderCodes, PlainAndCompressedGiveTheSameCode) {
    const CodeCase& c = GetParam();
    VgmFile file;
    c.edit(file);
    std::vector<uint8_t> bytes = file.Bytes();
    c.patch(bytes);
    entry.loop = c.entryLoop;
    for (Format format : {Format::kPlain, Format::kGzip}) {
        SCOPED_TRACE(FormatName(format));
        ForgetLoads();
        EXPECT_EQ(LoadBytes(bytes, format), c.expected);
        if (c.expected != 0) {
            ExpectNothingLoaded();
        } else {
            EXPECT_EQ(entry.mediaIndex, 0);
            EXPECT_EQ(driver.vgmCount, 1);
            EXPECT_EQ(driver.vgmList.size(), 1u);
            EXPECT_EQ(driver.vgmList[0].priority, 42);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VgmLoaderCodes, ::testing::ValuesIn(kCodeCases));

TEST_F(VgmLoaderTest, MissingFileOrFolderGivesOne) {
    for (Format format : {Format::kPlain, Format::kGzip}) {
        for (const char* path : {"/nonexistent/dir/file.vgm", "/tmp"}) {
            EXPECT_EQ(LoadFile(path, format), 1) << FormatName(format) << " " << path;
            ExpectNothingLoaded();
        }
    }
}

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

TEST_F(VgmLoaderTest, KeepsTheBytesFromTheDataStartToTheEnd) {
    struct Case { uint32_t version, dataOffset; };
    // Data offset 12 in 1.50 is the data start 0x40; 0x4C is 0x80 with an
    // extended header before it; 1.01 always starts at 0x40.
    for (const Case c : {Case{0x150, 0x0C}, Case{0x150, 0x4C}, Case{0x101, 0}}) {
        for (Format format : {Format::kPlain, Format::kGzip}) {
            SCOPED_TRACE(testing::Message() << FormatName(format) << " version " << std::hex << c.version
                                            << " offset " << c.dataOffset);
            VgmFile file;
            file.version = c.version;
            file.dataOffset = c.dataOffset;
            file.commands = {0x50, 0x9F, 0x61, 0x10, 0x00, 0x66};
            ForgetLoads();
            ASSERT_EQ(LoadBytes(file.Bytes(), format), 0);
            const MediaVGM& record = driver.vgmList[0];
            ASSERT_EQ(record.length, 6);
            EXPECT_EQ(std::vector<uint8_t>(record.data.get(), record.data.get() + 6), file.commands);
            EXPECT_EQ(record.dacEnable, 0);
            EXPECT_EQ(record.blockStart, 0);
        }
    }
}

TEST_F(VgmLoaderTest, HeaderWithoutDataGivesAnEmptyRecord) {
    VgmFile file;
    file.commands.clear();
    ASSERT_EQ(LoadBytes(file.Bytes(), Format::kPlain), 0);
    EXPECT_EQ(driver.vgmList[0].length, 0);
}

TEST_F(VgmLoaderTest, LoopIndex) {
    struct Case {
        double entryLoop;
        uint32_t dataOffset;
        uint32_t loopOffset;
        double expected;
    };
    const Case cases[] = {
        {-1.0, 0x0C, 0x40, -1.0},       // the entry plays once: the offset is not used
        {std::nan(""), 0x0C, 0x40, -1.0},
        {0.0, 0x0C, 0, 0.0},            // no loop point: the whole stream repeats
        {2.5, 0x0C, 0, 0.0},            // the entry's value is only a switch
        {0.0, 0x0C, 36, 0.0},           // 0x1C + 36 = 0x40, the first kept byte
        {0.0, 0x0C, 38, 2.0},
        {0.0, 0x4C, 0x64, 0.0},         // data at 0x80, loop point 0x80
        {0.0, 0x4C, 36, -64.0},         // a loop point before the data start plays once
        // A full 32-bit offset does not wrap: the index lies far past the
        // data, and the player ends the sound there.
        {0.0, 0x0C, 0xFFFFFFFFu, 0x1C + 4294967295.0 - 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry " << c.entryLoop << " offset " << c.loopOffset);
        VgmFile file;
        file.dataOffset = c.dataOffset;
        file.loopOffset = c.loopOffset;
        entry.loop = c.entryLoop;
        ForgetLoads();
        ASSERT_EQ(LoadBytes(file.Bytes(), Format::kPlain), 0);
        EXPECT_EQ(driver.vgmList[0].loop, c.expected);
    }
}

TEST_F(VgmLoaderTest, SecondLoadAppendsBehindTheFirst) {
    SoundFile& second = driver.bank[1];
    second.SetFile("unused", MEDIA_VGZ, -3, -1.0);
    TempFile plain(VgmFile().Bytes(), ".vgm");
    TempFile packed(Gzip(VgmFile().Bytes()), ".vgz");
    ASSERT_EQ(driver.LoadVGM(plain.path(), &entry), 0);
    ASSERT_EQ(driver.LoadVGZ(packed.path(), &second), 0);
    EXPECT_EQ(entry.mediaIndex, 0);
    EXPECT_EQ(second.mediaIndex, 1);
    EXPECT_EQ(driver.vgmCount, 2);
    EXPECT_EQ(driver.vgmList[1].priority, -3);
    EXPECT_EQ(driver.vgmList[1].loop, -1.0);
}

TEST_F(VgmLoaderTest, BankLoadDispatchesBothKinds) {
    TempFile plain(VgmFile().Bytes(), ".vgm");
    TempFile packed(Gzip(VgmFile().Bytes()), ".vgz");
    driver.bank[1].SetFile(plain.path(), MEDIA_VGM, 1, 0.0);
    driver.bank[2].SetFile(packed.path(), MEDIA_VGZ, 2, 0.0);
    EXPECT_EQ(driver.bank[1].Load(&driver), 0);
    EXPECT_EQ(driver.bank[2].Load(&driver), 0);
    EXPECT_EQ(driver.bank[1].mediaIndex, 0);
    EXPECT_EQ(driver.bank[2].mediaIndex, 1);
}

TEST_F(VgmLoaderTest, FullListRefusesTheLoad) {
    for (int r = 0; r < std::numeric_limits<int16_t>::max(); ++r) driver.vgmList.emplace_back();
    driver.vgmCount = std::numeric_limits<int16_t>::max();
    EXPECT_EQ(LoadBytes(VgmFile().Bytes(), Format::kPlain), 8);
    EXPECT_EQ(entry.mediaIndex, -1);
    EXPECT_EQ(driver.vgmList.size(), static_cast<size_t>(std::numeric_limits<int16_t>::max()));
}

// A read that comes up short (the file shrank under the loader) leaves the
// record exactly as it was instead of holding bytes that were never read.
TEST(MediaVgmCreate, ShortReadLeavesTheRecordUntouched) {
    const std::vector<uint8_t> bytes = VgmFile().Bytes();
    TempFile file(bytes, ".vgm");
    MediaVGM record;
    record.length = 1;
    record.loop = 7.0;
    record.data.reset(new uint8_t[1]{0xAB});

    FILE* plain = std::fopen(file.path(), "rb");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(record.CreateFromFile(plain, 0x40, static_cast<long>(bytes.size()), 0));
    EXPECT_FALSE(record.CreateFromFile(plain, 0x40, -1, 0));
    std::fclose(plain);

    gzFile packed = gzopen(file.path(), "rb");  // zlib reads a plain file as it is
    ASSERT_NE(packed, nullptr);
    EXPECT_FALSE(record.CreateFromFileGz(packed, 0x40, static_cast<long>(bytes.size()), 0));
    gzclose(packed);

    EXPECT_EQ(record.length, 1);
    EXPECT_EQ(record.loop, 7.0);
    EXPECT_EQ(record.data[0], 0xAB);
}

// ---------------------------------------------------------------------------
// Gzip: the trailer's size stands for the file size
// ---------------------------------------------------------------------------

// Rewrites the gzip trailer's uncompressed size (its last four bytes).
void SetTrailerSize(std::vector<uint8_t>& gz, uint32_t size) { PutLe32(gz, gz.size() - 4, size); }

// A log long enough that zlib hands out the header before it meets the
// trailer's own length check.
VgmFile LongLog() {
    VgmFile file;
    file.commands.assign(100000, 0x62);
    uint32_t noise = 12345;
    for (uint8_t& byte : file.commands) {
        noise = noise * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(noise >> 24);
    }
    file.commands.push_back(0x66);
    return file;
}

TEST_F(VgmLoaderTest, GzipSizeComesFromTheTrailer) {
    const std::vector<uint8_t> bytes = LongLog().Bytes();
    std::vector<uint8_t> gz = Gzip(bytes);
    ASSERT_EQ(GetLe32(gz, gz.size() - 4), bytes.size());
    {
        TempFile f(gz, ".vgz");
        EXPECT_EQ(LoadFile(f.path(), Format::kGzip), 0);
        ASSERT_EQ(driver.vgmCount, 1);
        EXPECT_EQ(driver.vgmList[0].length, static_cast<int32_t>(bytes.size() - 0x40));
        ForgetLoads();
    }
    // One more than the stream holds: the end-of-file offset no longer matches.
    SetTrailerSize(gz, static_cast<uint32_t>(bytes.size() + 1));
    {
        TempFile f(gz, ".vgz");
        EXPECT_EQ(LoadFile(f.path(), Format::kGzip), 3);
    }
    // A trailer that claims fewer than 64 bytes, whatever the stream holds.
    SetTrailerSize(gz, 63);
    {
        TempFile f(gz, ".vgz");
        EXPECT_EQ(LoadFile(f.path(), Format::kGzip), 2);
    }
    ExpectNothingLoaded();
}

// In a short file zlib meets the trailer while reading the header, and its
// own length check turns a wrong trailer into a read failure.
TEST_F(VgmLoaderTest, ShortGzipWithAWrongTrailerIsUnreadable) {
    const std::vector<uint8_t> bytes = VgmFile().Bytes();
    std::vector<uint8_t> gz = Gzip(bytes);
    SetTrailerSize(gz, static_cast<uint32_t>(bytes.size() + 1));
    TempFile f(gz, ".vgz");
    EXPECT_EQ(LoadFile(f.path(), Format::kGzip), 8);
    ExpectNothingLoaded();
}

// The header agrees with a trailer that claims more than the stream holds:
// the checks pass, but the data cannot all be read, so nothing is loaded.
// A claim past the load limit is refused as such before anything more is
// decompressed; with the limit raised out of the way, the memory still
// follows what decompresses, never the claim.
TEST_F(VgmLoaderTest, GzipStreamShorterThanItsTrailerIsRefused) {
    const std::vector<uint8_t> bytes = LongLog().Bytes();
    for (uint32_t claimed : {static_cast<uint32_t>(bytes.size() + 100), 0x7FFFFF00u, 0xFFFFFFF0u}) {
        SCOPED_TRACE(claimed);
        std::vector<uint8_t> lying = bytes;
        PutLe32(lying, 0x04, claimed - 4);
        std::vector<uint8_t> gz = Gzip(lying);
        SetTrailerSize(gz, claimed);
        TempFile f(gz, ".vgz");
        const bool overLimit = claimed > driver.loadLimits.chipLogBytes;
        EXPECT_EQ(LoadFile(f.path(), Format::kGzip), overLimit ? LOAD_OVER_LIMIT : 8);
        ExpectNothingLoaded();
        driver.loadLimits.chipLogBytes = UINT64_MAX;
        EXPECT_EQ(LoadFile(f.path(), Format::kGzip), 8);
        ExpectNothingLoaded();
        driver.loadLimits = LoadLimits();
    }
}

TEST_F(VgmLoaderTest, GzipStreamCutShortIsRefused) {
    VgmFile file;
    file.commands.assign(4000, 0x62);
    for (size_t i = 0; i < file.commands.size(); i += 7) file.commands[i] = static_cast<uint8_t>(i * 37);
    file.commands.push_back(0x66);
    const std::vector<uint8_t> gz = Gzip(file.Bytes());
    // The compressed data cut in half, with the original trailer (CRC and
    // size) put back behind it.
    std::vector<uint8_t> cut(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2));
    cut.insert(cut.end(), gz.end() - 8, gz.end());
    TempFile f(cut, ".vgz");
    EXPECT_EQ(LoadFile(f.path(), Format::kGzip), 8);
    ExpectNothingLoaded();
}

// The trailer's CRC-32 (the four bytes before the size) does not match the
// data: zlib reports it once the stream is read to its end, so a log whose
// bytes came out damaged is never kept, short or long.
TEST_F(VgmLoaderTest, GzipWithABadChecksumIsRefused) {
    for (const std::vector<uint8_t>& bytes : {VgmFile().Bytes(), LongLog().Bytes()}) {
        SCOPED_TRACE(bytes.size());
        std::vector<uint8_t> gz = Gzip(bytes);
        gz[gz.size() - 8] ^= 0x01;
        TempFile f(gz, ".vgz");
        EXPECT_EQ(LoadFile(f.path(), Format::kGzip), 8);
        ExpectNothingLoaded();
    }
}

// A file that is not gzip-compressed is refused as one zlib cannot open,
// even when its last four bytes happen to match a size.
TEST_F(VgmLoaderTest, PlainFileGivenAsCompressedIsRefused) {
    std::vector<uint8_t> bytes = VgmFile().Bytes();
    {
        TempFile f(bytes, ".vgz");
        EXPECT_EQ(LoadFile(f.path(), Format::kGzip), 1);
    }
    bytes.insert(bytes.end(), 4, 0);
    PutLe32(bytes, bytes.size() - 4, static_cast<uint32_t>(bytes.size()));
    PutLe32(bytes, 0x04, static_cast<uint32_t>(bytes.size() - 4));
    TempFile f(bytes, ".vgz");
    EXPECT_EQ(LoadFile(f.path(), Format::kGzip), 1);
    ExpectNothingLoaded();
}

// Members that follow one another are one stream, as gzip writes them when
// files are appended. (The size comes from the last member's trailer, so
// only a log whose last member holds all of it passes the size check: here
// behind an empty first member.)
TEST_F(VgmLoaderTest, GzipMembersFollowingOneAnotherAreOneStream) {
    const std::vector<uint8_t> bytes = LongLog().Bytes();
    std::vector<uint8_t> gz = Gzip({});
    const std::vector<uint8_t> log = Gzip(bytes);
    gz.insert(gz.end(), log.begin(), log.end());
    TempFile f(gz, ".vgz");
    ASSERT_EQ(LoadFile(f.path(), Format::kGzip), 0);
    ASSERT_EQ(driver.vgmList.at(0).length, static_cast<int32_t>(bytes.size() - 0x40));
    EXPECT_EQ(std::memcmp(driver.vgmList[0].data.get(), bytes.data() + 0x40, bytes.size() - 0x40), 0);
}

// Every prefix of a valid compressed file: a clear refusal or a record of
// exactly the size its header declares.
TEST_F(VgmLoaderTest, EveryTruncatedGzipFileIsRefusedCleanly) {
    const std::vector<uint8_t> gz = Gzip(VgmFile().Bytes());
    for (size_t keep = 0; keep < gz.size(); ++keep) {
        SCOPED_TRACE(keep);
        TempFile f(std::vector<uint8_t>(gz.begin(), gz.begin() + static_cast<long>(keep)), ".vgz");
        const int code = LoadFile(f.path(), Format::kGzip);
        EXPECT_NE(code, 0);
        ExpectNothingLoaded();
    }
}

TEST_F(VgmLoaderTest, EveryTruncatedPlainFileIsRefusedCleanly) {
    const std::vector<uint8_t> bytes = VgmFile().Bytes();
    for (size_t keep = 0; keep < bytes.size(); ++keep) {
        SCOPED_TRACE(keep);
        TempFile f(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)), ".vgm");
        EXPECT_EQ(LoadFile(f.path(), Format::kPlain), keep < 64 ? 2 : 3);
        ExpectNothingLoaded();
    }
}

// ---------------------------------------------------------------------------
// Files written by other tools
// ---------------------------------------------------------------------------

TEST_F(VgmLoaderTest, OldPsgLogFromAnotherToolLoads) {
    REQUIRE_DATA(path, "tests/data/third-party/zoleco_pickupCoin0.vgm");
    ASSERT_EQ(LoadFile(path.c_str(), Format::kPlain), 0);
    const MediaVGM& record = driver.vgmList[0];
    EXPECT_EQ(record.length, 179 - 0x40);
    EXPECT_EQ(record.data[0], 0x50);
    EXPECT_EQ(record.data[record.length - 1], 0x66);
    EXPECT_EQ(record.loop, 0.0);  // no loop point, and the entry loops
}

TEST_F(VgmLoaderTest, NewerVersionsFromAnotherToolAreRefused) {
    for (const char* name : {"mml2vgm_test_PSG.vgm", "mml2vgm_T0100_YM2612_Ch.vgm",
                             "mml2vgm_T0101_YM2612_PCMCh.vgm", "mml2vgm_testFMSecondary.vgm"}) {
        SCOPED_TRACE(name);
        REQUIRE_DATA(path, std::string("tests/data/third-party/") + name);
        EXPECT_EQ(LoadFile(path.c_str(), Format::kPlain), 4);
        // The same bytes compressed give the same answer.
        TempFile packed(Gzip(test_support::ReadFile(path)), ".vgz");
        EXPECT_EQ(LoadFile(packed.path(), Format::kGzip), 4);
        ExpectNothingLoaded();
    }
}

}  // namespace
