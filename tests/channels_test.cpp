// Channels: construction, starting and stopping sounds, and the rule that
// picks the channel a new sound takes.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

using test_support::AppendFakeRecord;

namespace {

// A driver whose bank entry i is loaded as a fake VGM record of priority
// priorities[i].
struct Fixture {
    SoundDriver driver;
    // The bank always has 32 entries, so 0 to 31 are valid and 32 is the first index outside;
    // tests below rely on that. Entries past the end of `priorities` stay unloaded.
    Fixture(int channels, const std::vector<int>& priorities) : driver(channels, 32, 48000) {
        for (size_t e = 0; e < priorities.size(); ++e) {
            SoundFile& entry = driver.bank[e];
            // The priority is narrowed to a signed byte, so cases must stay within -128 to 127.
            entry.SetFile("fake.vgm", MEDIA_VGM, static_cast<int8_t>(priorities[e]), -1.0);
            AppendFakeRecord(driver.vgmList, driver.vgmCount, entry, static_cast<uint8_t>(e));
        }
    }
};

// One case of the channel-taking rule. Channel c plays bank entry playing[c]
// (-1: free) and has mixed ages[c] frames; the new sound is bank entry `entry`.
struct StealCase {
    // Also becomes part of the generated test's name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    std::vector<int> priorities;   // of bank entries 0, 1, ...
    std::vector<int> playing;      // per channel
    std::vector<int> ages;         // per channel
    int entry;
    int expected;                  // channel index, or -1
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a dump of the struct's bytes.
void PrintTo(const StealCase& c, std::ostream* os) { *os << c.name; }

class StealingRule : public ::testing::TestWithParam<StealCase> {};

TEST_P(StealingRule, PicksTheExpectedChannel) {
    const StealCase& c = GetParam();
    Fixture f(static_cast<int>(c.playing.size()), c.priorities);
    for (size_t ch = 0; ch < c.playing.size(); ++ch) {
        // Started on the channel itself, not through the driver, so that the set-up doesn't depend
        // on the rule under test.
        if (c.playing[ch] >= 0) f.driver.channels[ch].PlaySound(c.playing[ch], 0, 0, 0, 0, &f.driver);
        // Set after the start, because starting a sound puts the age back to 0. Free channels get
        // an age too, which must not affect the choice.
        f.driver.channels[ch].age = static_cast<uint16_t>(c.ages[ch]);
    }
    std::vector<int16_t> before;
    // Entries have records of their own, so a channel's media index is enough to show whether its
    // sound was replaced.
    for (size_t ch = 0; ch < c.playing.size(); ++ch) before.push_back(f.driver.channels[ch].mediaIndex);

    const int result = f.driver.PlaySound(c.entry, -3.0f, 5, -2, 7);

    EXPECT_EQ(result, c.expected);
    for (size_t ch = 0; ch < c.playing.size(); ++ch) {
        // When the sound is refused, `result` is -1 and matches no channel, so every channel is
        // checked to be unchanged.
        if (static_cast<int>(ch) == result) {
            EXPECT_EQ(f.driver.channels[ch].mediaIndex, f.driver.bank[c.entry].mediaIndex);
        } else {
            EXPECT_EQ(f.driver.channels[ch].mediaIndex, before[ch]) << "channel " << ch << " changed";
        }
    }
}

// Fields follow the order of StealCase. In OnlyTheLowestPriorityIsConsidered channel 0 plays at
// priority 80 with age 100, channels 1 and 2 at 64 with age 0: the old channel is passed over, and
// the tie at age 0 goes to the higher number, 2. A tie at a nonzero age goes to the lower number
// instead. Signedness matters twice: priority -5 read as unsigned would be 251 and the sound
// refused, and age 65535 read as signed would be -1, younger than 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, StealingRule,
    ::testing::Values(
        StealCase{"FreeChannelFirstEvenIfALowerPriorityPlays", {64, 10, 64}, {1, -1, 1}, {5, 0, 9}, 2, 1},
        StealCase{"LowestNumberedFreeChannel", {64}, {-1, 0, -1}, {0, 0, 0}, 0, 0},
        StealCase{"EqualPriorityNeverMixedTakesHighestNumbered", {64, 64, 64}, {0, 1}, {0, 0}, 2, 1},
        StealCase{"EqualPriorityOldestGoes", {64, 64, 64}, {0, 1}, {10, 30}, 2, 1},
        StealCase{"EqualPriorityOldestGoesFirstChannel", {64, 64, 64}, {0, 1}, {30, 10}, 2, 0},
        StealCase{"EqualAgesLowestNumberedGoes", {64, 64, 64}, {0, 1}, {7, 7}, 2, 0},
        StealCase{"AllHigherPriorityRefuses", {64, 64, 10}, {0, 1}, {3, 4}, 2, -1},
        StealCase{"LowestPriorityGoesWhateverTheAges", {64, 80, 100}, {1, 0}, {500, 0}, 2, 1},
        StealCase{"NegativePrioritiesCompareSigned", {-5, 10, 0}, {1, 0}, {9, 0}, 2, 1},
        StealCase{"OnlyTheLowestPriorityIsConsidered", {64, 64, 80, 64}, {2, 0, 1}, {100, 0, 0}, 3, 2},
        StealCase{"AgeComparesUnsigned", {64, 64, 64}, {0, 1}, {65535, 3}, 2, 0}),
    [](const ::testing::TestParamInfo<StealCase>& info) { return std::string(info.param.name); });

TEST(Channels, PlaySoundSetsTheChannelUp) {
    Fixture f(2, {64});
    SoundChannel& ch = f.driver.channels[0];
    // Every field below gets a value that a fresh start would not leave, so a reset that is
    // skipped shows up.
    ch.speed = ch.tempo = ch.pitch = 3.0f;
    ch.pitchOffset = 9;
    ch.pendingSamples = 4.5f;
    ch.dacSample = 77;
    ch.age = 40;
    ch.dataPosition = 1234;
    ch.renderLeft[0] = 99;

    // 200 does not fit a signed byte, so the check of `spare` also catches a sign change on the
    // way.
    ASSERT_EQ(f.driver.PlaySound(0, -3.5f, 6, -4, 200), 0);

    EXPECT_EQ(ch.mediaIndex, 0);
    EXPECT_EQ(ch.mediaType, MEDIA_VGM);
    EXPECT_EQ(ch.gainDb, -3.5f);
    EXPECT_EQ(ch.fade, 6);
    EXPECT_EQ(ch.pan, -4);
    EXPECT_EQ(ch.spare, 200);
    EXPECT_EQ(ch.speed, 1.0f);
    EXPECT_EQ(ch.tempo, 1.0f);
    EXPECT_EQ(ch.pitch, 1.0f);
    EXPECT_EQ(ch.pitchOffset, 0);
    EXPECT_EQ(ch.age, 0);
    EXPECT_EQ(ch.position, 0);
    EXPECT_EQ(ch.restart, 1);
    EXPECT_EQ(ch.pendingSamples, 0.0f);
    EXPECT_EQ(ch.dacSample, 0);
    EXPECT_EQ(ch.dataPosition, 1234) << "left as it was";
    EXPECT_EQ(ch.renderLeft[0], 99) << "left as it was";
}

// An entry that holds no sound takes no channel and stops nothing. (Once it
// took a channel by the stealing rule, stopped what played there and
// returned that channel, though nothing played on it.)
TEST(Channels, AnEntryWithoutASoundTakesNoChannel) {
    Fixture f(2, {64});
    SoundFile& unloaded = f.driver.bank[5];
    // Priority 100 beats the 64 of the loaded entry, so a refusal below can only come from the
    // missing sound, not from the priority rule.
    unloaded.SetFile("missing.vgm", MEDIA_VGM, 100, 0.0);
    SoundFile& refused = f.driver.bank[6];
    refused.SetFile(nullptr, MEDIA_WAV, 100, 0.0);
    // Only the first four bytes are set and the rest are zero, so the loader must refuse it and
    // the entry stays without a sound.
    const uint8_t garbage[64] = {'R', 'I', 'F', 'F'};
    ASSERT_NE(f.driver.LoadFromMemory(MEDIA_WAV, garbage, sizeof garbage, &refused), 0);
    SoundFile& stale = f.driver.bank[7];  // an index past the end of its list
    stale.SetFile("fake.vgm", MEDIA_VGM, 100, 0.0);
    // The VGM list holds one record, so index 9 passes a plain test for negative values and is
    // caught only by a comparison with the list's size.
    stale.mediaIndex = 9;
    stale.loadedType = MEDIA_VGM;

    for (int16_t entry : {5, 6, 7}) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(f.driver.PlaySound(entry, 0, 0, 0, 0), -1) << "with a channel free";
        EXPECT_EQ(f.driver.channels[0].mediaIndex, -1);
        // A start would set the position to 0, so -1 shows that the channel was not even partly
        // set up.
        EXPECT_EQ(f.driver.channels[0].position, -1) << "the free channel was not touched";
    }
    // The same entry may play on several channels at once; here it fills both, so the next loop
    // would have to steal.
    ASSERT_EQ(f.driver.PlaySound(0, 0, 0, 0, 0), 0);
    ASSERT_EQ(f.driver.PlaySound(0, 0, 0, 0, 0), 1);
    for (int16_t entry : {5, 6, 7}) {
        SCOPED_TRACE(entry);
        EXPECT_EQ(f.driver.PlaySound(entry, 0, 0, 0, 0), -1) << "with every channel busy";
        EXPECT_EQ(f.driver.channels[0].mediaIndex, 0);
        EXPECT_EQ(f.driver.channels[1].mediaIndex, 0);
    }
}

