// The demonstration files in demo/, played as the harness plays them (2
// channels, 256 entries, 48000 Hz, its bank table and its keys), the two
// extras loaded as the renderer loads them, and the composer that wrote
// them all.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "harness/key_map.h"
#include "test_support.h"
#include "tools/demo/compose.h"
#include "tools/demo/pieces.h"
#include "tools/media_info.h"

namespace {

using namespace harness;
using test_support::ReadFile;

const std::string kDemoDir = std::string(TESSARY_SOURCE_DIR) + "/demo";

// Every file must be clearly audible over its first seconds.
constexpr double kMinimumRmsDb = -30.0;
// And leave headroom when it plays alone: its peaks stay below -1 dBFS.
constexpr int kPeakLimit = 29204;

double ToDb(double value) { return 20.0 * std::log10(std::max(value, 1e-9) / 32768.0); }

// A VGM file's bytes, uncompressed.
std::vector<uint8_t> ReadVgm(const std::string& name) {
    const std::string path = kDemoDir + "/" + name;
    if (name.find(".VGZ") == std::string::npos) return ReadFile(path);
    std::vector<uint8_t> bytes;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t chunk[65536];
    int got;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    gzclose(file);
    return bytes;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// What a render gives: the frame's two sides one after the other, how many
// frames the watched channel played, and whether every render slot of
// every playing channel stayed inside 16 bits (a slot beyond them wraps
// in the mixer and is heard as a crack).
struct Take {
    std::vector<int16_t> left, right;
    int framesPlayed = 0;
    bool slotsInRange = true;

    double RmsDb() const {
        double sum = 0.0;
        for (size_t i = 0; i < left.size(); ++i) sum += double(left[i]) * left[i] + double(right[i]) * right[i];
        return ToDb(std::sqrt(sum / std::max<size_t>(1, 2 * left.size())));
    }
    int Peak() const {
        int peak = 0;
        for (size_t i = 0; i < left.size(); ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
        return peak;
    }
    double SecondsPlayed() const { return framesPlayed / 60.0; }
};

// Renders up to `seconds`; stops early once `channel` is free.
Take Render(SoundDriver& driver, int channel, double seconds) {
    Take take;
    const int n = driver.FrameSamples();
    for (int frame = 0; frame < static_cast<int>(seconds * 60); ++frame) {
        if (driver.channels[channel].mediaIndex < 0) break;
        driver.Stream();
        ++take.framesPlayed;
        for (int c = 0; c < driver.channelCount; ++c) {
            const SoundChannel& ch = driver.channels[c];
            if ((ch.mediaType & MEDIA_FAMILY_MASK) == MEDIA_FAMILY_PCM) continue;
            for (int s = 0; s < n; ++s) {
                if (ch.renderLeft[s] != static_cast<int16_t>(ch.renderLeft[s]) ||
                    ch.renderRight[s] != static_cast<int16_t>(ch.renderRight[s])) {
                    take.slotsInRange = false;
                }
            }
        }
        take.left.insert(take.left.end(), driver.mix[0], driver.mix[0] + n);
        take.right.insert(take.right.end(), driver.mix[1], driver.mix[1] + n);
    }
    return take;
}

// A driver built as the harness builds it, with the bank loaded from demo/.
class DemoBank : public ::testing::Test {
protected:
    SoundDriver driver{kChannels, kBankSize, kRate};
    HeldKeys held;
    char keys[KEY_CODE_COUNT] = {};

    void SetUp() override {
        // The harness reads the files from its working directory.
        char previous[4096];
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(kDemoDir.c_str()), 0);
        const std::array<int, kDemoFileCount> codes = LoadDemoBank(driver);
        ASSERT_EQ(chdir(previous), 0);
        for (int code : codes) ASSERT_EQ(code, 0) << "every demonstration file loads";
    }

    // Presses a key for one pass of the harness and releases it; returns the
    // channel of `entry` afterwards, or -1.
    int Press(int code, int entry) {
        keys[code] = 1;
        HandleKeys(keys, held, driver);
        keys[code] = 0;
        HandleKeys(keys, held, driver);
        return ChannelOf(entry);
    }
    int Play(int entry) {
        driver.StopSound(static_cast<int16_t>(entry));
        return driver.PlaySound(static_cast<int16_t>(entry), 0.0f, 0, 0, 0);
    }
    int ChannelOf(int entry) const {
        for (int c = 0; c < driver.channelCount; ++c) {
            const SoundChannel& ch = driver.channels[c];
            if (ch.mediaIndex >= 0 && ch.mediaIndex == driver.bank[entry].mediaIndex &&
                ch.mediaType == driver.bank[entry].mediaType) {
                return c;
            }
        }
        return -1;
    }
};

TEST_F(DemoBank, EveryFileLoads) {
    for (int e = 0; e < kDemoFileCount; ++e) {
        EXPECT_GE(driver.bank[e].mediaIndex, 0) << kDemoBank[e].fileName;
    }
}

TEST_F(DemoBank, EveryFileIsLoudButNotClipped) {
    const struct {
        int entry;
        double seconds;
    } cases[] = {{0, 2.0}, {1, 4.0}, {2, 4.0}, {3, 4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(kDemoBank[c.entry].fileName);
        const int channel = Play(c.entry);
        ASSERT_GE(channel, 0);
        const uint64_t wrappedBefore = driver.wrappedSamples;
        const Take take = Render(driver, channel, c.seconds);
        EXPECT_GT(take.RmsDb(), kMinimumRmsDb);
        EXPECT_LT(take.Peak(), kPeakLimit);
        EXPECT_TRUE(take.slotsInRange);
        EXPECT_EQ(driver.wrappedSamples, wrappedBefore);
        driver.StopSound(static_cast<int16_t>(c.entry));
    }
}

// The jingle plays once, in three to five seconds, also as key 1 plays it
// (a semitone lower, 6 % faster).
TEST_F(DemoBank, VavEndsWithinThreeToFiveSeconds) {
    const int plain = Play(0);
    ASSERT_GE(plain, 0);
    const Take original = Render(driver, plain, 10.0);
    EXPECT_EQ(driver.channels[plain].mediaIndex, -1) << "still playing after 10 s";
    EXPECT_GE(original.SecondsPlayed(), 3.0);
    EXPECT_LE(original.SecondsPlayed(), 5.0);

    const int keyed = Press(KEY_CODE_1, 0);
    ASSERT_GE(keyed, 0);
    EXPECT_FLOAT_EQ(driver.channels[keyed].pitch, 0.943875f);
    const Take transposed = Render(driver, keyed, 10.0);
    EXPECT_EQ(driver.channels[keyed].mediaIndex, -1);
    EXPECT_GE(transposed.SecondsPlayed(), 3.0);
    EXPECT_LE(transposed.SecondsPlayed(), 5.0);
    EXPECT_LT(transposed.SecondsPlayed(), original.SecondsPlayed());
    EXPECT_GT(transposed.RmsDb(), kMinimumRmsDb);
}

// Each F-key restarts the phrase with its F-number offset; the phrase's
// pitch moves up by that many equal-tempered semitones (F1 none, F12
// eleven), and it still plays to its end.
TEST_F(DemoBank, FunctionKeysTransposeKrelmontBySemitones) {
    // The increment of FM channel 1's operator 1 (no detune) after the first
    // frame: proportional to the pitch of the phrase's first note.
    auto firstNoteIncrement = [&](int channel) {
        driver.Stream();
        return static_cast<double>(driver.channels[channel].fmState.Channels[0].Slots[0].Phase_Inc);
    };
    double reference = 0.0;
    for (int k = 0; k < 12; ++k) {
        SCOPED_TRACE("F" + std::to_string(k + 1));
        const int channel = Press(KEY_CODE_F1 + k, 2);
        ASSERT_GE(channel, 0);
        const double increment = firstNoteIncrement(channel);
        if (k == 0) reference = increment;
        const double cents = 1200.0 * std::log2(increment / reference);
        EXPECT_NEAR(cents, 100.0 * k, 6.0);

        // The offset changes no timing: the lowest and the highest key stand
        // for all in playing the phrase to its end.
        if (k != 0 && k != 11) continue;
        const Take take = Render(driver, channel, 12.0);
        EXPECT_EQ(driver.channels[channel].mediaIndex, -1) << "still playing after 12 s";
        EXPECT_GT(take.SecondsPlayed(), 5.0);
        EXPECT_TRUE(take.slotsInRange);
    }
}

// Key 2 plays the loop 26 % faster; it goes on past the end of the log, and
// its loop point lies after the intro.
TEST_F(DemoBank, QtxLoopsFromAPointAfterItsStart) {
    const MediaVGM& record = driver.vgmList[driver.bank[1].mediaIndex];
    EXPECT_GT(record.loop, 0.0) << "the loop point is not at the start";
    EXPECT_LT(record.loop, record.length);

    const std::vector<uint8_t> header = ReadVgm("QTX.VGZ");
    ASSERT_GE(header.size(), 64u);
    const int channel = Press(KEY_CODE_1 + 1, 1);
    ASSERT_GE(channel, 0);
    // The log's length at 1.26 times the speed, and 3 s beyond.
    const double seconds = Le32(header, 0x18) / 44100.0 / 1.259921 + 3.0;
    const Take take = Render(driver, channel, seconds);
    EXPECT_EQ(take.framesPlayed, static_cast<int>(seconds * 60));
    EXPECT_GE(driver.channels[channel].mediaIndex, 0) << "the loop ended";
    Take lastSeconds;
    const size_t from = take.left.size() - 3 * 48000;
    lastSeconds.left.assign(take.left.begin() + from, take.left.end());
    lastSeconds.right.assign(take.right.begin() + from, take.right.end());
    EXPECT_GT(lastSeconds.RmsDb(), kMinimumRmsDb) << "silent after the loop jump";
}

// The sampled loop: the player jumps from the last frame back to frame
// 243450 (5.07189583 s, rounded down to a frame). The step between the two
// samples that meet there is no larger than the music's own largest step,
// nor than the largest within 10 ms around the seam.
TEST_F(DemoBank, OggLoopSeamIsContinuous) {
    const MediaPCM& record = driver.pcmList[driver.bank[3].mediaIndex];
    ASSERT_EQ(record.numChannels, 2);
    ASSERT_EQ(record.sampleRate, 48000);
    ASSERT_EQ(record.bitsPerSample, 16);
    const int frames = record.length / 4;
    ASSERT_GE(frames, 8 * 48000) << "at least 8 s";
    constexpr int kLoopFrame = 243450;
    const int16_t* data = reinterpret_cast<const int16_t*>(record.data.get());

    const int channel = Play(3);
    ASSERT_GE(channel, 0);
    const Take take = Render(driver, channel, (frames + 48000.0) / 48000.0);
    ASSERT_GT(take.left.size(), static_cast<size_t>(frames + 4800));
    // Output sample i is stored frame i until the end; the next one is the
    // loop frame. (The mixer's decibel law at 0 dB may take one off.)
    EXPECT_NEAR(take.left[frames - 1], data[2 * (frames - 1)], 1);
    EXPECT_NEAR(take.left[frames], data[2 * kLoopFrame], 1);
    EXPECT_NEAR(take.right[frames], data[2 * kLoopFrame + 1], 1);
    EXPECT_NEAR(take.left[frames + 1], data[2 * kLoopFrame + 2], 1);

    const std::vector<int16_t>* sides[2] = {&take.left, &take.right};
    int seamStep = 0, largestElsewhere = 0, largestNearby = 0;
    for (const std::vector<int16_t>* side : sides) {
        for (size_t i = 1; i < side->size(); ++i) {
            const int step = std::abs((*side)[i] - (*side)[i - 1]);
            if (i == static_cast<size_t>(frames)) {
                seamStep = std::max(seamStep, step);
                continue;
            }
            largestElsewhere = std::max(largestElsewhere, step);
            if (std::abs(static_cast<long>(i) - frames) <= 480) largestNearby = std::max(largestNearby, step);
        }
    }
    EXPECT_LE(seamStep, largestElsewhere);
    EXPECT_LE(seamStep, largestNearby);
}

// The Ogg Vorbis file decodes to the audio the composer made, lined up to
// the frame: no encoder delay at the start and no padding at the end, so
// frame 243450 of the file is frame 243450 of the music.
TEST_F(DemoBank, OggDecodesToTheComposedAudioFrameForFrame) {
    const MediaPCM& record = driver.pcmList[driver.bank[3].mediaIndex];
    const demo::StereoAudio source = demo::ComposeQtxEdit();
    ASSERT_EQ(static_cast<size_t>(record.length / 4), source.Frames());
    const int16_t* decoded = reinterpret_cast<const int16_t*>(record.data.get());
    // Signal-to-error ratio of the decoded left side against the source
    // shifted by `lag` frames.
    auto snrDb = [&](int lag) {
        double signal = 0.0, error = 0.0;
        for (size_t i = 1000; i + 1000 < source.Frames(); ++i) {
            const double s = source.samples[2 * (i + lag)];
            const double e = decoded[2 * i] - s;
            signal += s * s;
            error += e * e;
        }
        return 10.0 * std::log10(signal / error);
    };
    const double aligned = snrDb(0);
    EXPECT_GT(aligned, 12.0);
    EXPECT_GT(aligned, snrDb(-1) + 3.0);
    EXPECT_GT(aligned, snrDb(1) + 3.0);
}

// The extras are not in the harness's bank; the renderer loads them through
// LoaderFor as it loads any file.
TEST(DemoExtras, LoadAndPlayThroughTheRenderersPath) {
    const struct {
        const char* name;
        MediaType type;
    } cases[] = {{"extras/SAMPLE.GYM", MEDIA_GYM}, {"extras/SAMPLE.WAV", MEDIA_WAV}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = kDemoDir + "/" + c.name;
        SoundDriver driver(1, 1, 48000);
        SoundFile& entry = driver.bank[0];
        entry.SetFile(path.c_str(), c.type, 0, -1.0);
        ASSERT_EQ((driver.*LoaderFor(c.type))(path.c_str(), &entry), 0);
        const int channel = driver.PlaySound(0, 0.0f, 0, 0, 0);
        ASSERT_GE(channel, 0);
        const Take take = Render(driver, channel, 10.0);
        EXPECT_EQ(driver.channels[channel].mediaIndex, -1) << "plays once and ends";
        EXPECT_GT(take.SecondsPlayed(), 1.0);
        EXPECT_GT(take.RmsDb(), kMinimumRmsDb);
        EXPECT_LT(take.Peak(), kPeakLimit);
        EXPECT_TRUE(take.slotsInRange);
    }
}

// ---------------------------------------------------------------------------
// The logs themselves.
// ---------------------------------------------------------------------------

// What a walk through a log's commands finds.
struct LogSummary {
    uint32_t samples = 0;            // the sum of its waits
    int64_t loopSamples = -1;        // samples from the loop point to the end
    int dataBlocks = 0, dacBytes = 0, seeks = 0;
    bool lfoOn = false, dacOn = false, vibrato = false, tremolo = false, psg = false;
    bool highBeforeLow = true;       // every F-number low byte right after its high byte
    bool ended = false;
};

LogSummary Walk(const std::vector<uint8_t>& b) {
    LogSummary s;
    const size_t start = 0x34 + Le32(b, 0x34);
    const size_t loop = Le32(b, 0x1C) ? 0x1C + Le32(b, 0x1C) : 0;
    int lastFm[2] = {-1, -1};  // the register of each port's previous write
    uint32_t atLoop = 0;
    for (size_t p = start; p < b.size();) {
        if (p == loop) atLoop = s.samples;
        const uint8_t c = b[p];
        if (c == 0x66) {
            s.ended = true;
            break;
        } else if (c == 0x67) {
            ++s.dataBlocks;
            p += 7 + Le32(b, p + 3);
        } else if (c == 0x50) {
            s.psg = true;
            p += 2;
        } else if (c == 0x52 || c == 0x53) {
            const int port = c - 0x52;
            const uint8_t reg = b[p + 1], value = b[p + 2];
            if (reg >= 0xA0 && reg <= 0xA2 && lastFm[port] != reg + 4) s.highBeforeLow = false;
            if (port == 0 && reg == 0x22 && (value & 0x08)) s.lfoOn = true;
            if (port == 0 && reg == 0x2B && (value & 0x80)) s.dacOn = true;
            if (reg >= 0xB4 && reg <= 0xB6 && (value & 0x07)) s.vibrato = true;
            if (reg >= 0xB4 && reg <= 0xB6 && (value & 0x30)) s.tremolo = true;
            lastFm[port] = reg;
            p += 3;
        } else if (c == 0x61) {
            s.samples += b[p + 1] | b[p + 2] << 8;
            p += 3;
        } else if (c == 0x62 || c == 0x63) {
            s.samples += c == 0x62 ? 735 : 882;
            p += 1;
        } else if (c >= 0x70 && c <= 0x8F) {
            s.samples += c < 0x80 ? (c & 15) + 1 : c & 15;
            if (c >= 0x80) ++s.dacBytes;
            p += 1;
        } else if (c == 0xE0) {
            ++s.seeks;
            p += 5;
        } else {
            ADD_FAILURE() << "unexpected command " << int(c) << " at " << p;
            break;
        }
    }
    if (loop) s.loopSamples = s.samples - atLoop;
    return s;
}

// The header totals are the logs' lengths; the GD3 tag names each piece.
TEST(DemoLogs, HeadersAndTagsDescribeThePieces) {
    for (const char* name : {"VAV.VGM", "QTX.VGZ", "KRELMONT.VGM"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = ReadVgm(name);
        ASSERT_GE(bytes.size(), 64u);
        EXPECT_EQ(Le32(bytes, 0x08), 0x150u);
        const LogSummary log = Walk(bytes);
        EXPECT_TRUE(log.ended);
        EXPECT_TRUE(log.highBeforeLow);
        EXPECT_EQ(Le32(bytes, 0x18), log.samples);
        EXPECT_EQ(static_cast<int64_t>(Le32(bytes, 0x20)), std::max<int64_t>(0, log.loopSamples));

        const std::string path = kDemoDir + "/" + name;
        const tools::MediaInfo info = tools::InspectFile(path, tools::GuessMediaType(path));
        auto field = [&](const std::string& label) {
            for (const auto& f : info.fields) {
                if (f.first == label) return f.second;
            }
            return std::string();
        };
        EXPECT_FALSE(field("title").empty());
        EXPECT_EQ(field("game"), "Tessary demo");
        EXPECT_EQ(field("author"), "Tessary");
    }
}

TEST(DemoLogs, QtxPlaysDacDrumsWithTheLfoAndLoopsAfterItsIntro) {
    const LogSummary log = Walk(ReadVgm("QTX.VGZ"));
    EXPECT_EQ(log.dataBlocks, 1);
    EXPECT_GT(log.dacBytes, 1000);
    EXPECT_GT(log.seeks, 100);
    EXPECT_TRUE(log.dacOn);
    EXPECT_TRUE(log.lfoOn);
    EXPECT_TRUE(log.vibrato);
    EXPECT_TRUE(log.tremolo);
    EXPECT_TRUE(log.psg);
    // 20 to 40 seconds, the loop shorter than the whole.
    EXPECT_GE(log.samples, 20u * 44100);
    EXPECT_LE(log.samples, 40u * 44100);
    EXPECT_GT(log.loopSamples, 0);
    EXPECT_LT(log.loopSamples, static_cast<int64_t>(log.samples));
}

// The music of the sampled loop as written, against the same music played
// out without a loop (the intro, then the loop's bars twice over): the
// file's intro is the music's intro, and its loop region is both what
// follows the intro and what follows the loop's own end, tails included.
TEST(DemoComposer, QtxEditLoopRegionIsTheMusicThatFollowsItself) {
    const demo::StereoAudio file = demo::ComposeQtxEdit();
    const demo::StereoAudio unrolled = demo::ComposeQtxEdit(2);
    const size_t loopFrame = demo::kQtxEditLoopFrame;
    ASSERT_GT(file.Frames(), loopFrame);
    const size_t loopFrames = file.Frames() - loopFrame;
    ASSERT_EQ(unrolled.Frames(), loopFrame + 2 * loopFrames);
    // Sums taken in another order may round one step apart.
    auto largestDifference = [&](size_t fileFrame, size_t unrolledFrame, size_t count) {
        int largest = 0;
        for (size_t i = 0; i < 2 * count; ++i) {
            largest = std::max(largest, std::abs(file.samples[2 * fileFrame + i] - unrolled.samples[2 * unrolledFrame + i]));
        }
        return largest;
    };
    EXPECT_LE(largestDifference(0, 0, loopFrame), 1) << "the intro";
    EXPECT_LE(largestDifference(loopFrame, loopFrame, loopFrames), 1) << "after the intro";
    EXPECT_LE(largestDifference(loopFrame, loopFrame + loopFrames, loopFrames), 1) << "after the loop";
}

// The composer writes the chip logs and the WAV example again, byte for
// byte. (The Ogg Vorbis file depends on the encoder's version; the tests
// above check it by its properties.)
TEST(DemoComposer, RegeneratesTheCommittedFilesByteForByte) {
    char folder[] = "/tmp/tessary-demo-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(demo::WriteFixedFiles(folder), "");
    for (const char* name : {"VAV.VGM", "QTX.VGZ", "KRELMONT.VGM", "extras/SAMPLE.GYM", "extras/SAMPLE.WAV"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> fresh = ReadFile(std::string(folder) + "/" + name);
        const std::vector<uint8_t> committed = ReadFile(kDemoDir + "/" + name);
        ASSERT_FALSE(fresh.empty());
        EXPECT_EQ(fresh.size(), committed.size());
        const auto difference = std::mismatch(fresh.begin(), fresh.end(), committed.begin(), committed.end());
        EXPECT_TRUE(difference.first == fresh.end() && difference.second == committed.end())
            << "first difference at byte " << (difference.first - fresh.begin());
        std::remove((std::string(folder) + "/" + name).c_str());
    }
    rmdir((std::string(folder) + "/extras").c_str());
    rmdir(folder);
}

}  // namespace
