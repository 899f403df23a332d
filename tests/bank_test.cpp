// The bank: entries, load/unload result codes, and the renumbering of
// references when a record leaves its list.
#include <cstring>

#include <gtest/gtest.h>

#include "driver/media_list.h"
#include "test_support.h"

using test_support::AppendFakeRecord;

namespace {

// Checks that bank entries, the record lists of the three families and the channels stay in step
// while records are loaded, played and unloaded. Most tests start with FakeLoad, which appends a
// one-byte record to a list without reading a file; the byte later shows which record sits where.
// Entries and channels refer to records by index, so after an Unload the tests read both back to
// see whether the right ones moved down. GoogleTest builds a new fixture, and with it a new
// driver, for each test.
class BankTest : public ::testing::Test {
protected:
    SoundDriver driver{4, 16, 48000};

    // Loads entry e as a fake VGM/GYM/PCM record whose one byte is `tag`.
    void FakeLoad(int e, MediaType type, uint8_t tag, int8_t priority = 64) {
        SoundFile& entry = driver.bank[e];
        entry.SetFile("fake", type, priority, -1.0);
        // VGM and VGZ records share one list, and WAV and OGG records share the PCM list, which
        // the default case covers.
        switch (type & MEDIA_FAMILY_MASK) {
            case MEDIA_FAMILY_VGM: AppendFakeRecord(driver.vgmList, driver.vgmCount, entry, tag); break;
            case MEDIA_FAMILY_GYM: AppendFakeRecord(driver.gymList, driver.gymCount, entry, tag); break;
            default: AppendFakeRecord(driver.pcmList, driver.pcmCount, entry, tag); break;
        }
    }
};

TEST_F(BankTest, NewEntryIsEmpty) {
    const SoundFile& entry = driver.bank[0];
    EXPECT_EQ(entry.fileName, nullptr);
    // -1 marks an entry without a record, since 0 is a valid index.
    EXPECT_EQ(entry.mediaIndex, -1);
    EXPECT_EQ(entry.mediaType, MEDIA_NONE);
    EXPECT_EQ(entry.priority, 0);
    EXPECT_EQ(entry.loop, 0.0);
    EXPECT_EQ(driver.bankSize, 16);
}

TEST_F(BankTest, SetFileKeepsItsOwnCopyOfTheName) {
    char name[] = "MUSIC.VGM";
    driver.bank[0].SetFile(name, MEDIA_VGM, 12, 2.5);
    // Overwrites the caller's buffer, so an entry that had kept only the pointer would now read
    // OTHER.VGM.
    std::strcpy(name, "OTHER.VGM");
    EXPECT_STREQ(driver.bank[0].fileName.get(), "MUSIC.VGM");
    EXPECT_EQ(driver.bank[0].mediaType, MEDIA_VGM);
    EXPECT_EQ(driver.bank[0].priority, 12);
    EXPECT_EQ(driver.bank[0].loop, 2.5);
}

// 1 means no file name, 2 a name without a type, 3 an entry that already has a record. A new entry
// lacks both name and type yet gives 1, so the missing name is reported first.
TEST_F(BankTest, LoadResultCodes) {
    SoundFile& noName = driver.bank[0];
    EXPECT_EQ(noName.Load(&driver), 1);

    SoundFile& noType = driver.bank[1];
    noType.SetFile("x.vgm", MEDIA_NONE, 0, 0.0);
    EXPECT_EQ(noType.Load(&driver), 2);

    FakeLoad(2, MEDIA_VGM, 0xA2);
    EXPECT_EQ(driver.bank[2].Load(&driver), 3);
    EXPECT_EQ(driver.vgmCount, 1) << "a second load must not grow the list";
    EXPECT_EQ(driver.vgmList.size(), 1u);
}

// Load returns 0 for these failures too, so 0 does not prove that a record exists; only mediaIndex
// shows that.
TEST_F(BankTest, FailedOrUnknownLoadsLeaveTheEntryUnloaded) {
    struct Case { MediaType type; const char* name; };
    const Case cases[] = {
        {static_cast<MediaType>(7), "whatever.bin"},       // a type outside the table
        {static_cast<MediaType>(33), "whatever.bin"},
        {MEDIA_VGM, "/nonexistent/file.vgm"},            // a loader that refuses
        {MEDIA_GYM, "/nonexistent/file.gym"},
        {MEDIA_WAV, "/nonexistent/file.wav"},
    };
    for (const Case& c : cases) {
        // One entry serves all cases. That works only because each failure leaves it unloaded;
        // otherwise the next Load would return 3.
        SoundFile& entry = driver.bank[5];
        entry.SetFile(c.name, c.type, 0, 0.0);
        EXPECT_EQ(entry.Load(&driver), 0) << "type " << c.type;
        EXPECT_EQ(entry.mediaIndex, -1) << "type " << c.type;
    }
    EXPECT_EQ(driver.vgmCount + driver.gymCount + driver.pcmCount, 0);
}

TEST_F(BankTest, SetFileOnALoadedEntryKeepsTheOldRecord) {
    FakeLoad(0, MEDIA_VGM, 0x11);
    // SetFile changes only what a later load will use. The entry still holds its record, so Load
    // returns 3 until Unload has run.
    driver.bank[0].SetFile("new.vgm", MEDIA_VGM, 3, 0.0);
    EXPECT_EQ(driver.bank[0].mediaIndex, 0);
    EXPECT_EQ(driver.bank[0].Load(&driver), 3);
    EXPECT_EQ(driver.vgmList[0].data[0], 0x11);
}

// 1 means no file name, 2 a named entry without a record, 0 that the record was removed.
TEST_F(BankTest, UnloadResultCodes) {
    EXPECT_EQ(driver.bank[0].Unload(&driver), 1);
    driver.bank[1].SetFile("a.vgm", MEDIA_VGM, 0, 0.0);
    EXPECT_EQ(driver.bank[1].Unload(&driver), 2);
    FakeLoad(2, MEDIA_VGM, 0x22);
    EXPECT_EQ(driver.bank[2].Unload(&driver), 0);
    EXPECT_EQ(driver.bank[2].mediaIndex, -1);
    EXPECT_EQ(driver.vgmCount, 0);
    EXPECT_TRUE(driver.vgmList.empty());
}

TEST_F(BankTest, UnloadRenumbersEntriesAndChannelsBehindTheRecord) {
    FakeLoad(0, MEDIA_VGM, 0xA0);
    FakeLoad(1, MEDIA_VGZ, 0xA1);
    FakeLoad(2, MEDIA_VGM, 0xA2);
    // The sounds start in reverse order so that channel numbers and record numbers differ, and
    // renumbering by the wrong one would show.
    ASSERT_EQ(driver.PlaySound(2, 0, 0, 0, 0), 0);  // channel 0 plays record 2
    ASSERT_EQ(driver.PlaySound(1, 0, 0, 0, 0), 1);  // channel 1 plays record 1

    EXPECT_EQ(driver.bank[0].Unload(&driver), 0);

    EXPECT_EQ(driver.bank[0].mediaIndex, -1);
    EXPECT_EQ(driver.bank[1].mediaIndex, 0);
    EXPECT_EQ(driver.bank[2].mediaIndex, 1);
    EXPECT_EQ(driver.channels[0].mediaIndex, 1);
    EXPECT_EQ(driver.channels[0].mediaType, MEDIA_VGM);
    EXPECT_EQ(driver.channels[1].mediaIndex, 0);
    EXPECT_EQ(driver.channels[1].mediaType, MEDIA_VGZ);
    // Each record kept its own buffer through the move.
    ASSERT_EQ(driver.vgmCount, 2);
    // The remaining records keep their order. Moving the last record into the gap would put 0xA2
    // first and leave the renumbered indices wrong.
    EXPECT_EQ(driver.vgmList[0].data[0], 0xA1);
    EXPECT_EQ(driver.vgmList[1].data[0], 0xA2);
}

TEST_F(BankTest, UnloadLeavesOtherFamiliesAlone) {
    FakeLoad(0, MEDIA_VGM, 0x01);
    FakeLoad(1, MEDIA_VGM, 0x02);
    FakeLoad(2, MEDIA_GYM, 0x03);
    FakeLoad(3, MEDIA_GYM, 0x04);
    FakeLoad(4, MEDIA_WAV, 0x05);
    FakeLoad(5, MEDIA_OGG, 0x06);
    // Entries 3 and 5 hold record 1 of their lists. Both indices lie above the removed VGM index
    // 0, so renumbering that ignored the family would lower them, and their channels' indices, to
    // 0.
    ASSERT_EQ(driver.PlaySound(3, 0, 0, 0, 0), 0);
    ASSERT_EQ(driver.PlaySound(5, 0, 0, 0, 0), 1);

    EXPECT_EQ(driver.bank[0].Unload(&driver), 0);

    EXPECT_EQ(driver.bank[1].mediaIndex, 0);
    EXPECT_EQ(driver.bank[2].mediaIndex, 0);
    EXPECT_EQ(driver.bank[3].mediaIndex, 1);
    EXPECT_EQ(driver.bank[4].mediaIndex, 0);
    EXPECT_EQ(driver.bank[5].mediaIndex, 1);
    EXPECT_EQ(driver.channels[0].mediaIndex, 1);
    EXPECT_EQ(driver.channels[1].mediaIndex, 1);
}

TEST_F(BankTest, UnloadStopsEveryChannelPlayingTheRecord) {
    FakeLoad(0, MEDIA_WAV, 0x01);
    FakeLoad(1, MEDIA_WAV, 0x02);
    ASSERT_EQ(driver.PlaySound(0, 0, 0, 0, 0), 0);
    ASSERT_EQ(driver.PlaySound(1, 0, 0, 0, 0), 1);
    // Record 0 now plays on channels 0 and 2, with another sound between them, so stopping just
    // the first match would fail.
    ASSERT_EQ(driver.PlaySound(0, 0, 0, 0, 0), 2);

    EXPECT_EQ(driver.bank[0].Unload(&driver), 0);

    for (int c : {0, 2}) {
        EXPECT_EQ(driver.channels[c].mediaIndex, -1) << c;
        EXPECT_EQ(driver.channels[c].mediaType, MEDIA_NONE) << c;
        EXPECT_EQ(driver.channels[c].position, -1) << c;
    }
    // Channel 1 moves from record 1 to 0, the index the stopped channels had. If the renumbering
    // came before the stopping, this sound would be cut off as well.
    EXPECT_EQ(driver.channels[1].mediaIndex, 0);
    EXPECT_EQ(driver.channels[1].mediaType, MEDIA_WAV);
}

TEST_F(BankTest, ReloadingPutsTheRecordAtTheEnd) {
    FakeLoad(0, MEDIA_GYM, 0x01);
    FakeLoad(1, MEDIA_GYM, 0x02);
    ASSERT_EQ(driver.bank[0].Unload(&driver), 0);
    AppendFakeRecord(driver.gymList, driver.gymCount, driver.bank[0], 0x03);
    // Entry 1 moved down to 0 when record 0 left, so the new record goes behind it; the old index
    // is not kept free for its entry.
    EXPECT_EQ(driver.bank[0].mediaIndex, 1);
    EXPECT_EQ(driver.bank[1].mediaIndex, 0);
}

// SetFile naming another family on a loaded entry: the entry keeps the type
// it was loaded as, and plays, stops and unloads its own record through it.
// (Once, the new family's list was searched: Unload removed another entry's
// record at the same index, stopping its sound and leaving that entry
// pointing at a record not its own, while this entry's record stayed,
// playing and unreachable.)
TEST_F(BankTest, SetFileOfAnotherFamilyOnALoadedEntryKeepsItsRecord) {
    FakeLoad(0, MEDIA_VGM, 0x01);  // vgm record 0
    FakeLoad(1, MEDIA_GYM, 0x02);  // gym record 0
    FakeLoad(2, MEDIA_VGM, 0x03);  // vgm record 1
    // Both sounds play index 0 of their own lists, GYM on channel 0 and VGM on channel 1, so only
    // the type tells them apart.
    ASSERT_EQ(driver.PlaySound(1, 0, 0, 0, 0), 0);
    ASSERT_EQ(driver.PlaySound(0, 0, 0, 0, 0), 1);

    driver.bank[0].SetFile("other.gym", MEDIA_GYM, 64, 0.0);
    EXPECT_EQ(driver.bank[0].mediaType, MEDIA_GYM) << "the next load reads the new file";
    EXPECT_EQ(driver.bank[0].RecordType(), MEDIA_VGM);
    ASSERT_EQ(driver.PlaySound(0, 0, 0, 0, 0), 2);
    EXPECT_EQ(driver.channels[2].mediaType, MEDIA_VGM) << "plays the entry's own record";
    EXPECT_EQ(driver.channels[2].mediaIndex, 0);
    // Stops both channels that play the entry's VGM record, although the entry now names a GYM
    // file.
    driver.StopSound(0);
    EXPECT_EQ(driver.channels[1].mediaIndex, -1);
    EXPECT_EQ(driver.channels[2].mediaIndex, -1);
    EXPECT_EQ(driver.channels[0].mediaIndex, 0) << "the GYM sound plays on";
    // Channel 1 is the lowest one free again, and its new sound gives the Unload below something
    // to stop.
    ASSERT_EQ(driver.PlaySound(0, 0, 0, 0, 0), 1);

    EXPECT_EQ(driver.bank[0].Unload(&driver), 0);
    ASSERT_EQ(driver.vgmCount, 1);
    // The record with 0x03 moved from index 1 to 0, so entry 2 must follow it.
    EXPECT_EQ(driver.vgmList[0].data[0], 0x03);
    EXPECT_EQ(driver.bank[2].mediaIndex, 0);
    ASSERT_EQ(driver.gymCount, 1);
    EXPECT_EQ(driver.gymList[0].data[0], 0x02);
    EXPECT_EQ(driver.bank[1].mediaIndex, 0);
    EXPECT_EQ(driver.channels[0].mediaType, MEDIA_GYM);
    EXPECT_EQ(driver.channels[0].mediaIndex, 0);
    EXPECT_EQ(driver.channels[1].mediaIndex, -1) << "the unloaded record's sound stops";
    EXPECT_EQ(driver.bank[0].mediaIndex, -1);
    // Unload clears the type of the record but leaves the type that SetFile named, which the next
    // Load needs.
    EXPECT_EQ(driver.bank[0].loadedType, MEDIA_NONE);
    EXPECT_EQ(driver.bank[0].mediaType, MEDIA_GYM);
}

// The other entries of a family are renumbered by the type their records
// were loaded as, not by a type SetFile named since.
TEST_F(BankTest, RenumberingFollowsTheLoadedType) {
    FakeLoad(0, MEDIA_WAV, 0x01);
    FakeLoad(1, MEDIA_WAV, 0x02);
    driver.bank[1].SetFile("next.vgm", MEDIA_VGM, 0, 0.0);
    EXPECT_EQ(driver.bank[0].Unload(&driver), 0);
    // The entry names a VGM file by now, but its record is still PCM record 1 and moves down to 0.
    // The second Unload must find it in the PCM list as well.
    EXPECT_EQ(driver.bank[1].mediaIndex, 0);
    EXPECT_EQ(driver.bank[1].Unload(&driver), 0);
    EXPECT_EQ(driver.pcmCount, 0);
}

TEST_F(BankTest, AFullListTakesNoMoreRecords) {
    // mediaIndex is 16 bits: a list that already holds 32767 records (the
    // count stands for them here) cannot index another.
    SoundFile& entry = driver.bank[0];
    entry.SetFile("x.wav", MEDIA_WAV, 5, 0.0);
    driver.pcmCount = tessary::kMaxRecords;
    MediaPCM record;
    EXPECT_FALSE(tessary::AppendRecord(driver.pcmList, driver.pcmCount, std::move(record), &entry, MEDIA_WAV));
    // A refused record changes nothing: count, list and entry stay as they were.
    EXPECT_EQ(driver.pcmCount, tessary::kMaxRecords);
    EXPECT_TRUE(driver.pcmList.empty());
    EXPECT_EQ(entry.mediaIndex, -1);

    // Brings the count back in line with the list, which is still empty, so that the next append
    // is accepted.
    driver.pcmCount = 0;
    // A second record, because the first was passed on with std::move and its contents can no
    // longer be relied on.
    MediaPCM another;
    EXPECT_TRUE(tessary::AppendRecord(driver.pcmList, driver.pcmCount, std::move(another), &entry, MEDIA_WAV));
    EXPECT_EQ(entry.loadedType, MEDIA_WAV);
    EXPECT_EQ(entry.mediaIndex, 0);
    // The record takes its priority from the entry, where SetFile put 5.
    EXPECT_EQ(driver.pcmList[0].priority, 5);
}

TEST_F(BankTest, SetBankSizeKeepsRecordsAndTheirSounds) {
    FakeLoad(0, MEDIA_VGM, 0x01);
    ASSERT_EQ(driver.PlaySound(0, 0, 0, 0, 0), 0);
    driver.SetBankSize(3);
    EXPECT_EQ(driver.bankSize, 3);
    // Entry 0 lies within the new size and is emptied all the same: resizing starts a new bank
    // instead of keeping the entries that fit. The record stays in its list and its sound plays
    // on, though no entry refers to it any more.
    EXPECT_EQ(driver.bank[0].mediaIndex, -1);
    EXPECT_EQ(driver.bank[0].fileName, nullptr);
    EXPECT_EQ(driver.vgmCount, 1);
    EXPECT_EQ(driver.channels[0].mediaIndex, 0);
}

}  // namespace
