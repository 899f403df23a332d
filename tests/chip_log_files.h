// VGM and gzip files made byte by byte, for the loader and player tests.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace chip_log_files {

inline void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<uint8_t>(value >> (8 * b));
}

inline uint32_t GetLe32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    for (int b = 3; b >= 0; --b) value = value << 8 | bytes[at + b];
    return value;
}

// A VGM file made field by field. For version 1.50 the bytes between the
// 64-byte header and the data start are filled with 0xEE.
struct VgmFile {
    uint32_t version = 0x150;
    uint32_t dataOffset = 0x0C;
    uint32_t loopOffset = 0;
    std::vector<uint8_t> commands = DefaultCommands();

    // Two frames of waiting, then the end.
    static std::vector<uint8_t> DefaultCommands() {
        std::vector<uint8_t> bytes(2, 0x62);
        bytes.push_back(0x66);
        return bytes;
    }

    uint32_t DataStart() const { return version == 0x150 ? 0x34 + dataOffset : 0x40; }

    // Sets the loop point to data index `index`.
    void LoopAt(uint32_t index) { loopOffset = DataStart() + index - 0x1C; }

    std::vector<uint8_t> Bytes() const {
        const size_t start = std::max<size_t>(0x40, DataStart());
        std::vector<uint8_t> bytes(start, 0xEE);
        std::fill(bytes.begin(), bytes.begin() + 0x40, 0);
        std::memcpy(bytes.data(), "Vgm ", 4);
        PutLe32(bytes, 0x08, version);
        PutLe32(bytes, 0x0C, 3579545);  // PSG clock: not examined
        PutLe32(bytes, 0x1C, loopOffset);
        PutLe32(bytes, 0x2C, 7670453);  // FM clock: not examined
        PutLe32(bytes, 0x34, dataOffset);
        bytes.insert(bytes.end(), commands.begin(), commands.end());
        PutLe32(bytes, 0x04, static_cast<uint32_t>(bytes.size() - 4));
        return bytes;
    }
};

// A VGM 1.61 log of a steady PSG tone: half a second, then a loop of half a
// second, with the header bytes of the volume and the loop count given.
inline std::vector<uint8_t> ModernLoopingTone(uint8_t volume, uint8_t loopBase, uint8_t loopModifier) {
    std::vector<uint8_t> bytes(0x80, 0);
    std::memcpy(bytes.data(), "Vgm ", 4);
    PutLe32(bytes, 0x08, 0x161);
    PutLe32(bytes, 0x0C, 3579545);
    PutLe32(bytes, 0x34, 0x80 - 0x34);
    bytes[0x7C] = volume;
    bytes[0x7E] = loopBase;
    bytes[0x7F] = loopModifier;
    std::vector<uint8_t> commands = {0x50, 0x80, 0x50, 0x00, 0x50, 0x90};
    commands.resize(commands.size() + 30, 0x62);
    PutLe32(bytes, 0x1C, static_cast<uint32_t>(bytes.size() + commands.size() - 0x1C));
    commands.resize(commands.size() + 30, 0x62);
    commands.push_back(0x66);
    bytes.insert(bytes.end(), commands.begin(), commands.end());
    PutLe32(bytes, 0x04, static_cast<uint32_t>(bytes.size() - 4));
    return bytes;
}

// The bytes of a gzip file holding `bytes`, written by zlib.
inline std::vector<uint8_t> Gzip(const std::vector<uint8_t>& bytes) {
    test_support::TempFile file({}, ".vgz");
    gzFile out = gzopen(file.path(), "wb");
    EXPECT_NE(out, nullptr);
    if (!bytes.empty()) gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(out);
    return test_support::ReadFile(file.path());
}

}  // namespace chip_log_files
