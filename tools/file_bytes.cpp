/*
 * Reads and writes whole files through POSIX descriptors, reporting failure as false plus a reason
 * in `error`. Reading checks type and size on the opened descriptor before it allocates anything.
 * Writing prepares a complete temporary file and makes it visible under the real name only as the
 * last step.
 */
#include "tools/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tools {

bool IsRegularFile(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a regular file counts as one.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool ReadFileBytes(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    // Opened without waiting: opening a named pipe would otherwise wait for
    // a writer, and it is refused just after (a regular file reads the same).
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    struct stat info;
    // Asking the descriptor rather than the path ensures that the file checked is the one read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        error = "not a regular file";
        return false;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) {
        error = std::string("cannot open the file: ") + std::strerror(errno);
        // Until fdopen succeeds the descriptor is still ours to close; afterwards fclose closes it
        // too. The message is built first because close may change errno.
        close(fd);
        return false;
    }
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        std::fclose(file);
        error = "the file is larger than " + std::to_string(limit >> 20) + " MiB";
        return false;
    }
    bytes.resize(static_cast<size_t>(info.st_size));
    // The extra fgetc must hit the end, which catches a file that grew after fstat; a short fread
    // catches one that shrank. An empty file passes with no bytes.
    const bool whole = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fgetc(file) == EOF;
    std::fclose(file);
    if (!whole) {
        bytes.clear();
        error = "the file cannot be read in full (it changed while it was read?)";
    }
    return whole;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the permissions a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    // `failure` keeps the first error number; later steps are skipped once it is set, except
    // close.
    int failure = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    for (size_t done = 0; !failure && done < bytes.size();) {
        const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write of 0 bytes sets no errno, so EIO stands in and the loop cannot spin for
            // ever.
            failure = wrote < 0 ? errno : EIO;
        } else {
            done += static_cast<size_t>(wrote);
        }
    }
    // The data must reach the disk before the rename, or a crash could leave `path` naming an
    // incomplete file.
    if (!failure && fsync(fd) != 0) failure = errno;
    if (close(fd) != 0 && !failure) failure = errno;
    if (!failure && std::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
    if (failure) {
        error = std::strerror(failure);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace tools
