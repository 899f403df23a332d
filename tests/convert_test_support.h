// VGM files of the newer versions made field by field, and renders of VGM
// 1.50 bytes through the driver, for the converter's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_log_files.h"
#include "chip_log_test_support.h"
#include "convert/vgm_convert.h"
#include "driver/tessary.h"
#include "test_support.h"

namespace convert_test {

using Bytes = std::vector<uint8_t>;
using chip_log_files::GetLe32;
using chip_log_files::PutLe32;
using chip_log_test::Concat;
using chip_log_test::Le32;

inline Bytes Le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// DAC stream commands.
inline Bytes StreamSetup(uint8_t id, uint8_t chipType = 0x02, uint8_t port = 0, uint8_t reg = 0x2A) {
    return {0x90, id, chipType, port, reg};
}
inline Bytes StreamData(uint8_t id, uint8_t bank = 0, uint8_t step = 1, uint8_t base = 0) {
    return {0x91, id, bank, step, base};
}
inline Bytes StreamFrequency(uint8_t id, uint32_t hz) { return Concat({{0x92, id}, Le32(hz)}); }
inline Bytes StreamStart(uint8_t id, uint32_t offset, uint8_t mode, uint32_t length) {
    return Concat({{0x93, id}, Le32(offset), {mode}, Le32(length)});
}
inline Bytes StreamStop(uint8_t id) { return {0x94, id}; }
inline Bytes StreamStartBlock(uint8_t id, uint16_t block, uint8_t flags) {
    return Concat({{0x95, id}, Le16(block), {flags}});
}
inline Bytes Block(uint8_t type, const Bytes& data, uint32_t sizeFlags = 0) {
    return Concat({{0x67, 0x66, type}, Le32(static_cast<uint32_t>(data.size()) | sizeFlags), data});
}
inline Bytes DacOn() { return {0x52, 0x2B, 0x80}; }

// A GD3 tag holding `title` (ASCII) as the English track title.
inline Bytes Gd3Tag(const std::string& title) {
    Bytes strings;
    for (int i = 0; i < 11; ++i) {
        if (i == 0) {
            for (char c : title) {
                strings.push_back(static_cast<uint8_t>(c));
                strings.push_back(0);
            }
        }
        strings.push_back(0);
        strings.push_back(0);
    }
    return Concat({{'G', 'd', '3', ' ', 0, 1, 0, 0}, Le32(static_cast<uint32_t>(strings.size())), strings});
}

// A VGM file of version 1.51 or later: a header of `dataStart` bytes (0 in
// every field not set; a field set here wins over the data offset), the
// commands, then the GD3 tag if there is one.
struct ModernVgm {
    uint32_t version = 0x161;
    uint32_t dataStart = 0x100;
    std::map<size_t, uint32_t> fields32 = {{0x0C, 3579545}, {0x2C, 7670453}};
    std::map<size_t, uint8_t> fields8;
    Bytes commands;
    int64_t loopIndex = -1;  // index in `commands` of the loop point
    Bytes gd3;

    Bytes Make() const {
        Bytes bytes(dataStart, 0);
        std::memcpy(bytes.data(), "Vgm ", 4);
        PutLe32(bytes, 0x08, version);
        PutLe32(bytes, 0x34, dataStart - 0x34);
        for (const auto& f : fields32) PutLe32(bytes, f.first, f.second);
        for (const auto& f : fields8) bytes[f.first] = f.second;
        if (loopIndex >= 0) PutLe32(bytes, 0x1C, static_cast<uint32_t>(dataStart + loopIndex - 0x1C));
        bytes.insert(bytes.end(), commands.begin(), commands.end());
        if (!gd3.empty()) {
            PutLe32(bytes, 0x14, static_cast<uint32_t>(bytes.size() - 0x14));
            bytes.insert(bytes.end(), gd3.begin(), gd3.end());
        }
        PutLe32(bytes, 0x04, static_cast<uint32_t>(bytes.size() - 4));
        return bytes;
    }
};

inline tessary::convert::ConversionResult Convert(const Bytes& file) {
    return tessary::convert::ConvertVgm(file.data(), file.size());
}

// The frames of a VGM 1.50 file played through the driver from its start:
// both sides of every sample, as the driver mixes them.
inline std::vector<int16_t> Render(const Bytes& vgm, int rate, int frames, bool loop) {
    std::vector<int16_t> samples;
    test_support::TempFile file(vgm, ".vgm");
    SoundDriver driver(1, 1, rate);
    driver.bank[0].SetFile(file.path(), MEDIA_VGM, 0, loop ? 0.0 : -1.0);
    const int code = driver.LoadVGM(file.path(), &driver.bank[0]);
    EXPECT_EQ(code, 0) << "the driver refuses the converted file";
    if (code != 0) return samples;
    driver.PlaySound(0, 0.0f, 0, 0, 0);
    const int n = driver.FrameSamples();
    for (int f = 0; f < frames; ++f) {
        driver.Stream();
        for (int side = 0; side < 2; ++side) samples.insert(samples.end(), driver.mix[side], driver.mix[side] + n);
    }
    return samples;
}

}  // namespace convert_test
