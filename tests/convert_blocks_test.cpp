// Compressed data blocks (types 0x40-0x7E) and the decompression table
// (0x7F): each way of packing decompresses to the bytes worked out by hand,
// and every block that cannot be decompressed says why.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/data_blocks.h"
#include "convert_test_support.h"

namespace {

using namespace convert_test;
using tessary::convert::Decompression;
using tessary::convert::DecompressionTable;

// The 10-byte header of a compressed block, then the packed values.
Bytes Compressed(uint8_t type, uint32_t size, uint8_t bitsOut, uint8_t bitsIn, uint8_t subType, uint16_t addOrStart,
                 const Bytes& packed) {
    return Concat({{type}, Le32(size), {bitsOut, bitsIn, subType}, Le16(addOrStart), packed});
}

// A 0x7F block's bytes: compression type, sub-type, bits out, bits in, the
// count, the values.
Bytes Table(uint8_t type, uint8_t subType, uint8_t bitsOut, uint8_t bitsIn, const std::vector<uint16_t>& values) {
    Bytes table = Concat({{type, subType, bitsOut, bitsIn}, Le16(static_cast<uint16_t>(values.size()))});
    for (uint16_t v : values) {
        table.push_back(static_cast<uint8_t>(v));
        if (bitsOut > 8) table.push_back(static_cast<uint8_t>(v >> 8));
    }
    return table;
}

struct BlockCase {
    const char* name;
    Bytes table;  // none when empty
    Bytes block;
    Decompression::Status status;
    Bytes expected;             // what is appended
    const char* problem = "";   // part of the reason
};

std::vector<BlockCase> Cases() {
    // Nibbles 1 2 3 4 F 0, most significant first: 0x12 0x34 0xF0.
    const Bytes nibbles = {0x12, 0x34, 0xF0};
    // Three 3-bit indices 1, 2, 3 packed as 001 010 011 (0x29 0x80).
    const Bytes threeBits = {0x29, 0x80};
    const Bytes table8 = Table(0, 2, 8, 3, {0x80, 0x90, 0xA0, 0x70, 0, 0, 0, 0});
    const Bytes dpcm8 = Table(1, 0, 8, 3, {0, 1, 0xFF, 0x10, 0, 0, 0, 0});
    using S = Decompression::Status;
    return {
        {"copy adds the value", {}, Compressed(0, 6, 8, 4, 0, 0x10, nibbles), S::kDone, {0x11, 0x12, 0x13, 0x14, 0x1F, 0x10}},
        {"shift left fills the low bits", {}, Compressed(0, 6, 8, 4, 1, 0x01, nibbles), S::kDone,
         {0x11, 0x21, 0x31, 0x41, 0xF1, 0x01}},
        {"a table maps each value", table8, Compressed(0, 3, 8, 3, 2, 0xFFFF, threeBits), S::kDone, {0x90, 0xA0, 0x70}},
        {"16-bit values take two bytes, low first", {}, Compressed(0, 4, 16, 8, 1, 0x0003, {0x12, 0xFE}), S::kDone,
         {0x03, 0x12, 0x03, 0xFE}},
        {"the sum wraps at the value's width", {}, Compressed(0, 2, 8, 8, 0, 0x0180, {0x90, 0x10}), S::kDone, {0x10, 0x90}},
        {"DPCM adds the table's deltas to the start value", dpcm8, Compressed(1, 3, 8, 3, 0, 0x7F, threeBits), S::kDone,
         {0x80, 0x7F, 0x8F}},
        {"a block holds fewer values than it declares", {}, Compressed(0, 9, 8, 4, 0, 0, nibbles), S::kShort,
         {0x01, 0x02, 0x03, 0x04, 0x0F, 0x00}, "holds only 6 of the 9 bytes"},
        {"no table", {}, Compressed(0, 3, 8, 3, 2, 0, threeBits), S::kBad, {}, "no decompression table"},
        {"a table for other widths", table8, Compressed(1, 3, 8, 3, 0, 0, threeBits), S::kBad, {}, "no decompression table"},
        {"an index beyond the table", Table(0, 2, 8, 3, {1, 2}), Compressed(0, 3, 8, 3, 2, 0, threeBits), S::kBad, {},
         "entry 2 of a table of 2"},
        {"an unknown compression", {}, Compressed(2, 3, 8, 4, 0, 0, nibbles), S::kBad, {}, "compression type 2"},
        {"an unknown sub-type", {}, Compressed(0, 3, 8, 4, 3, 0, nibbles), S::kBad, {}, "sub-type 3"},
        {"no bits per value", {}, Compressed(0, 3, 8, 0, 0, 0, nibbles), S::kBad, {}, "1 to 16"},
        {"values wider than 16 bits", {}, Compressed(0, 3, 17, 4, 0, 0, nibbles), S::kBad, {}, "1 to 16"},
        {"a shift to the right", {}, Compressed(0, 3, 4, 8, 1, 0, nibbles), S::kBad, {}, "shifts"},
        {"a header cut short", {}, {0, 1, 0, 0}, S::kBad, {}, "cut short"},
    };
}

TEST(CompressedBlocks, DecompressToTheBytesWorkedOutByHand) {
    for (const BlockCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        DecompressionTable table;
        if (!c.table.empty()) {
            ASSERT_EQ(tessary::convert::ReadDecompressionTable(c.table.data(), c.table.size(), table), "");
        }
        Bytes out = {0xAA};  // what came before stays
        const Decompression result =
            tessary::convert::DecompressBlock(c.block.data(), c.block.size(), table, 1 << 20, out);
        EXPECT_EQ(result.status, c.status) << result.problem;
        EXPECT_EQ(out, Concat({{0xAA}, c.expected}));
        EXPECT_NE(result.problem.find(c.problem), std::string::npos) << result.problem;
    }
}

TEST(CompressedBlocks, MoreThanTheRoomGivenIsRefusedWhole) {
    const Bytes block = Compressed(0, 1000, 16, 1, 0, 0, Bytes(100, 0xFF));  // 500 values of 2 bytes
    Bytes out;
    DecompressionTable none;
    EXPECT_EQ(tessary::convert::DecompressBlock(block.data(), block.size(), none, 999, out).status,
              Decompression::kTooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(tessary::convert::DecompressBlock(block.data(), block.size(), none, 1000, out).status,
              Decompression::kDone);
    EXPECT_EQ(out.size(), 1000u);
}

TEST(DecompressionTable, DamagedTablesAreRefusedAndTheOldOneStays) {
    DecompressionTable table;
    const Bytes good = Table(0, 2, 8, 3, {1, 2, 3});
    ASSERT_EQ(tessary::convert::ReadDecompressionTable(good.data(), good.size(), table), "");
    const struct { const char* name; Bytes bytes; const char* problem; } cases[] = {
        {"header cut short", {0, 2, 8}, "cut short"},
        {"fewer values than counted", Concat({{0, 2, 8, 3}, Le16(9), {1, 2}}), "fewer values"},
        {"values of no bits", Concat({{0, 2, 0, 3}, Le16(1), {1}}), "0 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string problem = tessary::convert::ReadDecompressionTable(c.bytes.data(), c.bytes.size(), table);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_EQ(table.values, (std::vector<uint16_t>{1, 2, 3}));
    }
}

// Through a conversion: the table and a compressed block of YM2612 PCM end up
// as plain bytes in the output's one data block, after an uncompressed one,
// and a block that cannot be decompressed is left empty (the blocks after it
// keep their numbers) with a note.
TEST(CompressedBlocks, EndUpDecompressedInTheOutputsDataBlock) {
    ModernVgm file;
    file.fields32[0x18] = 735;  // the length the commands hold
    file.commands = Concat({Block(0x00, {1, 2, 3}), Block(0x7F, Table(0, 2, 8, 3, {0x80, 0x90, 0xA0, 0x70})),
                            Block(0x40, Compressed(0, 3, 8, 3, 2, 0, {0x29, 0x80})),
                            Block(0x40, Compressed(1, 3, 8, 3, 0, 0, {0x29, 0x80})), Block(0x00, {4}), {0x62, 0x66}});
    const auto result = Convert(file.Make());
    ASSERT_TRUE(result.ok()) << result.reason;
    const Bytes& out = result.vgm;
    ASSERT_GE(out.size(), 0x40u + 7 + 7);
    EXPECT_EQ(Bytes(out.begin() + 0x40, out.begin() + 0x47), (Bytes{0x67, 0x66, 0x00, 7, 0, 0, 0}));
    EXPECT_EQ(Bytes(out.begin() + 0x47, out.begin() + 0x4E), (Bytes{1, 2, 3, 0x90, 0xA0, 0x70, 4}));
    EXPECT_EQ(result.report.pcmBlocks, 4u);
    EXPECT_EQ(result.report.compressedBlocks, 2u);
    ASSERT_EQ(result.report.notes.size(), 1u);
    EXPECT_NE(result.report.notes[0].find("cannot be decompressed: no decompression table for DPCM"), std::string::npos)
        << result.report.notes[0];
}

}  // namespace
