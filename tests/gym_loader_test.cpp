// Loading GYM files: every byte kept with the end marker behind it, the loop
// switch, and refusals that change nothing.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

using test_support::TempFile;

namespace {

class GymLoaderTest : public ::testing::Test {
protected:
    SoundDriver driver{2, 4, 48000};
    SoundFile& entry = driver.bank[0];

    void SetUp() override { entry.SetFile("unused", MEDIA_GYM, 9, 0.0); }

    // Empties the list and unlinks the entry, for the next load of a table.
    void ForgetLoads() {
        driver.gymList.clear();
        driver.gymCount = 0;
        entry.mediaIndex = -1;
        entry.loadedType = MEDIA_NONE;
    }

    void ExpectNothingLoaded() {
        EXPECT_EQ(entry.mediaIndex, -1);
        EXPECT_EQ(driver.gymCount, 0);
        EXPECT_TRUE(driver.gymList.empty());
    }
};

TEST_F(GymLoaderTest, KeepsEveryByteAndAppendsTheEndMarker) {
    const std::vector<std::vector<uint8_t>> files = {
        {},                                              // an empty file holds only the marker
        {0, 1, 2, 3, 4, 5, 0xFF, 0x80, 0x01, 0x00},      // ten bytes, the marker value among them
    };
    for (const std::vector<uint8_t>& bytes : files) {
        SCOPED_TRACE(bytes.size());
        ForgetLoads();
        TempFile file(bytes, ".gym");
        ASSERT_EQ(driver.LoadGYM(file.path(), &entry), 0);
        ASSERT_EQ(driver.gymCount, 1);
        const MediaGYM& record = driver.gymList[0];
        ASSERT_EQ(record.length, static_cast<int32_t>(bytes.size() + 1));
        std::vector<uint8_t> expected = bytes;
        expected.push_back(4);
        EXPECT_EQ(std::vector<uint8_t>(record.data.get(), record.data.get() + record.length), expected);
        EXPECT_EQ(record.priority, 9);
        EXPECT_EQ(entry.mediaIndex, 0);
    }
}

TEST_F(GymLoaderTest, EntryLoopIsASwitch) {
    struct Case { double entryLoop, expected; };
    for (const Case c : {Case{0.0, 0.0}, Case{0.5, 0.0}, Case{300.0, 0.0}, Case{-0.5, -1.0},
                         Case{-1.0, -1.0}, Case{std::nan(""), -1.0}}) {
        SCOPED_TRACE(c.entryLoop);
        ForgetLoads();
        entry.loop = c.entryLoop;
        TempFile file({0, 0}, ".gym");
        ASSERT_EQ(driver.LoadGYM(file.path(), &entry), 0);
        EXPECT_EQ(driver.gymList[0].loop, c.expected);
    }
}

TEST_F(GymLoaderTest, MissingFileGivesOneAndChangesNothing) {
    EXPECT_EQ(driver.LoadGYM("/nonexistent/dir/music.gym", &entry), 1);
    ExpectNothingLoaded();
}

TEST_F(GymLoaderTest, UnreadableFileIsRefused) {
    // A directory opens but is no sound file.
    EXPECT_EQ(driver.LoadGYM("/tmp", &entry), 1);
    ExpectNothingLoaded();
}

TEST_F(GymLoaderTest, FullListRefusesTheLoad) {
    for (int r = 0; r < std::numeric_limits<int16_t>::max(); ++r) driver.gymList.emplace_back();
    driver.gymCount = std::numeric_limits<int16_t>::max();
    TempFile file({0}, ".gym");
    EXPECT_EQ(driver.LoadGYM(file.path(), &entry), 2);
    EXPECT_EQ(entry.mediaIndex, -1);
    EXPECT_EQ(driver.gymList.size(), static_cast<size_t>(std::numeric_limits<int16_t>::max()));
}

TEST_F(GymLoaderTest, BankLoadDispatches) {
    TempFile file({0, 0, 0}, ".gym");
    driver.bank[1].SetFile(file.path(), MEDIA_GYM, 5, -1.0);
    EXPECT_EQ(driver.bank[1].Load(&driver), 0);
    EXPECT_EQ(driver.bank[1].mediaIndex, 0);
    EXPECT_EQ(driver.gymList[0].loop, -1.0);
    EXPECT_EQ(driver.gymList[0].length, 4);
}

// A read that comes up short leaves the record as it was.
TEST(MediaGymCreate, ShortReadLeavesTheRecordUntouched) {
    TempFile file({1, 2, 3}, ".gym");
    MediaGYM record;
    record.length = 1;
    record.data.reset(new uint8_t[1]{0xAB});
    FILE* plain = std::fopen(file.path(), "rb");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(record.CreateFromFile(plain, 0, 10, 0));
    EXPECT_FALSE(record.CreateFromFile(plain, 0, 0, 0));  // no room for the end marker
    std::fclose(plain);
    EXPECT_EQ(record.length, 1);
    EXPECT_EQ(record.data[0], 0xAB);
}

}  // namespace
