/*
 * Turns VGM data blocks into plain sample bytes. A table block is parsed into a DecompressionTable
 * that the caller holds; compressed blocks are then checked against that table, unpacked value by
 * value and appended to the caller's output. Nothing is remembered here between calls, so a table
 * has to be read before the blocks that use it. Sizes are checked before the bytes behind them are
 * read, and a refusal comes back as text that names the cause.
 */
#include "convert/data_blocks.h"

#include <algorithm>

#include "convert/vgm_format.h"

namespace tessary::convert {
namespace {

constexpr size_t kCompressedHeaderSize = 10;
constexpr size_t kTableHeaderSize = 6;
constexpr uint8_t kBitPacking = 0;
constexpr uint8_t kDpcm = 1;
enum SubType : uint8_t { kCopy = 0, kShiftLeft = 1, kUseTable = 2 };
constexpr int kWidestValue = 16;

// Values of up to 8 bits take one byte, wider ones two.
size_t BytesPerValue(int bits) { return bits <= 8 ? 1 : 2; }

// Fixed-width values packed most significant bit first.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // `count` (1-16) bits; the caller has checked that they are there.
    uint32_t Read(int count) {
        const size_t byte = position_ >> 3;
        const int skip = static_cast<int>(position_ & 7);
        uint32_t window = 0;
        // Three bytes cover any value: at most 7 bits skipped plus 16 wanted make 23 of the 24.
        // Bytes past the end count as 0, so a value in the last byte does not read beyond the
        // data.
        for (size_t i = 0; i < 3; ++i) window = window << 8 | (byte + i < size_ ? data_[byte + i] : 0u);
        position_ += static_cast<uint64_t>(count);
        // With position_ at 12 and a count of 6, byte is 1 and skip is 4, so the window moves
        // right by 14 and the mask is 0x3F.
        return window >> (24 - skip - count) & ((1u << count) - 1);
    }

private:
    const uint8_t* data_;
    size_t size_;
    // Counted in bits, not bytes.
    uint64_t position_ = 0;
};

std::string Bits(int decompressed, int compressed) {
    return std::to_string(compressed) + " to " + std::to_string(decompressed) + " bits";
}

Decompression Failed(Decompression::Status status, std::string problem) {
    Decompression result;
    result.status = status;
    result.problem = std::move(problem);
    return result;
}

}  // namespace

void PcmBank::Append(const uint8_t* data, size_t size) {
    // Must come before the insert: bytes.size() is the new block's offset only until its bytes are
    // added.
    blocks.push_back({static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(size)});
    bytes.insert(bytes.end(), data, data + size);
}

std::string ReadDecompressionTable(const uint8_t* data, size_t size, DecompressionTable& table) {
    if (size < kTableHeaderSize) return "the decompression table's header is cut short";
    // Filled in a local, so that the early returns below leave the caller's table untouched.
    DecompressionTable read;
    read.present = true;
    read.compression = data[0];
    read.subType = data[1];
    read.bitsDecompressed = data[2];
    read.bitsCompressed = data[3];
    const size_t count = Le16(data + 4);
    if (read.bitsDecompressed == 0 || read.bitsDecompressed > kWidestValue) {
        return "the decompression table's values have " + std::to_string(read.bitsDecompressed) +
               " bits (1 to 16 can be used)";
    }
    const size_t width = BytesPerValue(read.bitsDecompressed);
    // The header check above keeps this subtraction from wrapping. A count of 256 at 12 bits needs
    // 512 bytes here; bytes beyond the last value are ignored.
    if (size - kTableHeaderSize < count * width) {
        return "the decompression table holds fewer values than its count of " + std::to_string(count);
    }
    read.values.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* value = data + kTableHeaderSize + i * width;
        read.values[i] = width == 1 ? *value : Le16(value);
    }
    table = std::move(read);
    return "";
}

