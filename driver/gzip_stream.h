// Decompressing a gzip file (a VGZ chip log) from a byte source with zlib's
// inflate, read front to back.
//
// It reads as zlib's own gzread does: members that follow one another are
// one stream, bytes after the last member that begin no new member are
// ignored, and each member's trailer (CRC-32 and length) is checked where
// the member ends. Decompression runs ahead of the reader by one piece of
// 16 KiB, as gzread's does, so in a short stream a damaged trailer is found
// while the first bytes are read.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "driver/byte_source.h"

namespace tessary {

class GzipStream {
public:
    explicit GzipStream(ByteSource& source);
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // The source begins with the gzip identification bytes 1F 8B (and the
    // decompressor and its buffers could be set up).
    bool IsGzip() const { return ready_; }

    // Delivers up to `count` decompressed bytes into `out`: `count`, fewer
    // only where the stream ends, or -1 once the stream proved corrupt or
    // could not be read.
    long Read(uint8_t* out, size_t count);
    // Reads and drops `count` bytes; true when all of them were there.
    bool Skip(long count);

private:
    // Decompresses the next piece ahead; false at the end or on a failure.
    bool Refill();
    // True when the source holds the start of another member at `offset`.
    bool MemberStartsAt(int64_t offset);

    static constexpr size_t kPiece = 16384;

    ByteSource& source_;
    z_stream z_{};
    bool ready_ = false;
    bool failed_ = false;
    bool ended_ = false;
    int64_t inputOffset_ = 0;  // next byte of the source to hand to inflate
    // On the heap: a game may load on a thread with a small stack.
    std::unique_ptr<uint8_t[]> in_;
    std::unique_ptr<uint8_t[]> out_;
    size_t outHave_ = 0;       // decompressed bytes in out_
    size_t outNext_ = 0;       // the next of them to deliver
};

}  // namespace tessary
