// Damaged chip logs through the whole road: every truncation and a sweep of
// corrupted bytes of small valid VGM, VGZ and GYM files are loaded through
// the bank and played for a few frames. A file is refused with nothing left
// behind, or it loads completely and plays in bounded time; nothing may read
// outside its record (this program is meant to run under AddressSanitizer
// and UBSan as well).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_log_files.h"
#include "chip_log_test_support.h"
#include "test_support.h"

using namespace chip_log_test;
using chip_log_files::Gzip;
using chip_log_files::PutLe32;
using chip_log_files::VgmFile;
using test_support::TempFile;

namespace {

constexpr int kFramesPlayed = 6;

// Everything the VGM player knows, with the loop point after the set-up.
VgmFile RichLog() {
    const Bytes setup = Concat({
        DataBlock({0x80, 0xC0, 0x00, 0xFF, 0x40, 0x90, 0x70, 0x80}),
        Fm0(0x2B, 0x80),
        kSteadyTone,
        Fm0(0xA4, 0x22), Fm0(0xA0, 0x6A), Fm1(0xA4, 0x22), Fm1(0xA0, 0x6A),
        Fm0(0xB0, 0x07), Fm0(0x40, 0x00), Fm0(0x28, 0xF0),
    });
    const Bytes body = Concat({
        {0x81, 0x82, 0x83}, Seek(2), {0x8F, 0x70, 0x7F},
        Wait(300), kFrameWait, {0x63}, {0x4F, 0x00}, Fm0(0x2A, 0x40), Psg(0x8A), Psg(0x05), kEnd,
    });
    VgmFile file;
    file.commands = Concat({setup, body});
    file.LoopAt(static_cast<uint32_t>(setup.size()));
    return file;
}

Bytes RichGym() {
    return Concat({GymFm0(0x2B, 0x80), kGymSteadyTone, GymFm0(0xA4, 0x22), GymFm0(0xA0, 0x6A),
                   GymFm1(0xA4, 0x22), GymFm1(0xA0, 0x6A), GymFm0(0x28, 0xF0), kGymWait,
                   GymFm0(0x2A, 0x40), {7, 0xFF}, GymPsg(0x8A), GymPsg(0x05), kGymWait, kGymWait});
}

// Loads `bytes` as a file of `type` into bank entry 0 and, if it loads,
// plays it (looping when `loop` is 0 or more) for a few frames.
class DamagedFile {
public:
    DamagedFile(const Bytes& bytes, MediaType type, double loop)
        : file_(bytes, type == MEDIA_VGZ ? ".vgz" : type == MEDIA_GYM ? ".gym" : ".vgm") {
        SoundDriver& driver = d_.driver();
        SoundFile& entry = driver.bank[0];
        entry.SetFile(file_.path(), type, 0, loop);
        const auto load = LoaderFor(type);
        code_ = (driver.*load)(file_.path(), &entry);
        const size_t records = driver.vgmList.size() + driver.gymList.size();
        if (code_ != 0) {
            EXPECT_EQ(entry.mediaIndex, -1);
            EXPECT_EQ(records, 0u);
            EXPECT_EQ(driver.vgmCount + driver.gymCount, 0);
            return;
        }
        EXPECT_EQ(records, 1u);
        SoundChannel& channel = d_.Start(0);
        for (int f = 0; f < kFramesPlayed; ++f) d_.Frame();
        stillPlaying_ = channel.mediaIndex >= 0;
    }

