// The harness without a window: the key map driven through a key array as
// Allegro keeps it (one pass of HandleKeys per frame), the status text, the
// report of files that did not load, and how frames fill the stream's
// buffers.
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "harness/frame_feeder.h"
#include "harness/key_map.h"
#include "harness/load_report.h"
#include "harness/status_text.h"
#include "test_support.h"

namespace {

using namespace harness;

// A driver set up as the harness sets it up, with the demonstration entries
// standing in for the files: chip logs that wait ten frames then end, and a
// silent one-second sampled sound.
class HarnessKeys : public ::testing::Test {
protected:
    SoundDriver driver{kChannels, kBankSize, kRate};
    // What the last pass saw has to outlive the call, since HandleKeys tells a new press from a
    // held key by comparing the two.
    HeldKeys held;
    char keys[KEY_CODE_COUNT] = {};

    void SetUp() override {
        for (int e = 0; e < kDemoFileCount; ++e) {
            const DemoFile& file = kDemoBank[e];
            SoundFile& entry = driver.bank[e];
            entry.SetFile(file.fileName, file.type, file.priority, file.loop);
            // The mask takes VGM and VGZ entries alike, so entries 0 to 2 get slots 0 to 2 of
            // vgmList, while the OGG entry gets slot 0 of pcmList.
            if ((file.type & MEDIA_FAMILY_MASK) == MEDIA_FAMILY_VGM) {
                MediaVGM record;
                record.priority = file.priority;
                record.length = 11;
                record.data.reset(new uint8_t[11]{0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x66});
                driver.vgmList.push_back(std::move(record));
                // The index is the count before it grows, which is the slot just pushed; push and
                // count have to stay in step.
                entry.mediaIndex = driver.vgmCount++;
            } else {
                MediaPCM record;
                record.priority = file.priority;
                record.sampleRate = 48000;
                record.length = 96000;
                // The empty parentheses zero the array, which makes the sound silent; 96000 bytes
                // last one second at 48000 Hz with two bytes a sample.
                record.data.reset(new uint8_t[96000]());
                driver.pcmList.push_back(std::move(record));
                entry.mediaIndex = driver.pcmCount++;
            }
        }
    }

