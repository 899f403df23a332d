// Loading VGM chip logs, plain (.vgm) or gzip-compressed (.vgz).
//
// A VGM file is a 64-byte header of little-endian 32-bit fields followed by
// the command stream. The loader checks the few header fields the driver
// depends on, keeps the bytes from the data start to the end of the file and
// works out the data index where playback resumes after the end-of-data
// command. Nothing reaches the driver's lists until the whole record is built,
// so a refused file changes nothing.
//
// Result codes, in the order of the checks:
//   0 loaded
//   1 the file cannot be opened, or is no regular file (from memory: no bytes
//     were given); for .vgz also: the file is not gzip-compressed
//   2 the file (for .vgz: the uncompressed stream) is shorter than 64 bytes
//   7 the identifier is not "Vgm "
//   3 the end-of-file offset does not match the size
//   4 the version is above 1.50
//   5 the data offset is invalid for the version, or points past the end
//   6 the loop offset points into the header
//   8 the bytes cannot all be read into memory: the file changed or ended
//     early, the compressed stream is corrupt or shorter than its trailer
//     says, it is too large for a record, or the list is full
//  35 (LOAD_OVER_LIMIT, shared by every loader) the data kept would pass
//     the driver's loadLimits.chipLogBytes: known from the file size, or
//     for .vgz from the gzip trailer, so refused before the bulk of the
//     file is read or decompressed
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "driver/media_list.h"
#include "driver/gzip_stream.h"
#include "driver/loaders.h"
#include "driver/tessary.h"

namespace {

constexpr int kLoaded = 0;
constexpr int kCannotOpen = 1;
constexpr int kTooShort = 2;
constexpr int kSizeMismatch = 3;
constexpr int kVersionTooNew = 4;
constexpr int kBadDataOffset = 5;
constexpr int kLoopInHeader = 6;
constexpr int kNotVgm = 7;
constexpr int kCannotRead = 8;

constexpr int kHeaderSize = 0x40;
constexpr uint32_t kVersion150 = 0x150;  // binary-coded decimal 1.50
constexpr uint32_t kEofOffsetBase = 0x04;
constexpr uint32_t kLoopOffsetBase = 0x1C;
constexpr uint32_t kDataOffsetBase = 0x34;
// A loop offset up to this value lands inside the 64-byte header.
constexpr uint32_t kLastLoopOffsetInHeader = kHeaderSize - 1 - kLoopOffsetBase;

// The compressed stream is read in pieces into a buffer that grows.
constexpr long kFirstGzCapacity = 256 * 1024;
constexpr unsigned kGzReadPiece = 1u << 20;

uint32_t ReadLe32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The header fields the loader uses.
struct VgmHeader {
    uint32_t eofOffset;
    uint32_t version;
    uint32_t loopOffset;
    uint32_t dataOffset;
    bool isVgm;

