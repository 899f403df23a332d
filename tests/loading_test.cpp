// The two ways into the loaders. From a buffer the host owns: every file of
// the test data and the demonstration gives the same code and the same
// record from memory as from its file, and so do damaged copies of them.
// From a path: anything but a regular file is refused at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

struct DataFile {
    const char* path;
    MediaType type;
};

const DataFile kFiles[] = {
    {"tests/data/third-party/zoleco_pickupCoin0.vgm", MEDIA_VGM},
    {"tests/data/third-party/mml2vgm_testFMSecondary.vgm", MEDIA_VGM},  // refused: version 1.71
    {"tests/data/third-party/mml2vgm_T0100_YM2612_Ch.vgm", MEDIA_VGM},
    {"tests/data/third-party/mml2vgm_T0101_YM2612_PCMCh.vgm", MEDIA_VGM},
    {"tests/data/third-party/mml2vgm_test_PSG.vgm", MEDIA_VGM},
    {"tests/data/third-party/oggvorbis_test.ogg", MEDIA_OGG},
    {"tests/data/third-party/miniaudio_48000-stereo.ogg", MEDIA_OGG},
    {"tests/data/third-party/oggvorbis_eof_issue.ogg", MEDIA_OGG},
    {"tests/data/third-party/audiofile_wav_stereo_8bit_44100.wav", MEDIA_WAV},
    {"tests/data/third-party/audiofile_wav_mono_16bit_48000.wav", MEDIA_WAV},
    {"demo/VAV.VGM", MEDIA_VGM},
    {"demo/QTX.VGZ", MEDIA_VGZ},
    {"demo/KRELMONT.VGM", MEDIA_VGM},
    {"demo/QTXEDIT.OGG", MEDIA_OGG},
    {"demo/extras/SAMPLE.GYM", MEDIA_GYM},
    {"demo/extras/SAMPLE.WAV", MEDIA_WAV},
};

template <class Record>
void ExpectSameCommonFields(const Record& fromFile, const Record& fromMemory) {
    EXPECT_EQ(fromFile.priority, fromMemory.priority);
    EXPECT_EQ(fromFile.length, fromMemory.length);
    EXPECT_EQ(fromFile.loop, fromMemory.loop);
    ASSERT_EQ(fromFile.data == nullptr, fromMemory.data == nullptr);
    if (fromFile.data && fromFile.length > 0) {
        EXPECT_EQ(std::memcmp(fromFile.data.get(), fromMemory.data.get(), fromFile.length), 0);
    }
}

void ExpectSameRecord(const SoundDriver& file, const SoundDriver& memory) {
    ASSERT_EQ(file.vgmList.size(), memory.vgmList.size());
    ASSERT_EQ(file.gymList.size(), memory.gymList.size());
    ASSERT_EQ(file.pcmList.size(), memory.pcmList.size());
    for (size_t i = 0; i < file.vgmList.size(); ++i) {
        ExpectSameCommonFields(file.vgmList[i], memory.vgmList[i]);
        EXPECT_EQ(file.vgmList[i].dacEnable, memory.vgmList[i].dacEnable);
        EXPECT_EQ(file.vgmList[i].blockStart, memory.vgmList[i].blockStart);
    }
    for (size_t i = 0; i < file.gymList.size(); ++i) ExpectSameCommonFields(file.gymList[i], memory.gymList[i]);
    for (size_t i = 0; i < file.pcmList.size(); ++i) {
        const MediaPCM& a = file.pcmList[i];
        const MediaPCM& b = memory.pcmList[i];
        ExpectSameCommonFields(a, b);
        EXPECT_EQ(a.numChannels, b.numChannels);
        EXPECT_EQ(a.bitsPerSample, b.bitsPerSample);
        EXPECT_EQ(a.sampleRate, b.sampleRate);
    }
}