    int code() const { return code_; }
    bool stillPlaying() const { return stillPlaying_; }
    SoundDriver& driver() { return d_.driver(); }

private:
    TempFile file_;
    ChipLogDriver d_;
    int code_ = -1;
    bool stillPlaying_ = false;
};

// A truncated file still carries the size of the whole file in its header
// (or gzip trailer), so it is refused.
TEST(DamagedVgm, EveryTruncationIsRefused) {
    const Bytes whole = RichLog().Bytes();
    const Bytes packed = Gzip(whole);
    for (size_t keep = 0; keep < whole.size(); ++keep) {
        SCOPED_TRACE(keep);
        DamagedFile plain(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)), MEDIA_VGM, 0.0);
        EXPECT_EQ(plain.code(), keep < 64 ? 2 : 3);
    }
    for (size_t keep = 0; keep < packed.size(); ++keep) {
        SCOPED_TRACE(keep);
        DamagedFile gz(Bytes(packed.begin(), packed.begin() + static_cast<long>(keep)), MEDIA_VGZ, 0.0);
        EXPECT_NE(gz.code(), 0);
    }
}

// The same truncations with a header rewritten to match (as a tool that
// cuts a log might leave it): they load, and the player meets a command
// stream that stops anywhere, with a loop point that may lie past its end.
TEST(DamagedVgm, EveryConsistentTruncationLoadsAndPlays) {
    const Bytes whole = RichLog().Bytes();
    for (size_t keep = 64; keep <= whole.size(); ++keep) {
        SCOPED_TRACE(keep);
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(keep));
        PutLe32(cut, 0x04, static_cast<uint32_t>(keep - 4));
        for (double loop : {-1.0, 0.0}) {
            DamagedFile plain(cut, MEDIA_VGM, loop);
            EXPECT_EQ(plain.code(), 0);
            EXPECT_EQ(plain.driver().vgmList[0].length, static_cast<int32_t>(keep - 64));
            DamagedFile gz(Gzip(cut), MEDIA_VGZ, loop);
            EXPECT_EQ(gz.code(), 0);
        }
    }
}

// Every byte of the command stream replaced by values that mean something
// to the player (a stray end, block, seek, DAC read or wait) or nothing.
TEST(DamagedVgm, CorruptedBytesPlayInBoundedTime) {
    const Bytes whole = RichLog().Bytes();
    for (size_t at = 64; at < whole.size(); ++at) {
        for (uint8_t value : {0x00, 0x4F, 0x52, 0x61, 0x66, 0x67, 0x8F, 0xE0, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int{value});
            Bytes bad = whole;
            bad[at] = value;
            DamagedFile file(bad, MEDIA_VGM, 0.0);
            EXPECT_EQ(file.code(), 0);
        }
    }
}

TEST(DamagedVgm, WholeLogLoopsOnAndOnce) {
    DamagedFile looping(RichLog().Bytes(), MEDIA_VGM, 0.0);
    ASSERT_EQ(looping.code(), 0);
    EXPECT_TRUE(looping.stillPlaying());
    DamagedFile once(RichLog().Bytes(), MEDIA_VGM, -1.0);
    ASSERT_EQ(once.code(), 0);
    EXPECT_FALSE(once.stillPlaying()) << "the body lasts under three frames";
}

// A GYM file has no header: every truncation loads and plays.
TEST(DamagedGym, EveryTruncationLoadsAndPlays) {
    const Bytes whole = RichGym();
    for (size_t keep = 0; keep <= whole.size(); ++keep) {
        SCOPED_TRACE(keep);
        for (double loop : {-1.0, 0.0}) {
            DamagedFile file(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)), MEDIA_GYM, loop);
            EXPECT_EQ(file.code(), 0);
            EXPECT_EQ(file.driver().gymList[0].length, static_cast<int32_t>(keep + 1));
        }
    }
}

TEST(DamagedGym, CorruptedBytesPlayInBoundedTime) {
    const Bytes whole = RichGym();
    for (size_t at = 0; at < whole.size(); ++at) {
        for (uint8_t value : {0, 1, 2, 3, 4, 5, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int{value});
            Bytes bad = whole;
            bad[at] = value;
            DamagedFile file(bad, MEDIA_GYM, 0.0);
            EXPECT_EQ(file.code(), 0);
        }
    }
}

}  // namespace