    explicit VgmHeader(const uint8_t (&bytes)[kHeaderSize])
        : eofOffset(ReadLe32(bytes + 0x04)),
          version(ReadLe32(bytes + 0x08)),
          loopOffset(ReadLe32(bytes + 0x1C)),
          dataOffset(ReadLe32(bytes + 0x34)),
          isVgm(std::memcmp(bytes, "Vgm ", 4) == 0) {}
};

// Where the kept data starts and where playback resumes, once the header has
// passed every check.
struct VgmLayout {
    long start = 0;
    long loop = -1;
};

// Checks 7, 3, 4, 5 and 6 on a header read from a stream of `size` bytes.
// `loopWanted` is the bank entry's switch: a negative (or NaN) loop setting
// plays once and leaves the header's loop offset unexamined.
int CheckHeader(const VgmHeader& header, int64_t size, bool loopWanted, VgmLayout* layout) {
    if (!header.isVgm) return kNotVgm;
    if (static_cast<int64_t>(header.eofOffset) != size - kEofOffsetBase) return kSizeMismatch;
    if (header.version > kVersion150) return kVersionTooNew;

    int64_t start = kHeaderSize;
    if (header.version == kVersion150) {
        // Version 1.50 counts the data start from the field itself; anything
        // below 12 would put the commands inside the 64-byte header.
        if (header.dataOffset < kHeaderSize - kDataOffsetBase) return kBadDataOffset;
        start = int64_t{kDataOffsetBase} + header.dataOffset;
    } else if (header.dataOffset != 0) {
        // Older versions have no data offset: the field must still be clear.
        return kBadDataOffset;
    }
    // A data start beyond the end of the file leaves nothing to keep.
    if (start > size) return kBadDataOffset;

    int64_t loop = -1;
    if (loopWanted) {
        if (header.loopOffset == 0) {
            loop = 0;  // no loop point: the whole stream repeats
        } else if (header.loopOffset <= kLastLoopOffsetInHeader) {
            return kLoopInHeader;
        } else {
            // 64-bit arithmetic: the offset is a full 32-bit field. A loop
            // point before the data start gives a negative index, which plays
            // once; one at or past the end is caught by the player.
            loop = int64_t{kLoopOffsetBase} + header.loopOffset - start;
        }
    }
    layout->start = static_cast<long>(start);
    layout->loop = static_cast<long>(loop);
    return kLoaded;
}

bool LoopWanted(const SoundFile& entry) { return entry.loop >= 0.0; }

bool OverLimit(const SoundDriver& driver, long length) {
    return static_cast<uint64_t>(length) > driver.loadLimits.chipLogBytes;
}

// The PSG noise form of the header (0x28 feedback taps, 0x2A register width),
// which exists from version 1.10 on; older logs and a zero field leave the
// Mega Drive's form. The PSG checks the values when a sound starts.
void ReadPsgNoiseForm(const uint8_t (&bytes)[kHeaderSize], MediaVGM& record) {
    constexpr uint32_t kVersion110 = 0x110;
    const uint16_t taps = static_cast<uint16_t>(bytes[0x28] | bytes[0x29] << 8);
    const uint8_t width = bytes[0x2A];
    if (ReadLe32(bytes + 0x08) < kVersion110 || taps == 0 || width == 0) return;
    record.psgNoiseTaps = taps;
    record.psgNoiseWidth = width;
}

bool FitsInRecord(long start, long length) {
    return start >= 0 && length >= 0 && length <= std::numeric_limits<int32_t>::max();
}

// Appends the finished record unless the list cannot index another one.
int Append(SoundDriver& driver, MediaVGM&& record, SoundFile& entry, MediaType type) {
    if (!tessary::AppendRecord(driver.vgmList, driver.vgmCount, std::move(record), &entry, type)) return kCannotRead;
    return kLoaded;
}

// The record's fields once its data is complete.
void Fill(MediaVGM& record, std::unique_ptr<uint8_t[]> data, long length, long loop) {
    record.data = std::move(data);
    record.length = static_cast<int32_t>(length);
    record.loop = static_cast<double>(loop);
    record.blockStart = 0;
}

// Fills the record with `length` bytes from `start` of a source.
bool CreateFromSource(MediaVGM& record, tessary::ByteSource& source, long start, long length, long loop) {
    if (!FitsInRecord(start, length)) return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length > 0 ? length : 1]);
    if (!buffer) return false;
    if (!source.ReadAt(start, buffer.get(), static_cast<size_t>(length))) return false;
    Fill(record, std::move(buffer), length, loop);
    return true;
}

// Reads `length` bytes of a decompressing stream into a new buffer. The
// buffer grows with what actually decompresses, so a trailer that claims
// gigabytes costs nothing until the bytes are really there. `read(to, most)`
// returns the bytes it delivered (at most `most`), 0 at the end of the
// stream, or a negative number for a corrupt stream.
template <class Read>
std::unique_ptr<uint8_t[]> ReadGrowing(long length, Read read) {
    long capacity = std::max(1L, std::min(length, kFirstGzCapacity));
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
    if (!buffer) return nullptr;
    long filled = 0;
    while (filled < length) {
        if (filled == capacity) {
            const long grown = std::min(length, capacity * 2);
            std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[grown]);
            if (!bigger) return nullptr;
            std::memcpy(bigger.get(), buffer.get(), static_cast<size_t>(filled));
            buffer = std::move(bigger);
            capacity = grown;
        }
        const unsigned piece =
            static_cast<unsigned>(std::min(capacity - filled, static_cast<long>(kGzReadPiece)));
        const long got = read(buffer.get() + filled, piece);
        // The end of the stream before the trailer's size was reached, or a
        // corrupt stream: either way the record would be incomplete.
        if (got <= 0) return nullptr;
        filled += got;
    }
    return buffer;
}

}  // namespace

