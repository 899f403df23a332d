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
//   1 the file cannot be opened, or is no regular file
//   2 the bytes cannot all be read into memory (the file changed or ended
//     early, it is too large for a record, or the list is full)
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "driver/media_list.h"
#include "driver/sound_file_reader.h"
#include "driver/tessary.h"

namespace {

constexpr int kLoaded = 0;
constexpr int kCannotOpen = 1;
constexpr int kCannotRead = 2;

constexpr uint8_t kEndMarker = 4;

}  // namespace

bool MediaGYM::CreateFromFile(FILE* file, long start, long newLength, long newLoop) {
    // newLength counts the end marker, so it is at least 1.
    if (!file || start < 0 || newLength < 1 || newLength > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[newLength]);
    if (!buffer) return false;
    const size_t fileBytes = static_cast<size_t>(newLength - 1);
    if (std::fseek(file, start, SEEK_SET) != 0) return false;
    if (std::fread(buffer.get(), 1, fileBytes, file) != fileBytes) return false;
    buffer[fileBytes] = kEndMarker;
    data = std::move(buffer);
    length = static_cast<int32_t>(newLength);
    loop = static_cast<double>(newLoop);
    return true;
}

int SoundDriver::LoadGYM(const char* path, SoundFile* entry) {
    long size = -1;
    const tessary::FileHandle file = tessary::OpenSoundFile(path, size);
    if (!file) return kCannotOpen;
    if (size >= std::numeric_limits<int32_t>::max()) return kCannotRead;

    // A negative (or NaN) setting plays once.
    const long loop = entry->loop >= 0.0 ? 0 : -1;

    MediaGYM record;
    if (!record.CreateFromFile(file.get(), 0, size + 1, loop)) return kCannotRead;
    if (!tessary::AppendRecord(gymList, gymCount, std::move(record), entry)) return kCannotRead;
    return kLoaded;
}
