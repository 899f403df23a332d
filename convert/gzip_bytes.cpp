#include "convert/gzip_bytes.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace tessary::convert {
namespace {

constexpr int kGzipWindow = 15 + 16;  // the largest window, with the gzip wrapper
constexpr size_t kPiece = 1u << 16;
// zlib counts in 32-bit units; larger inputs go in pieces.
constexpr size_t kLargestFeed = std::numeric_limits<uInt>::max();

}  // namespace

bool IsGzip(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 0x1F && data[1] == 0x8B; }

GunzipResult Gunzip(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    z_stream z{};
    if (inflateInit2(&z, kGzipWindow) != Z_OK) return GunzipResult::kDamaged;
    GunzipResult failure = GunzipResult::kDamaged;
    size_t fed = 0;
    uint8_t piece[kPiece];
    int result = Z_OK;
    for (;;) {
        if (z.avail_in == 0 && fed < size) {
            const size_t feed = std::min(size - fed, kLargestFeed);
            z.next_in = const_cast<Bytef*>(data + fed);
            z.avail_in = static_cast<uInt>(feed);
            fed += feed;
        }
        z.next_out = piece;
        z.avail_out = kPiece;
        result = inflate(&z, Z_NO_FLUSH);
        const size_t produced = kPiece - z.avail_out;
        if (out.size() + produced > limit) {
            failure = GunzipResult::kTooLarge;
            break;
        }
        out.insert(out.end(), piece, piece + produced);
        if (result == Z_STREAM_END) {
            // Another member may follow; anything else after the end is ignored,
            // as gzip itself does with trailing zeros.
            const size_t rest = z.avail_in + (size - fed);
            const uint8_t* next = z.next_in;
            if (rest >= 2 && IsGzip(next, rest) && inflateReset(&z) == Z_OK) continue;
            inflateEnd(&z);
            return GunzipResult::kDone;
        }
        // Damage, or the input used up before the stream's end.
        if (result != Z_OK && result != Z_BUF_ERROR) break;
        if (result == Z_BUF_ERROR && z.avail_in == 0 && fed == size) break;
    }
    inflateEnd(&z);
    out.clear();
    return failure;
}

std::vector<uint8_t> Gzip(const std::vector<uint8_t>& bytes) {
    z_stream z{};
    std::vector<uint8_t> out;
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
    size_t fed = 0;
    uint8_t piece[kPiece];
    int result = Z_OK;
    do {
        if (z.avail_in == 0 && fed < bytes.size()) {
            const size_t feed = std::min(bytes.size() - fed, kLargestFeed);
            z.next_in = const_cast<Bytef*>(bytes.data() + fed);
            z.avail_in = static_cast<uInt>(feed);
            fed += feed;
        }
        z.next_out = piece;
        z.avail_out = kPiece;
        result = deflate(&z, fed == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        out.insert(out.end(), piece, piece + (kPiece - z.avail_out));
    } while (result != Z_STREAM_END && result != Z_STREAM_ERROR);
    deflateEnd(&z);
    if (result != Z_STREAM_END) out.clear();
    return out;
}

}  // namespace tessary::convert