// Loads `bytes` (also written to a file) both ways into fresh drivers at
// `rate` and compares codes, entries and records.
void ExpectSameLoad(const std::vector<uint8_t>& bytes, MediaType type, int32_t rate, double loop) {
    test_support::TempFile file(bytes);
    SoundDriver fromFile(1, 1, rate);
    fromFile.bank[0].SetFile(file.path(), type, 7, loop);
    const int fileCode = (fromFile.*LoaderFor(type))(file.path(), &fromFile.bank[0]);

    SoundDriver fromMemory(1, 1, rate);
    fromMemory.bank[0].SetFile(nullptr, type, 7, loop);
    const int memoryCode = fromMemory.LoadFromMemory(type, bytes.data(), bytes.size(), &fromMemory.bank[0]);

    EXPECT_EQ(fileCode, memoryCode);
    EXPECT_EQ(fromFile.bank[0].mediaIndex, fromMemory.bank[0].mediaIndex);
    ExpectSameRecord(fromFile, fromMemory);
}

TEST(LoadFromMemory, GivesTheFileLoadersRecordForEveryDataFile) {
    for (const DataFile& f : kFiles) {
        REQUIRE_DATA(path, f.path);
        const std::vector<uint8_t> bytes = test_support::ReadFile(path);
        for (int32_t rate : {48000, 44100}) {
            for (double loop : {-1.0, 0.5}) {
                SCOPED_TRACE(std::string(f.path) + " at " + std::to_string(rate) + " Hz, loop " + std::to_string(loop));
                ExpectSameLoad(bytes, f.type, rate, loop);
            }
        }
    }
}

// Damaged copies reach the checks of every stage: the codes and the
// all-or-nothing rule are the same from memory as from a file.
TEST(LoadFromMemory, RefusesDamagedCopiesAsTheFileLoadersDo) {
    for (const DataFile& f : kFiles) {
        REQUIRE_DATA(path, f.path);
        const std::vector<uint8_t> bytes = test_support::ReadFile(path);
        std::vector<std::vector<uint8_t>> damaged;
        for (size_t keep : {size_t{0}, size_t{3}, size_t{40}, size_t{64}, bytes.size() / 2, bytes.size() - 1}) {
            damaged.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(std::min(keep, bytes.size())));
        }
        for (size_t at : {size_t{0}, size_t{8}, size_t{22}, size_t{36}, bytes.size() / 3, bytes.size() - 6}) {
            std::vector<uint8_t> flipped = bytes;
            flipped[std::min(at, bytes.size() - 1)] ^= 0x5A;
            damaged.push_back(flipped);
        }
        std::vector<uint8_t> longer = bytes;
        longer.insert(longer.end(), {1, 2, 3, 4});
        damaged.push_back(longer);
        for (size_t d = 0; d < damaged.size(); ++d) {
            SCOPED_TRACE(std::string(f.path) + ", damaged copy " + std::to_string(d));
            ExpectSameLoad(damaged[d], f.type, 48000, 0.0);
        }
    }
}

TEST(LoadFromMemory, NoBytesOrNoLoader) {
    SoundDriver driver(1, 2, 48000);
    SoundFile& entry = driver.bank[0];
    for (MediaType type : {MEDIA_VGM, MEDIA_VGZ, MEDIA_GYM, MEDIA_WAV, MEDIA_OGG}) {
        SCOPED_TRACE(type);
        entry.SetFile(nullptr, type, 0, 0.0);
        EXPECT_EQ(driver.LoadFromMemory(type, nullptr, 100, &entry), 1);
        EXPECT_EQ(entry.mediaIndex, -1);
    }
    // An empty buffer is an empty file: a GYM log of nothing but its end.
    EXPECT_EQ(driver.LoadFromMemory(MEDIA_GYM, nullptr, 0, &entry), 0);
    EXPECT_EQ(driver.gymList.at(0).length, 1);
    SoundFile& other = driver.bank[1];
    const uint8_t byte = 0;
    for (MediaType type : {MEDIA_NONE, static_cast<MediaType>(19)}) {
        EXPECT_EQ(driver.LoadFromMemory(type, &byte, 1, &other), LOAD_NO_LOADER);
    }
    EXPECT_EQ(driver.vgmCount + driver.pcmCount, 0);
    EXPECT_EQ(driver.gymCount, 1);
}