    void Pass() { HandleKeys(keys, held, driver); }
    // The channel that plays bank entry e, or -1.
    int ChannelOf(int e) const {
        for (int c = 0; c < driver.channelCount; ++c) {
            // An entry that is not loaded and a free channel both hold -1, so without the first
            // test they would match. The type has to match too, because entries 0 and 3 both have
            // media index 0, each in its own list.
            if (driver.channels[c].mediaIndex >= 0 &&
                driver.channels[c].mediaIndex == driver.bank[e].mediaIndex &&
                driver.channels[c].mediaType == driver.bank[e].mediaType)
                return c;
        }
        return -1;
    }
};

TEST_F(HarnessKeys, NumberKeysAreEdgeTriggered) {
    keys[KEY_CODE_1 + 2] = 1;  // key 3: entry 2
    Pass();
    const int c = ChannelOf(2);
    ASSERT_GE(c, 0);
    // No frame is rendered in this test, so the age stays at this mark unless a restart sets it
    // back to 0.
    driver.channels[c].age = 5;
    Pass();
    Pass();
    EXPECT_EQ(driver.channels[c].age, 5) << "held: no restart";
    keys[KEY_CODE_1 + 2] = 0;
    // This pass with the key up is what lets the next press count as new.
    Pass();
    keys[KEY_CODE_1 + 2] = 1;
    Pass();
    EXPECT_EQ(driver.channels[ChannelOf(2)].age, 0) << "pressed again: restarted";
}

TEST_F(HarnessKeys, NumberKeysSetPitchAndTempo) {
    // The factors are powers of the twelfth root of two: 0.943875 is one semitone down, 1.059463
    // one up and 1.259921 four up.
    const struct { int code, entry; float pitch, tempo; } cases[] = {
        {KEY_CODE_1, 0, 0.943875f, 1.059463f},
        {KEY_CODE_1 + 1, 1, 1.0f, 1.259921f},
        {KEY_CODE_1 + 2, 2, 1.0f, 1.0f},
    };
    for (const auto& k : cases) {
        keys[k.code] = 1;
        Pass();
        keys[k.code] = 0;
        Pass();
        // Each entry is checked right after its own key, since with two channels the third start
        // has to take the place of an earlier one.
        const int c = ChannelOf(k.entry);
        ASSERT_GE(c, 0) << k.entry;
        EXPECT_EQ(driver.channels[c].pitch, k.pitch) << k.entry;
        EXPECT_EQ(driver.channels[c].tempo, k.tempo) << k.entry;
        EXPECT_EQ(driver.channels[c].pitchOffset, 0) << k.entry;
    }
}

// Holds only if a pass handles the stop after the start; the other way round, entry 0 would still
// be playing at the end.
TEST_F(HarnessKeys, NumberAndLetterInOnePassStartAndStop) {
    keys[KEY_CODE_1] = 1;
    keys[KEY_CODE_Q] = 1;
    Pass();
    EXPECT_EQ(ChannelOf(0), -1);
    for (int c = 0; c < driver.channelCount; ++c) EXPECT_LT(driver.channels[c].mediaIndex, 0);
}

TEST_F(HarnessKeys, LetterKeysStopTheirEntries) {
    const int letters[] = {KEY_CODE_Q, KEY_CODE_W, KEY_CODE_E, KEY_CODE_R};
    for (int e = 0; e < 4; ++e) {
        // Started directly rather than by number key, so that only the letter keys are under test.
        // Each letter is pressed once, so no pass with the key up is needed.
        ASSERT_GE(driver.PlaySound(static_cast<int16_t>(e), 0, 0, 0, 0), 0);
        ASSERT_GE(ChannelOf(e), 0);
        keys[letters[e]] = 1;
        Pass();
        keys[letters[e]] = 0;
        EXPECT_EQ(ChannelOf(e), -1) << e;
    }
}

TEST_F(HarnessKeys, FunctionKeysRestartEntryTwoTransposed) {
    const int16_t offsets[12] = {0, 51, 105, 163, 224, 288, 1794, 1832, 1871, 1911, 1954, 2001};
    for (int k = 0; k < 12; ++k) {
        const int before = ChannelOf(2);
        // In the first round nothing plays and ChannelOf gives -1, which must not be used as an
        // index. Later the 9 tells a restart from a note that simply goes on.
        if (before >= 0) driver.channels[before].age = 9;
        keys[KEY_CODE_F1 + k] = 1;
        Pass();
        keys[KEY_CODE_F1 + k] = 0;
        Pass();
        const int c = ChannelOf(2);
        ASSERT_GE(c, 0) << "F" << k + 1;
        EXPECT_EQ(driver.channels[c].pitchOffset, offsets[k]) << "F" << k + 1;
        EXPECT_EQ(driver.channels[c].age, 0) << "F" << k + 1 << " restarts from the beginning";
        // The transposition goes into pitchOffset alone; the pitch factor stays at 1.
        EXPECT_EQ(driver.channels[c].pitch, 1.0f);
    }
}

TEST_F(HarnessKeys, KeysOfUnsetEntriesPlayNothing) {
    // These are the start and stop keys of entries 4 to 9, which SetUp leaves without a file.
    const int codes[] = {KEY_CODE_1 + 4, KEY_CODE_1 + 5, KEY_CODE_1 + 6, KEY_CODE_1 + 7, KEY_CODE_9, KEY_CODE_0,
                         KEY_CODE_T, KEY_CODE_Y, KEY_CODE_U, KEY_CODE_I, KEY_CODE_O, KEY_CODE_P};
    for (int code : codes) keys[code] = 1;
    Pass();
    for (int c = 0; c < driver.channelCount; ++c) EXPECT_LT(driver.channels[c].mediaIndex, 0);
}

TEST_F(HarnessKeys, TimingTestLeavesEntryZeroAndThreePlaying) {
    const double seconds = RunTimingTest(driver);
    // The time depends on the machine, so only its sign can be checked.
    EXPECT_GE(seconds, 0.0);
    EXPECT_EQ(ChannelOf(0), 0);
    EXPECT_EQ(ChannelOf(3), 1);
}

TEST_F(HarnessKeys, StatusLinesShowFilesAndChannels) {
    driver.bank[3].mediaIndex = -1;  // as if QTXEDIT.OGG had not loaded
    ASSERT_EQ(driver.PlaySound(1, -6.0f, 0, 0, 0), 0);
    driver.channels[0].tempo = 1.259921f;
    driver.channels[0].pitchOffset = 224;
    driver.channels[0].age = 42;

    const std::vector<std::string> lines = StatusLines(driver);

    // Four file lines, one line between the two tables, then one line for each of the two
    // channels.
    ASSERT_EQ(lines.size(), 4u + 1u + 2u);
    EXPECT_EQ(lines[0], "0 VAV.VGM       loaded     key 1");
    EXPECT_EQ(lines[3], "3 QTXEDIT.OGG   NOT LOADED key 4");
    // From the left: channel 0, bank entry 1, type, age 42, volume -6.0, pitch 1.00, tempo
    // 1.259921 rounded to 1.26, and pitch offset 224.
    EXPECT_EQ(lines[5], " 0   1 VGZ    42  -6.0 1.00 1.26  224");
    EXPECT_EQ(lines[6], " 1   -  free");
    for (const std::string& line : lines) EXPECT_LE(line.size(), 39u) << "fits the 320-pixel window: " << line;
}

TEST_F(HarnessKeys, MetersFollowTheFramePeak) {
    // The fractions fit a 60 dB scale: 3277 is a tenth of full scale, or -20 dB, which gives 1 -
    // 20/60 = 2/3, and 32 lies just below -60 dB and gives 0. -32768 has no positive counterpart
    // in 16 bits and must still read as full.
    const struct { int16_t peak; double fraction; } cases[] = {
        {0, 0.0}, {32767, 1.0}, {-32768, 1.0}, {3277, 2.0 / 3.0}, {32, 0.0}};
    for (const auto& c : cases) {
        // With all else silent, one sample sets the level, which shows that the meter takes the
        // peak and not an average.
        for (auto& side : driver.mix)
            for (int16_t& s : side) s = 0;
        driver.mix[0][100] = c.peak;
        const FrameLevels levels = MeasureLevels(driver);
        EXPECT_NEAR(levels.left, c.fraction, 0.01) << c.peak;
        EXPECT_EQ(levels.right, 0.0);
    }
}

TEST(HarnessBank, RegistersTheFourDemonstrationFiles) {
    SoundDriver driver(kChannels, kBankSize, kRate);
    const std::array<int, kDemoFileCount> codes = LoadDemoBank(driver);  // from the test's working folder, where they are not
    // The loads fail, yet the entries must still carry their names and settings, as checked below.
    for (int code : codes) EXPECT_EQ(code, 1) << "cannot open";
    const struct { const char* name; MediaType type; double loop; } expected[] = {
        {"VAV.VGM", MEDIA_VGM, -1.0}, {"QTX.VGZ", MEDIA_VGZ, 0.0},
        {"KRELMONT.VGM", MEDIA_VGM, -1.0}, {"QTXEDIT.OGG", MEDIA_OGG, 5.07189583}};
    for (int e = 0; e < 4; ++e) {
        EXPECT_STREQ(driver.bank[e].fileName.get(), expected[e].name);
        EXPECT_EQ(driver.bank[e].mediaType, expected[e].type);
        EXPECT_EQ(driver.bank[e].priority, 64);
        EXPECT_EQ(driver.bank[e].loop, expected[e].loop);
    }
    EXPECT_EQ(driver.bank[4].fileName, nullptr);
    EXPECT_EQ(driver.bankSize, 256);
    EXPECT_EQ(driver.channelCount, 2);
}

// A folder of its own as the working folder, for loading the bank from it;
// the previous working folder comes back with the object's end.
class WorkingFolder {
public:
    WorkingFolder() {
        // A writable array, because mkdtemp puts the real name in place of the X's.
        char pattern[] = "/tmp/tessary-harness-XXXXXX";
        if (mkdtemp(pattern)) path_ = pattern;
        // The old folder is read before the change. If a step fails, path_ ends up empty, which
        // makes ok() false and the destructor do nothing.
        if (!getcwd(previous_, sizeof previous_) || path_.empty() || chdir(path_.c_str()) != 0) path_.clear();
    }
    ~WorkingFolder() {
        if (path_.empty()) return;
        // The names are relative, so the files have to go while this is still the working folder;
        // rmdir then needs it empty. Removing a file that was never made just fails, without harm.
        for (const DemoFile& file : kDemoBank) std::remove(file.fileName);
        if (chdir(previous_) == 0) rmdir(path_.c_str());
    }
    // A copy would remove the folder and change back a second time.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;
    bool ok() const { return !path_.empty(); }

private:
    std::string path_;
    char previous_[4096] = {};
};

TEST(HarnessLoadReport, GivesEachFailedFileTheLoadersReason) {
    WorkingFolder folder;
    ASSERT_TRUE(folder.ok());
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the bank loads.
    std::ofstream("VAV.VGM", std::ios::binary) << "Vgm too short";  // 13 bytes: no 64-byte header
    SoundDriver driver(kChannels, kBankSize, kRate);

    const DemoLoadReport report = ReportDemoLoad(LoadDemoBank(driver));

    ASSERT_EQ(report.failures.size(), 4u);
    EXPECT_FALSE(report.noneHere) << "VAV.VGM is here";
    const struct { int entry; int code; } expected[] = {{0, 2}, {1, 1}, {2, 1}, {3, 1}};
    for (size_t i = 0; i < 4; ++i) {
        const DemoFile& file = kDemoBank[expected[i].entry];
        EXPECT_EQ(report.failures[i].entry, expected[i].entry);
        EXPECT_EQ(report.failures[i].reason, LoadFailureText(file.fileName, file.type, expected[i].code));
    }
    // The loop above compares against the harness's own wording; this pins one sentence literally.
    EXPECT_EQ(report.failures[0].reason, "the file is shorter than a 64-byte VGM header");

    const std::vector<std::string> lines = LoadNoteLines(report);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "VAV.VGM: the file is shorter than a");
    EXPECT_EQ(lines[1], "  64-byte VGM header");
    // The last line is a failure and not the folder hint, because one file was found.
    EXPECT_EQ(lines.back(), "QTXEDIT.OGG: cannot open the file");
    for (const std::string& line : lines) EXPECT_LE(line.size(), kTextColumns) << line;
}

