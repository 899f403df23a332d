// Loading GYM register dumps.
//
// A GYM file here is nothing but its command stream: no identifier, no header,
// any size. The loader keeps every byte and appends the end marker 4, so the
// player always finds an end even in an empty or truncated file. The bank
// entry's loop setting is only a switch: a repeat always starts at the first
// byte.
//
// Result codes:
//   0 loaded
//   1 the file cannot be opened, or is no regular file (from memory: no bytes
//     were given)
//   2 the bytes cannot all be read into memory (the file changed or ended
//     early, it is too large for a record, or the list is full)
//  35 (LOAD_OVER_LIMIT, shared by every loader) the record (the file and
//     its end marker) would pass the driver's loadLimits.chipLogBytes
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "driver/media_list.h"
#include "driver/loaders.h"
#include "driver/tessary.h"

namespace {

constexpr int kLoaded = 0;
// (1, the file cannot be opened, is tessary::kLoadCannotOpen, given before a
// GYM loader sees the source.)
constexpr int kCannotRead = 2;

constexpr uint8_t kEndMarker = 4;

}  // namespace

namespace {

// Fills the record with `length` - 1 bytes from `start` of a source and the
// end marker.
bool CreateFromSource(MediaGYM& record, tessary::ByteSource& source, long start, long length, long loop) {
    // length counts the end marker, so it is at least 1.
    if (start < 0 || length < 1 || length > std::numeric_limits<int32_t>::max()) return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length]);
    if (!buffer) return false;
    const size_t sourceBytes = static_cast<size_t>(length - 1);
    if (!source.ReadAt(start, buffer.get(), sourceBytes)) return false;
    buffer[sourceBytes] = kEndMarker;
    record.data = std::move(buffer);
    record.length = static_cast<int32_t>(length);
    record.loop = static_cast<double>(loop);
    return true;
}

}  // namespace

bool MediaGYM::CreateFromFile(FILE* file, long start, long newLength, long newLoop) {
    if (!file) return false;
    tessary::FileSource source(file, -1);
    return CreateFromSource(*this, source, start, newLength, newLoop);
}

int tessary::LoadGymFrom(SoundDriver& driver, ByteSource& source, SoundFile& entry) {
    const int64_t size = source.size();
    if (size < 0) return kCannotRead;
    if (static_cast<uint64_t>(size) + 1 > driver.loadLimits.chipLogBytes) return LOAD_OVER_LIMIT;
    if (size >= std::numeric_limits<int32_t>::max()) return kCannotRead;

    // A negative (or NaN) setting plays once.
    const long loop = entry.loop >= 0.0 ? 0 : -1;

    MediaGYM record;
    if (!CreateFromSource(record, source, 0, static_cast<long>(size + 1), loop)) return kCannotRead;
    if (!AppendRecord(driver.gymList, driver.gymCount, std::move(record), &entry, MEDIA_GYM)) return kCannotRead;
    return kLoaded;
}