// The host may release its buffer once the call returns.
TEST(LoadFromMemory, TheRecordOwnsItsBytes) {
    REQUIRE_DATA(path, "demo/KRELMONT.VGM");
    std::vector<uint8_t> bytes = test_support::ReadFile(path);
    SoundDriver driver(1, 1, 48000);
    driver.bank[0].SetFile(nullptr, MEDIA_VGM, 0, 0.0);
    ASSERT_EQ(driver.LoadFromMemory(MEDIA_VGM, bytes.data(), bytes.size(), &driver.bank[0]), 0);
    const std::vector<uint8_t> kept(bytes.begin() + 0x40, bytes.end());
    std::fill(bytes.begin(), bytes.end(), 0xEE);
    bytes.clear();
    bytes.shrink_to_fit();
    const MediaVGM& record = driver.vgmList[0];
    ASSERT_EQ(record.length, static_cast<int32_t>(kept.size()));
    EXPECT_EQ(std::memcmp(record.data.get(), kept.data(), kept.size()), 0);
}

// A loader called on an entry that already holds a record refuses before it
// reads anything and changes nothing. (Once it appended a second record and
// left the first in its list, playing and unreachable.)
TEST(LoadIntoALoadedEntry, IsRefusedAndChangesNothing) {
    for (const DataFile& f : {kFiles[0], kFiles[5], kFiles[9], kFiles[11], kFiles[14]}) {
        SCOPED_TRACE(f.path);
        REQUIRE_DATA(path, f.path);
        const std::vector<uint8_t> bytes = test_support::ReadFile(path);
        SoundDriver driver(1, 1, 48000);
        SoundFile& entry = driver.bank[0];
        entry.SetFile(path.c_str(), f.type, 0, 0.0);
        ASSERT_EQ((driver.*LoaderFor(f.type))(path.c_str(), &entry), 0);
        const size_t records = driver.vgmList.size() + driver.gymList.size() + driver.pcmList.size();
        ASSERT_EQ(records, 1u);

        EXPECT_EQ((driver.*LoaderFor(f.type))(path.c_str(), &entry), LOAD_ENTRY_LOADED);
        EXPECT_EQ(driver.LoadFromMemory(f.type, bytes.data(), bytes.size(), &entry), LOAD_ENTRY_LOADED);
        EXPECT_EQ(entry.mediaIndex, 0);
        EXPECT_EQ(entry.loadedType, f.type);
        EXPECT_EQ(driver.vgmList.size() + driver.gymList.size() + driver.pcmList.size(), records);

        // Unloaded, it takes a record again.
        ASSERT_EQ(entry.Unload(&driver), 0);
        EXPECT_EQ(driver.LoadFromMemory(f.type, bytes.data(), bytes.size(), &entry), 0);
        EXPECT_EQ(entry.mediaIndex, 0);
    }
}

// A named pipe with no writer blocks a plain open (and every read) forever;
// a device never ends. Neither is a sound file: every loader refuses them
// with 1, at once.
TEST(LoaderPaths, NoRegularFileIsRefusedWithoutBlocking) {
    char folder[] = "/tmp/tessary-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/pipe.vgm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* path : {fifo.c_str(), "/dev/zero", "/dev/null", static_cast<const char*>(folder)}) {
        for (MediaType type : {MEDIA_VGM, MEDIA_VGZ, MEDIA_GYM, MEDIA_WAV, MEDIA_OGG}) {
            SCOPED_TRACE(std::string(path) + ", type " + std::to_string(type));
            SoundDriver driver(1, 1, 48000);
            driver.bank[0].SetFile(path, type, 0, 0.0);
            auto load = std::async(std::launch::async, [&] { return (driver.*LoaderFor(type))(path, &driver.bank[0]); });
            if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ADD_FAILURE() << "the loader blocks";
                // Give the blocked open a writer and the end of the data so
                // that the test can finish.
                const int writer = open(path, O_WRONLY | O_NONBLOCK);
                if (writer >= 0) close(writer);
            }
            EXPECT_EQ(load.get(), 1);
            EXPECT_EQ(driver.bank[0].mediaIndex, -1);
        }
    }
    std::remove(fifo.c_str());
    rmdir(folder);
}

}  // namespace
