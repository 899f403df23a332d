// The PCM player: the hold pattern at each stored rate, sample widening, the
// loop seam, and the end of a sound in the middle of a frame.
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "driver/media_list.h"
#include "pcm_test_support.h"

namespace {

// A record of 16-bit frames whose left sample is `first + k` for frame k and
// whose right sample is its negative.
MediaPCM CountingRecord(int frames, int channels, int32_t rate, double loop, int first = 1000) {
    std::vector<int> samples;
    for (int k = 0; k < frames; ++k) {
        samples.push_back(first + k);
        if (channels == 2) samples.push_back(-(first + k));
    }
    const std::vector<uint8_t> bytes = pcm_test::Samples16(samples);
    MediaPCM record;
    record.length = static_cast<int32_t>(bytes.size());
    record.data.reset(new uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), record.data.get());
    record.numChannels = static_cast<int8_t>(channels);
    record.bitsPerSample = 16;
    record.sampleRate = rate;
    record.loop = loop;
    return record;
}

int16_t Low16(int32_t slot) { return static_cast<int16_t>(slot & 0xFFFF); }

// A driver with sampled sounds put straight into its list; sounds are started
// with PlaySound and rendered with Stream, as a host does.
struct Player {
    SoundDriver driver;
    explicit Player(int32_t rate) : driver(2, 8, rate) {}

    int16_t Add(MediaPCM record) {
        const int16_t entry = driver.pcmCount;
        driver.bank[entry].SetFile("sound.wav", MEDIA_WAV, 0, record.loop);
        tessary::AppendRecord(driver.pcmList, driver.pcmCount, std::move(record), &driver.bank[entry],
                              driver.bank[entry].mediaType);
        return entry;
    }
    MediaPCM& record(int16_t entry) { return driver.pcmList[driver.bank[entry].mediaIndex]; }
    SoundChannel& Play(int16_t entry) {
        const int8_t c = driver.PlaySound(entry, 0.0f, 0, 0, 0);
        EXPECT_GE(c, 0);
        return driver.channels[c];
    }
    // Renders up to `frames` frames, and no frame after the one in which the
    // channel was freed; returns the channel's left slots one after another.
    std::vector<int> Render(const SoundChannel& channel, int frames) {
        std::vector<int> slots;
        for (int f = 0; f < frames && channel.mediaIndex >= 0; ++f) {
            driver.Stream();
            for (int s = 0; s < driver.FrameSamples(); ++s) slots.push_back(Low16(channel.renderLeft[s]));
        }
        return slots;
    }
};

// --- The hold pattern ------------------------------------------------------------

struct HoldCase {
    int32_t storedRate;
    int period;  // output slots per stored frame
};

class HoldPattern : public ::testing::TestWithParam<HoldCase> {};