TEST(HarnessLoadReport, HintsAtTheFolderWhenNoFileIsThere) {
    WorkingFolder folder;
    ASSERT_TRUE(folder.ok());
    SoundDriver driver(kChannels, kBankSize, kRate);

    const DemoLoadReport report = ReportDemoLoad(LoadDemoBank(driver));

    EXPECT_EQ(report.failures.size(), 4u);
    EXPECT_TRUE(report.noneHere);
    const std::vector<std::string> lines = LoadNoteLines(report);
    ASSERT_EQ(lines.size(), 5u + 2u) << "four reasons (the VGZ one on two lines), then the hint";
    EXPECT_EQ(lines[1], "QTX.VGZ: cannot open the file, or it is");
    EXPECT_EQ(lines[5], "None of the files is here: run from the");
    EXPECT_EQ(lines[6], "  folder that holds them, e.g. demo/");
}

TEST(HarnessLoadReport, NothingToSayWhenEverythingLoaded) {
    WorkingFolder folder;
    ASSERT_TRUE(folder.ok());
    for (const DemoFile& file : kDemoBank) std::ofstream(file.fileName) << "";

    // The codes are handed in directly, since empty files like these would not load.
    const DemoLoadReport report = ReportDemoLoad({0, 0, 0, 0});

    EXPECT_TRUE(report.failures.empty());
    EXPECT_FALSE(report.noneHere);
    EXPECT_TRUE(LoadNoteLines(report).empty());
}

