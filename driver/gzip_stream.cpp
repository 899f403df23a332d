#include "driver/gzip_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tessary {

namespace {

// Window bits for inflate: 15 (the largest window) plus 16 for the gzip
// wrapper, whose header and trailer inflate checks itself.
constexpr int kGzipWindowBits = 15 + 16;

}  // namespace

GzipStream::GzipStream(ByteSource& source)
    : source_(source), in_(new (std::nothrow) uint8_t[kPiece]), out_(new (std::nothrow) uint8_t[kPiece]) {
    if (!in_ || !out_ || !MemberStartsAt(0)) return;
    ready_ = inflateInit2(&z_, kGzipWindowBits) == Z_OK;
}

GzipStream::~GzipStream() {
    if (ready_) inflateEnd(&z_);
}

bool GzipStream::MemberStartsAt(int64_t offset) {
    uint8_t magic[2];
    return source_.size() - offset >= 2 && source_.ReadAt(offset, magic, 2) && magic[0] == 0x1F &&
           magic[1] == 0x8B;
}

bool GzipStream::Refill() {
    if (!ready_ || failed_ || ended_) return false;
    z_.next_out = out_.get();
    z_.avail_out = static_cast<uInt>(kPiece);
    while (z_.avail_out > 0) {
        if (z_.avail_in == 0) {
            const int64_t left = source_.size() - inputOffset_;
            const size_t take = static_cast<size_t>(std::min<int64_t>(left, kPiece));
            // A member that runs out of bytes before its end is cut short.
            if (take == 0 || !source_.ReadAt(inputOffset_, in_.get(), take)) {
                failed_ = true;
                break;
            }
            inputOffset_ += static_cast<int64_t>(take);
            z_.next_in = in_.get();
            z_.avail_in = static_cast<uInt>(take);
        }
        const int result = inflate(&z_, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            // Another member may follow; anything else after a member is
            // not part of the stream.
            if (!MemberStartsAt(inputOffset_ - z_.avail_in) || inflateReset(&z_) != Z_OK) {
                ended_ = true;
                break;
            }
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            failed_ = true;  // a damaged stream or a wrong trailer
            break;
        }
    }
    // A failure in a piece withholds the whole piece, as gzread does.
    outHave_ = failed_ ? 0 : kPiece - z_.avail_out;
    outNext_ = 0;
    return outHave_ > 0;
}

long GzipStream::Read(uint8_t* out, size_t count) {
    size_t delivered = 0;
    while (delivered < count) {
        if (outNext_ == outHave_ && !Refill()) break;
        const size_t n = std::min(count - delivered, outHave_ - outNext_);
        std::memcpy(out + delivered, out_.get() + outNext_, n);
        outNext_ += n;
        delivered += n;
    }
    if (failed_ || !ready_) return -1;
    return static_cast<long>(delivered);
}

bool GzipStream::Skip(long count) {
    uint8_t sink[4096];
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<long>(count, sizeof sink));
        if (Read(sink, n) != static_cast<long>(n)) return false;
        count -= static_cast<long>(n);
    }
    return true;
}

}  // namespace tessary