// SoundChannel::PlaySound with an entry outside the bank reads nothing
// outside it and leaves the channel as it was.
TEST(Channels, ChannelPlaySoundOutsideTheBankChangesNothing) {
    Fixture f(1, {64});
    SoundChannel& channel = f.driver.channels[0];
    channel.PlaySound(0, -3.0f, 0, 0, 0, &f.driver);
    // The values just outside the bank on both sides, then the extremes of the 16-bit index.
    for (int16_t entry : {int16_t{-1}, int16_t{32}, int16_t{32767}, int16_t{-32768}}) {
        SCOPED_TRACE(entry);
        channel.PlaySound(entry, 5.0f, 9, 9, 9, &f.driver);
        EXPECT_EQ(channel.mediaIndex, 0);
        EXPECT_EQ(channel.mediaType, MEDIA_VGM);
        EXPECT_EQ(channel.gainDb, -3.0f);
    }
    // Entry 0 is valid here, so only the null driver can keep the gain from becoming 1.0.
    channel.PlaySound(0, 1.0f, 0, 0, 0, nullptr);
    EXPECT_EQ(channel.gainDb, -3.0f);
}

TEST(Channels, StopSoundStopsEveryChannelOfTheEntry) {
    Fixture f(3, {64, 64});
    ASSERT_EQ(f.driver.PlaySound(0, 0, 0, 0, 0), 0);
    ASSERT_EQ(f.driver.PlaySound(1, 0, 0, 0, 0), 1);
    ASSERT_EQ(f.driver.PlaySound(0, 0, 0, 0, 0), 2);
    // Differs from the 0 given at the start, so a stop that reset the gain would be noticed.
    f.driver.channels[0].gainDb = -7.0f;

    f.driver.StopSound(0);

    for (int c : {0, 2}) {
        EXPECT_EQ(f.driver.channels[c].mediaIndex, -1);
        EXPECT_EQ(f.driver.channels[c].mediaType, MEDIA_NONE);
        EXPECT_EQ(f.driver.channels[c].position, -1);
    }
    EXPECT_EQ(f.driver.channels[0].gainDb, -7.0f) << "a stop changes nothing else";
    EXPECT_EQ(f.driver.channels[1].mediaIndex, 1);
}

