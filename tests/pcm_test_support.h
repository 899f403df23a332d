// Helpers for the tests of sampled sounds: WAV files built in memory, and a
// snapshot of the driver's sampled-sound list to show that a refused load
// changed nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "driver/tessary.h"

namespace pcm_test {

// Overwrites two bytes in place, low byte first. The vector must already reach offset + 2, because
// operator[] neither grows it nor checks the range. Bits above the low 16 are dropped.
inline void Put16(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    bytes[offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Low half first, so the four bytes end up little-endian: 48000 (0xBB80) becomes 80 BB 00 00.
inline void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    Put16(bytes, offset, value & 0xFFFF);
    Put16(bytes, offset + 2, value >> 16);
}

// Copies exactly four characters and no terminator, so a shorter chunk name needs its padding, as
// in "fmt ".
inline void PutId(std::vector<uint8_t>& bytes, size_t offset, const char* id) {
    std::memcpy(bytes.data() + offset, id, 4);
}

// A canonical 44-byte-header WAV file around `data`.
inline std::vector<uint8_t> MakeWav(int channels, uint32_t rate, int bits, const std::vector<uint8_t>& data) {
    // The header gets its full size first, since the Put helpers only overwrite existing bytes.
    std::vector<uint8_t> bytes(44);
    // Bytes per frame over all channels: 2 channels of 16 bits give 2 * 16 / 8 = 4.
    const uint32_t blockAlign = static_cast<uint32_t>(channels * bits / 8);
    PutId(bytes, 0, "RIFF");
    // The RIFF size leaves out the id and the size field themselves: 44 - 8 = 36 header bytes,
    // plus the data.
    Put32(bytes, 4, static_cast<uint32_t>(36 + data.size()));
    PutId(bytes, 8, "WAVE");
    PutId(bytes, 12, "fmt ");
    Put32(bytes, 16, 16);
    Put16(bytes, 20, 1);
    Put16(bytes, 22, static_cast<uint32_t>(channels));
    Put32(bytes, 24, rate);
    Put32(bytes, 28, rate * blockAlign);
    Put16(bytes, 32, blockAlign);
    Put16(bytes, 34, static_cast<uint32_t>(bits));
    PutId(bytes, 36, "data");
    Put32(bytes, 40, static_cast<uint32_t>(data.size()));
    bytes.resize(44 + data.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty()) std::memcpy(bytes.data() + 44, data.data(), data.size());
    return bytes;
}

// Little-endian bytes of 16-bit samples.
inline std::vector<uint8_t> Samples16(const std::vector<int>& samples) {
    std::vector<uint8_t> bytes;
    for (int s : samples) {
        // Going through uint16_t makes the shift below work on a non-negative value: -1000 becomes
        // 0xFC18, stored as 18 FC.
        const auto bits = static_cast<uint16_t>(static_cast<int16_t>(s));
        bytes.push_back(static_cast<uint8_t>(bits & 0xFF));
        bytes.push_back(static_cast<uint8_t>(bits >> 8));
    }
    return bytes;
}

// The inverse of Samples16: 18 FC reads back as -1000. The index counts samples, not frames, so
// the right sample of stereo frame k is at 2k + 1.
inline int Sample16At(const uint8_t* data, size_t index) {
    return static_cast<int16_t>(static_cast<uint16_t>(data[2 * index] | (data[2 * index + 1] << 8)));
}

// The parts of the driver that a load may change.
struct ListSnapshot {
    int16_t pcmCount;
    size_t listSize;
    // Addresses for comparison only. The records keep ownership, so these must not be read through
    // after a load.
    std::vector<const uint8_t*> buffers;
    std::vector<int32_t> lengths;
    int16_t entryIndex;

    ListSnapshot(const SoundDriver& driver, const SoundFile& entry)
        : pcmCount(driver.pcmCount), listSize(driver.pcmList.size()), entryIndex(entry.mediaIndex) {
        for (const MediaPCM& record : driver.pcmList) {
            buffers.push_back(record.data.get());
            lengths.push_back(record.length);
        }
    }
};

// Either nothing changed, or exactly one complete record was appended and the
// entry refers to it. Returns true for the second.
inline bool ExpectUnchangedOrOneMore(const ListSnapshot& before, const SoundDriver& driver,
                                     const SoundFile& entry, int code) {
    const bool loaded = code == 0;
    EXPECT_EQ(driver.pcmCount, before.pcmCount + (loaded ? 1 : 0));
    EXPECT_EQ(driver.pcmList.size(), static_cast<size_t>(driver.pcmCount));
    // Records are appended, so the new one's index is the old count.
    EXPECT_EQ(entry.mediaIndex, loaded ? before.pcmCount : before.entryIndex);
    // Growing the list may move the records, but each must keep its own buffer, hence the
    // comparison of buffer addresses and not of record addresses.
    for (size_t i = 0; i < before.buffers.size() && i < driver.pcmList.size(); ++i) {
        EXPECT_EQ(driver.pcmList[i].data.get(), before.buffers[i]) << "record " << i << " lost its buffer";
        EXPECT_EQ(driver.pcmList[i].length, before.lengths[i]) << "record " << i;
    }
    if (loaded && !driver.pcmList.empty()) {
        const MediaPCM& record = driver.pcmList.back();
        const int frameBytes = (record.numChannels == 1 ? 1 : 2) * (record.bitsPerSample == 16 ? 2 : 1);
        EXPECT_GE(record.length, 0);
        EXPECT_EQ(record.length % frameBytes, 0) << "length not whole frames";
        if (record.length > 0) {
            EXPECT_NE(record.data, nullptr);
        }
    }
    return loaded;
}

inline void ExpectUnchanged(const ListSnapshot& before, const SoundDriver& driver, const SoundFile& entry) {
    // Any nonzero code selects the "nothing changed" expectations.
    ExpectUnchangedOrOneMore(before, driver, entry, 1);
}

}  // namespace pcm_test