// At a 48000 Hz output, a sound of F frames stored at 48000 / period Hz: slots
// 0 to period - 2 carry the held pair, frame k fills slots period*k +
// period - 1 onward for `period` slots, the last frame only its first slot,
// and from slot period*F on the channel is silent and free. With period 4:
// slots 0 to 2 held, frame k in 4k+3 to 4k+6, the last frame in 4F-1.
TEST_P(HoldPattern, RepeatsEachFrameAndEndsAfterTheLastRead) {
    const HoldCase c = GetParam();
    const int frames = 300;
    Player p(48000);
    const int16_t entry = p.Add(CountingRecord(frames, 1, c.storedRate, -1.0));
    for (int play = 0; play < 2; ++play) {
        SoundChannel& channel = p.Play(entry);
        // Slots left over from before must not show: the player writes them all.
        for (int32_t& slot : channel.renderLeft) slot = 0x5555;
        const std::vector<int> slots = p.Render(channel, 3);
        // Never played: the held pair is zero; played before: the last frame.
        const int held = play == 0 ? 0 : 1000 + frames - 1;
        for (int s = 0; s < c.period - 1; ++s) EXPECT_EQ(slots[s], held) << "slot " << s;
        for (int k = 0; k < frames; ++k) {
            const int firstSlot = c.period * k + c.period - 1;
            const int lastSlot = k == frames - 1 ? firstSlot : firstSlot + c.period - 1;
            for (int s = firstSlot; s <= lastSlot; ++s) ASSERT_EQ(slots[s], 1000 + k) << "slot " << s;
        }
        for (size_t s = static_cast<size_t>(c.period * frames); s < slots.size(); ++s) {
            ASSERT_EQ(slots[s], 0) << "slot " << s;
        }
        EXPECT_LT(channel.mediaIndex, 0);
        EXPECT_EQ(channel.mediaType, MEDIA_NONE);
        EXPECT_EQ(channel.position, -1);
        EXPECT_EQ(p.record(entry).holdPhase, 0);  // stays 0 at a 48000 Hz output
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, HoldPattern,
                         ::testing::Values(HoldCase{12000, 4}, HoldCase{24000, 2}, HoldCase{48000, 1}),
                         [](const ::testing::TestParamInfo<HoldCase>& info) {
                             return std::to_string(info.param.storedRate);
                         });

struct PhaseCase {
    int32_t storedRate;
    int period;
    std::vector<int> readsPerFrame;  // stored frames read in frames 0, 1, 2, ...
};

class HoldPhase44100 : public ::testing::TestWithParam<PhaseCase> {};

// At 44100 Hz a frame has 735 slots, not a whole number of hold periods: the
// frames read per output frame alternate, and every stored frame still fills
// exactly `period` slots, across frame boundaries too.
TEST_P(HoldPhase44100, ReadsAlternateAndEveryFrameIsHeldAlike) {
    const PhaseCase& c = GetParam();
    Player p(44100);
    const int16_t entry = p.Add(CountingRecord(3000, 2, c.storedRate, -1.0, 0));
    SoundChannel& channel = p.Play(entry);
    std::vector<int> slots;
    for (size_t f = 0; f < c.readsPerFrame.size(); ++f) {
        const int32_t before = channel.position;
        const std::vector<int> frame = p.Render(channel, 1);
        slots.insert(slots.end(), frame.begin(), frame.end());
        EXPECT_EQ((channel.position - before) / 4, c.readsPerFrame[f]) << "frame " << f;
    }
    // Runs of equal slots: the first (the held pair, then frame 0 read in the
    // last slot of the first period) aside, each is exactly one period long.
    std::vector<int> runs;
    for (size_t s = 0; s < slots.size();) {
        size_t e = s;
        while (e < slots.size() && slots[e] == slots[s]) ++e;
        runs.push_back(static_cast<int>(e - s));
        s = e;
    }
    ASSERT_GT(runs.size(), 3u);
    for (size_t r = 1; r + 1 < runs.size(); ++r) EXPECT_EQ(runs[r], c.period) << "run " << r;

    // A new start resets the phase.
    p.driver.StopSound(entry);
    SoundChannel& again = p.Play(entry);
    p.Render(again, 1);
    EXPECT_EQ(again.position / 4, c.readsPerFrame[0]);
}

INSTANTIATE_TEST_SUITE_P(Rates, HoldPhase44100,
                         ::testing::Values(PhaseCase{11025, 4, {183, 184, 184, 184, 183, 184, 184, 184}},
                                           PhaseCase{22050, 2, {367, 368, 367, 368, 367, 368}},
                                           PhaseCase{44100, 1, {735, 735, 735}}),
                         [](const ::testing::TestParamInfo<PhaseCase>& info) {
                             return std::to_string(info.param.storedRate);
                         });

// The phase is kept modulo 2^32 without overflow: the pattern goes on.
TEST(HoldPhase, WrapsWithoutLosingThePattern) {
    Player p(44100);
    const int16_t entry = p.Add(CountingRecord(2000, 1, 22050, -1.0));
    SoundChannel& channel = p.Play(entry);
    p.Render(channel, 1);
    p.record(entry).holdPhase = std::numeric_limits<int32_t>::max();  // odd: even slots read
    const int32_t before = channel.position;
    p.Render(channel, 2);
    EXPECT_EQ((channel.position - before) / 2, 368 + 367);
}

// --- Sample values -------------------------------------------------------------------

TEST(Samples, EightBitBytesWidenAroundTheMidpoint) {
    struct Case {
        uint8_t byte;
        int16_t sample;
    };
    const Case cases[] = {{128, 0}, {255, 32512}, {0, -32768}, {129, 256}, {127, -256}, {1, -32512}};
    MediaPCM record;
    record.numChannels = 2;
    record.bitsPerSample = 8;
    record.sampleRate = 48000;
    record.length = 2 * static_cast<int32_t>(std::size(cases));
    record.data.reset(new uint8_t[record.length]);
    for (size_t i = 0; i < std::size(cases); ++i) {
        record.data[2 * i] = cases[i].byte;
        record.data[2 * i + 1] = cases[std::size(cases) - 1 - i].byte;
    }
    SoundDriver driver(1, 1, 48000);
    SoundChannel channel;
    channel.position = 0;
    channel.restart = 1;
    channel.StreamPCM(&record, &driver);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Low16(channel.renderLeft[i]), cases[i].sample) << "byte " << int(cases[i].byte);
        EXPECT_EQ(Low16(channel.renderRight[i]), cases[std::size(cases) - 1 - i].sample);
        // The sample sits in the low 16 bits; the upper bits are zero.
        EXPECT_EQ(channel.renderLeft[i] >> 16, 0);
    }
}