Decompression DecompressBlock(const uint8_t* data, size_t size, const DecompressionTable& table, size_t room,
                              std::vector<uint8_t>& out) {
    using S = Decompression;
    if (size < kCompressedHeaderSize) return Failed(S::kBad, "its compression header is cut short");
    const uint8_t compression = data[0];
    const uint32_t declared = Le32(data + 1);
    const int bitsOut = data[5];
    const int bitsIn = data[6];
    const uint8_t subType = data[7];
    const uint16_t addOrStart = Le16(data + 8);

    if (compression != kBitPacking && compression != kDpcm) {
        return Failed(S::kBad, "its compression type " + std::to_string(compression) + " is unknown");
    }
    if (bitsOut < 1 || bitsOut > kWidestValue || bitsIn < 1 || bitsIn > kWidestValue) {
        return Failed(S::kBad, "it packs " + Bits(bitsOut, bitsIn) + " (1 to 16 can be used)");
    }
    if (compression == kBitPacking && subType > kUseTable) {
        return Failed(S::kBad, "its bit-packing sub-type " + std::to_string(subType) + " is unknown");
    }
    // Without this check the shift count bitsOut - bitsIn would be negative, which is undefined.
    if (compression == kBitPacking && subType == kShiftLeft && bitsIn > bitsOut) {
        return Failed(S::kBad, "it shifts " + Bits(bitsOut, bitsIn) + " to the left");
    }
    const bool usesTable = compression == kDpcm || subType == kUseTable;
    // The table has to match the block in compression type and in both widths; its sub-type is not
    // compared.
    if (usesTable && !(table.present && table.compression == compression && table.bitsDecompressed == bitsOut &&
                       table.bitsCompressed == bitsIn)) {
        return Failed(S::kBad, "no decompression table for " +
                                   std::string(compression == kDpcm ? "DPCM" : "bit packing") + " of " +
                                   Bits(bitsOut, bitsIn) + " came before it");
    }

    const size_t width = BytesPerValue(bitsOut);
    const uint64_t wanted = declared / width;
    // Only whole values count: 9 bytes of 5-bit values give 72 / 5 = 14, and the last 2 bits are
    // left over. Taking the smaller of this and `wanted` is what keeps the precondition of
    // BitReader::Read.
    const uint64_t available =
        (static_cast<uint64_t>(size) - kCompressedHeaderSize) * 8 / static_cast<uint64_t>(bitsIn);
    const uint64_t count = std::min(wanted, available);
    // Tested before `out` grows, so a refusal leaves it as it was. The room is for this block
    // alone, not for what `out` already holds.
    if (count * width > room) {
        return Failed(S::kTooLarge, "it decompresses to " + std::to_string(count * width) + " bytes");
    }

    const size_t before = out.size();
    out.reserve(before + static_cast<size_t>(count * width));
    BitReader reader(data + kCompressedHeaderSize, size - kCompressedHeaderSize);
    const uint32_t outputMask = width == 1 ? 0xFFu : 0xFFFFu;
    uint32_t dpcmValue = addOrStart;
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t in = reader.Read(bitsIn);
        // The table may have fewer entries than bitsIn can address, so each index is checked. The
        // resize removes this block's values and keeps earlier content.
        if (usesTable && in >= table.values.size()) {
            out.resize(before);
            return Failed(S::kBad, "a value indexes entry " + std::to_string(in) + " of a table of " +
                                       std::to_string(table.values.size()));
        }
        uint32_t value;
        if (compression == kDpcm) {
            // Table entries act as signed steps through wrap-around: 0x0080 + 0xFFFF is 0x1007F,
            // which the 16-bit mask below turns into 0x007F, one less. The sum itself can stay
            // unmasked, since its upper bits do not affect the lower ones.
            dpcmValue += table.values[in];
            value = dpcmValue;
        } else if (subType == kUseTable) {
            value = table.values[in];
        } else if (subType == kShiftLeft) {
            // From 4 to 8 bits, 0xA becomes 0xA0 before the addition.
            value = (in << (bitsOut - bitsIn)) + addOrStart;
        } else {
            value = in + addOrStart;
        }
        value &= outputMask;
        out.push_back(static_cast<uint8_t>(value));
        if (width == 2) out.push_back(static_cast<uint8_t>(value >> 8));
    }
    if (count * width < declared) {
        return Failed(S::kShort, "its data holds only " + std::to_string(count * width) + " of the " +
                                     std::to_string(declared) + " bytes it declares");
    }
    return {};
}

}  // namespace tessary::convert
