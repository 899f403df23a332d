// The sample data a VGM log carries in its data blocks (command 0x67).
//
// Blocks of types 0x00-0x3F hold stream data for one kind of chip (0x00 is
// YM2612 PCM); all blocks of one type form that type's bank, one after the
// other, and positions in the bank (the 0xE0 seek, the DAC streams) count
// from the bank's first byte. Types 0x40-0x7E are compressed blocks for the
// bank of type - 0x40; 0x7F holds the table that some compressions use.
//
// A compressed block starts with a 10-byte header:
//   compression type (0 bit packing, 1 DPCM), uncompressed size (32 bits),
//   bits per value decompressed, bits per value compressed, then
//   for bit packing: sub-type (0 copy, 1 shift left, 2 table), a 16-bit value
//   added to every value (not with the table); for DPCM: a reserved byte and
//   the 16-bit start value.
// The compressed values follow, packed most significant bit first. Values
// of 8 bits or fewer decompress to one byte each, wider ones to two
// (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessary::convert {

// One type's bank: its bytes and where each block lies in them.
struct PcmBank {
    struct Block {
        uint32_t offset;
        uint32_t size;
    };
    std::vector<uint8_t> bytes;
    std::vector<Block> blocks;

    void Append(const uint8_t* data, size_t size);
};

// The decompression table of a 0x7F block: compression type, sub-type,
// bits decompressed, bits compressed, a 16-bit count, then the values (one
// byte each for 8 bits or fewer decompressed, else two). A later table
// replaces an earlier one.
struct DecompressionTable {
    bool present = false;
    uint8_t compression = 0;
    uint8_t subType = 0;
    uint8_t bitsDecompressed = 0;
    uint8_t bitsCompressed = 0;
    std::vector<uint16_t> values;
};

// Reads a 0x7F block's bytes into `table`; returns "" or why it cannot be
// used (the table is then left as it was).
std::string ReadDecompressionTable(const uint8_t* data, size_t size, DecompressionTable& table);

struct Decompression {
    enum Status {
        kDone,      // every declared byte was produced
        kShort,     // the data ran out first: what was produced is kept
        kTooLarge,  // it would produce more than the room given: nothing kept
        kBad,       // the header or the table does not allow decompression: nothing kept
    };
    Status status = kDone;
    std::string problem;  // for kShort, kTooLarge and kBad
};

// Decompresses the bytes of a block of type 0x40-0x7E (after its size
// field) onto the end of `out`, producing at most `room` bytes.
Decompression DecompressBlock(const uint8_t* data, size_t size, const DecompressionTable& table, size_t room,
                              std::vector<uint8_t>& out);

}  // namespace tessary::convert