TEST(Samples, MonoGoesToBothSides) {
    for (int bits : {8, 16}) {
        MediaPCM record;
        record.numChannels = 1;
        record.bitsPerSample = static_cast<int8_t>(bits);
        record.sampleRate = 48000;
        record.length = 1600;
        record.data.reset(new uint8_t[1600]);
        for (int i = 0; i < 1600; ++i) record.data[i] = static_cast<uint8_t>(i * 37);
        SoundDriver driver(1, 1, 48000);
        SoundChannel channel;
        channel.position = 0;
        channel.restart = 1;
        channel.StreamPCM(&record, &driver);
        EXPECT_EQ(channel.position, 800 * bits / 8);
        for (int s = 0; s < 800; ++s) ASSERT_EQ(channel.renderLeft[s], channel.renderRight[s]) << "slot " << s;
        EXPECT_NE(channel.renderLeft[1], channel.renderLeft[2]);
    }
}

// --- Loops and ends --------------------------------------------------------------------

// A stereo 16-bit 48000 Hz sound looping at 5.07189583 s resumes at byte
// 973800 (frame 243450) each time it reaches its end, in the very slot after
// its last frame.
TEST(Loop, SeamResumesAtTheLoopFrameInTheSameSlot) {
    const int frames = 250000;
    MediaPCM record;
    record.numChannels = 2;
    record.bitsPerSample = 16;
    record.sampleRate = 48000;
    record.loop = 5.07189583;
    record.length = frames * 4;
    record.data.reset(new uint8_t[record.length]);
    for (int k = 0; k < frames; ++k) {
        const std::vector<uint8_t> frame = pcm_test::Samples16({k & 0xFFFF, k >> 16});
        std::copy(frame.begin(), frame.end(), record.data.get() + 4 * k);
    }
    Player p(48000);
    const int16_t entry = p.Add(std::move(record));
    SoundChannel& channel = p.Play(entry);
    p.Render(channel, 1);
    channel.position = (frames - 10) * 4;  // ten frames before the end

    auto frameAt = [&](int s) {
        return (channel.renderLeft[s] & 0xFFFF) | (channel.renderRight[s] & 0xFFFF) << 16;
    };
    p.Render(channel, 1);
    EXPECT_EQ(frameAt(9), frames - 1);
    EXPECT_EQ(frameAt(10), 243450);
    EXPECT_EQ(channel.position, 973800 + 4 * 790);

    // Onward, frames follow one another, and the end always leads back to
    // frame 243450: 6550 frames per lap, so two more seams in 16 frames.
    int previous = frameAt(799);
    int seams = 0;
    for (int f = 0; f < 16; ++f) {
        p.Render(channel, 1);
        for (int s = 0; s < 800; ++s) {
            const int current = frameAt(s);
            if (previous == frames - 1) {
                ASSERT_EQ(current, 243450) << "frame " << f << " slot " << s;
                ++seams;
            } else {
                ASSERT_EQ(current, previous + 1) << "frame " << f << " slot " << s;
            }
            previous = current;
        }
    }
    EXPECT_EQ(seams, 2);
    EXPECT_GE(channel.mediaIndex, 0);
}