// Frames through stream buffers of several lengths: the buffers together
// hold every frame once, in order, in Allegro's format, and a frame is
// rendered only when a buffer needs samples no earlier frame holds.
TEST(HarnessFrameFeeder, BuffersOfAnyLengthTakeEveryFrameOnce) {
    for (const int length : {600, 800, 1000, 333, 1}) {
        SCOPED_TRACE(length);
        SoundDriver driver(kChannels, kBankSize, kRate);
        const int frame = driver.FrameSamples();
        FrameFeeder feeder(driver);
        int rendered = 0;
        auto render = [&] {  // frame n holds n * 1000 + i on the left, its negative on the right
            for (int i = 0; i < frame; ++i) {
                // Twelve or so frames keep n * 1000 + i well inside 16 bits, so each value names
                // its frame and position.
                driver.mix[0][i] = static_cast<int16_t>(rendered * 1000 + i);
                driver.mix[1][i] = static_cast<int16_t>(-(rendered * 1000 + i));
            }
            ++rendered;
        };
        std::vector<uint16_t> buffer(2 * static_cast<size_t>(length));
        long total = 0;
        for (int b = 0; total < 12 * frame; ++b) {
            feeder.Fill(buffer.data(), length, render);
            for (int i = 0; i < length; ++i, ++total) {
                // With frames of 800 samples, for example, sample 1700 is number 100 of frame 2,
                // so 2100 is expected.
                const int16_t expected = static_cast<int16_t>(total / frame * 1000 + total % frame);
                // Flipping the top bit turns signed samples into unsigned ones: 0 becomes 0x8000
                // and -32768 becomes 0.
                ASSERT_EQ(buffer[2 * i], static_cast<uint16_t>(expected) ^ 0x8000) << "sample " << total;
                ASSERT_EQ(buffer[2 * i + 1], static_cast<uint16_t>(-expected) ^ 0x8000) << "sample " << total;
            }
            // The division rounds up: at 800 samples a frame, a first buffer of 1000 needs 2
            // frames and leaves 600 samples for the next.
            EXPECT_EQ(rendered, (total + frame - 1) / frame) << "rendered only as needed";
            EXPECT_EQ(feeder.Left(), rendered * frame - total);
        }
    }
}

}  // namespace
