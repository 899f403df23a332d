// Opening a sound file for a loader: one place for what every loader needs
// first, a handle that closes itself and the file's size.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <memory>

namespace tessary {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens `path` for binary reading and finds its size in bytes, leaving the
// position at the start. Only a regular file qualifies: a folder or a device
// opens but is no sound file, and its size means nothing. Returns a null
// handle when the file cannot be opened or sized.
inline FileHandle OpenSoundFile(const char* path, long& size) {
    size = -1;
    FileHandle file(std::fopen(path, "rb"));
    if (!file) return nullptr;
    struct stat status;
    if (fstat(fileno(file.get()), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return nullptr;
    size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return nullptr;
    return file;
}

}  // namespace tessary