// An empty sound stops in slot 0 of its first frame, even when it loops: the
// loop position 0 is not inside the data.
TEST(Loop, EmptySoundStopsInSlotZero) {
    Player p(48000);
    MediaPCM record;
    record.sampleRate = 48000;
    record.loop = 0.0;
    const int16_t entry = p.Add(std::move(record));
    SoundChannel& channel = p.Play(entry);
    for (int32_t& slot : channel.renderLeft) slot = 0x1234;
    const std::vector<int> slots = p.Render(channel, 1);
    for (size_t s = 0; s < slots.size(); ++s) ASSERT_EQ(slots[s], 0) << "slot " << s;
    for (int s = 0; s < 800; ++s) ASSERT_EQ(p.driver.mix[0][s], 0);
    EXPECT_LT(channel.mediaIndex, 0);
    EXPECT_EQ(channel.position, -1);
}

struct LoopCase {
    const char* name;
    double loop;
    int resumeFrame;  // -1: the sound plays once
};

void PrintTo(const LoopCase& c, std::ostream* os) { *os << c.name; }

class LoopPoint : public ::testing::TestWithParam<LoopCase> {};

// A 100-frame 24000 Hz mono sound (4 ms). A loop point inside the data is
// resumed from, whole frames; anything else plays the sound once, whatever
// the number, without overflow.
TEST_P(LoopPoint, InsideTheDataLoopsOtherwiseTheSoundPlaysOnce) {
    const LoopCase& c = GetParam();
    Player p(48000);
    const int16_t entry = p.Add(CountingRecord(100, 1, 24000, c.loop));
    SoundChannel& channel = p.Play(entry);
    const std::vector<int> slots = p.Render(channel, 1);
    // Frame 99 is read in slot 199; slot 200 loops or stops.
    EXPECT_EQ(slots[199], 1000 + 99);
    if (c.resumeFrame < 0) {
        for (size_t s = 200; s < slots.size(); ++s) ASSERT_EQ(slots[s], 0) << "slot " << s;
        EXPECT_LT(channel.mediaIndex, 0);
    } else {
        // Slot 200 is a holding slot: it repeats frame 99; slot 201 reads the
        // loop frame.
        EXPECT_EQ(slots[200], 1000 + 99);
        EXPECT_EQ(slots[201], 1000 + c.resumeFrame);
        EXPECT_GE(channel.mediaIndex, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, LoopPoint,
    ::testing::Values(LoopCase{"start", 0.0, 0},
                      LoopCase{"negative_zero", -0.0, 0},
                      LoopCase{"mid_frame_lowered_to_a_whole_frame", 50.7 / 24000.0, 50},
                      LoopCase{"last_frame", 99.5 / 24000.0, 99},
                      LoopCase{"past_the_end", 100.5 / 24000.0, -1},
                      LoopCase{"one_second", 1.0, -1},
                      LoopCase{"huge", 1e300, -1},
                      LoopCase{"beyond_32_bits", 1e6, -1},
                      LoopCase{"infinite", std::numeric_limits<double>::infinity(), -1},
                      LoopCase{"not_a_number", std::numeric_limits<double>::quiet_NaN(), -1},
                      LoopCase{"negative", -1.0, -1},
                      LoopCase{"huge_negative", -1e300, -1},
                      LoopCase{"negative_infinite", -std::numeric_limits<double>::infinity(), -1}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// The end in the middle of a frame, through the whole driver: the channel is
// freed there, the rest of its slots are zero, and it is still mixed once.
TEST(End, ChannelIsFreedMidFrameAndTheRestIsSilent) {
    Player p(48000);
    const int16_t entry = p.Add(CountingRecord(100, 2, 48000, -1.0));
    SoundChannel& channel = p.Play(entry);
    for (int32_t& slot : channel.renderRight) slot = 0x7777;
    p.driver.Stream();
    for (int s = 0; s < 100; ++s) {
        ASSERT_EQ(Low16(channel.renderRight[s]), -(1000 + s));
        // The mixer with no gain, fade or pan: the sample, or one unit nearer zero.
        ASSERT_NEAR(p.driver.mix[1][s], -(1000 + s), 1);
    }
    for (int s = 100; s < 800; ++s) {
        ASSERT_EQ(channel.renderLeft[s], 0) << "slot " << s;
        ASSERT_EQ(channel.renderRight[s], 0) << "slot " << s;
        ASSERT_EQ(p.driver.mix[0][s], 0) << "slot " << s;
    }
    EXPECT_LT(channel.mediaIndex, 0);
    EXPECT_EQ(channel.age, 1);
}

}  // namespace