bool MediaVGM::CreateFromFile(FILE* file, long start, long newLength, long newLoop) {
    if (!file) return false;
    tessary::FileSource source(file, -1);
    return CreateFromSource(*this, source, start, newLength, newLoop);
}

bool MediaVGM::CreateFromFileGz(gzFile file, long start, long newLength, long newLoop) {
    if (!file || !FitsInRecord(start, newLength)) return false;
    if (gzseek(file, start, SEEK_SET) != start) return false;
    std::unique_ptr<uint8_t[]> buffer =
        ReadGrowing(newLength, [file](uint8_t* to, unsigned most) { return long{gzread(file, to, most)}; });
    if (!buffer) return false;
    Fill(*this, std::move(buffer), newLength, newLoop);
    return true;
}

int tessary::LoadVgmFrom(SoundDriver& driver, ByteSource& source, SoundFile& entry) {
    const int64_t size = source.size();
    if (size < kHeaderSize) return kTooShort;

    uint8_t bytes[kHeaderSize];
    if (!source.ReadAt(0, bytes, kHeaderSize)) return kCannotRead;

    VgmLayout layout;
    const int check = CheckHeader(VgmHeader(bytes), size, LoopWanted(entry), &layout);
    if (check != kLoaded) return check;

    const long length = static_cast<long>(size - layout.start);
    if (OverLimit(driver, length)) return LOAD_OVER_LIMIT;
    MediaVGM record;
    if (!CreateFromSource(record, source, layout.start, length, layout.loop)) {
        return kCannotRead;
    }
    ReadPsgNoiseForm(bytes, record);
    return Append(driver, std::move(record), entry, MEDIA_VGM);
}

int tessary::LoadVgzFrom(SoundDriver& driver, ByteSource& source, SoundFile& entry) {
    // The gzip trailer's last four bytes hold the uncompressed size modulo
    // 2^32; it stands for the file size in every check. A file too short to
    // hold a trailer is taken as an empty stream.
    int64_t size = 0;
    uint8_t trailer[4];
    if (source.size() >= 4 && source.ReadAt(source.size() - 4, trailer, 4)) size = ReadLe32(trailer);

    GzipStream stream(source);
    if (!stream.IsGzip()) return kCannotOpen;
    if (size < kHeaderSize) return kTooShort;

    uint8_t bytes[kHeaderSize];
    if (stream.Read(bytes, kHeaderSize) != kHeaderSize) return kCannotRead;

    VgmLayout layout;
    const int check = CheckHeader(VgmHeader(bytes), size, LoopWanted(entry), &layout);
    if (check != kLoaded) return check;

    // The kept data starts at or after the end of the header just read.
    // The trailer's size is checked against the limit before anything more
    // is decompressed, and the buffer grows only with what really
    // decompresses, so neither a large claim nor a large stream costs more.
    const long length = static_cast<long>(size - layout.start);
    if (OverLimit(driver, length)) return LOAD_OVER_LIMIT;
    if (!FitsInRecord(layout.start, length) || !stream.Skip(layout.start - kHeaderSize)) return kCannotRead;
    std::unique_ptr<uint8_t[]> data =
        ReadGrowing(length, [&stream](uint8_t* to, unsigned most) { return stream.Read(to, most); });
    if (!data) return kCannotRead;
    MediaVGM record;
    Fill(record, std::move(data), length, layout.loop);
    ReadPsgNoiseForm(bytes, record);
    return Append(driver, std::move(record), entry, MEDIA_VGZ);
}
