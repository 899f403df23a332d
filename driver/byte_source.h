// Where a loader's bytes come from: a sound file, or a buffer the host owns
// (an entry of a game's asset archive). Every loader reads through this one
// seam, so a file and a buffer holding the same bytes pass the same checks in
// the same order, give the same codes and the same record, and a refusal
// leaves nothing behind either way.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tessary {

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // The number of bytes there are to read; -1 when not known.
    int64_t size() const { return size_; }

    // Copies `count` bytes from `offset` into `out`. False, with `out` in any
    // state, unless every byte could be read: a file that changed or failed
    // under the loader, or a range beyond the end of a buffer.
    virtual bool ReadAt(int64_t offset, void* out, size_t count) = 0;

protected:
    explicit ByteSource(int64_t size) : size_(size) {}

private:
    int64_t size_;
};

// A buffer the host owns and keeps unchanged while the loader runs.
class MemorySource final : public ByteSource {
public:
    MemorySource(const void* bytes, size_t size)
        : ByteSource(static_cast<int64_t>(size)), bytes_(static_cast<const uint8_t*>(bytes)) {}

    bool ReadAt(int64_t offset, void* out, size_t count) override {
        if (offset < 0 || offset > size() || count > static_cast<uint64_t>(size() - offset)) return false;
        if (count > 0) std::memcpy(out, bytes_ + offset, count);
        return true;
    }

private:
    const uint8_t* bytes_;
};

// An open file, read at explicit offsets (the file position is the source's
// own). The file is not closed by the source.
class FileSource final : public ByteSource {
public:
    FileSource(FILE* file, int64_t size) : ByteSource(size), file_(file) {}

    bool ReadAt(int64_t offset, void* out, size_t count) override {
        if (!file_ || offset < 0) return false;
        if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        return std::fread(out, 1, count, file_) == count;
    }

private:
    FILE* file_;
};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens `path` for binary reading and finds its size in bytes. Only a
// regular file qualifies: a folder or a device is no sound file, and its size
// means nothing. The file is opened without blocking and checked before a
// byte is read, so a named pipe with no writer (which would block a plain
// open, and then every read, forever) is refused at once. Returns a null
// handle when the path is null or the file cannot be opened or sized.
inline FileHandle OpenSoundFile(const char* path, int64_t& size) {
    size = -1;
    if (!path) return nullptr;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        close(fd);
        return nullptr;
    }
    // A regular file never blocks; reads go back to the ordinary mode.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FileHandle file(fdopen(fd, "rb"));
    if (!file) {
        close(fd);
        return nullptr;
    }
    size = static_cast<int64_t>(status.st_size);
    return file;
}

}  // namespace tessary