TEST(Channels, NoChannelsOrAnEntryOutsideTheBankTakesNothing) {
    Fixture f(0, {64});
    EXPECT_EQ(f.driver.PlaySound(0, 0, 0, 0, 0), -1);
    Fixture g(2, {64});
    EXPECT_EQ(g.driver.PlaySound(-1, 0, 0, 0, 0), -1);
    EXPECT_EQ(g.driver.PlaySound(32, 0, 0, 0, 0), -1);
    // Must return without reading past the bank; the channels are still free afterwards.
    g.driver.StopSound(32);
    EXPECT_LT(g.driver.channels[0].mediaIndex, 0);
}

TEST(Channels, RateIs48000Or44100) {
    // Any rate other than 48000 falls back to 44100, even a higher one.
    const struct { int asked, expected; } cases[] = {
        {48000, 48000}, {44100, 44100}, {22050, 44100}, {0, 44100}, {96000, 44100}};
    for (const auto& c : cases) {
        SoundDriver driver(1, 1, c.asked);
        EXPECT_EQ(driver.rate, c.expected) << c.asked;
        // One frame is a sixtieth of a second: 800 samples at 48000, 735 at 44100.
        EXPECT_EQ(driver.FrameSamples(), c.expected / 60);
    }
}

TEST(Channels, CreateChannelsReplacesTheArrayWithFreeChannels) {
    Fixture f(2, {64});
    // Channel 0 is busy before the call, so finding it free afterwards shows that its sound was
    // not carried over.
    ASSERT_EQ(f.driver.PlaySound(0, 0, 0, 0, 0), 0);
    f.driver.CreateChannels(5);
    EXPECT_EQ(f.driver.channelCount, 5);
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(f.driver.channels[c].mediaIndex, -1);
        EXPECT_EQ(f.driver.channels[c].mediaType, MEDIA_NONE);
        EXPECT_EQ(f.driver.channels[c].position, -1);
    }
}

TEST(Channels, EveryChannelStartsFromTheFreshChips) {
    SoundDriver driver(3, 1, 48000);
    for (int c = 0; c < 3; ++c) {
        // The comparison is of raw bytes, padding included, so each channel must hold an exact
        // copy of the global chip state.
        EXPECT_EQ(std::memcmp(&driver.channels[c].fmState, &YM2612, sizeof(YM2612)), 0) << c;
        EXPECT_EQ(std::memcmp(&driver.channels[c].psgState, &PSG, sizeof(PSG)), 0) << c;
    }
}

}  // namespace
