#include "convert/gzip_bytes.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "driver/byte_source.h"
#include "driver/gzip_stream.h"

namespace tessary::convert {
namespace {

constexpr int kGzipWindow = 15 + 16;  // the largest window, with the gzip wrapper
constexpr size_t kPiece = 1u << 16;
// zlib counts in 32-bit units; larger inputs go in pieces.
constexpr size_t kLargestFeed = std::numeric_limits<uInt>::max();

}  // namespace

bool IsGzip(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 0x1F && data[1] == 0x8B; }

GunzipResult Gunzip(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
    // The driver's VGZ reader: every member one after the other, anything
    // else after a member ignored, as gzip itself does with trailing zeros.
    out.clear();
    MemorySource source(data, size);
    GzipStream stream(source);
    if (!stream.IsGzip()) return GunzipResult::kDamaged;
    std::vector<uint8_t> piece(kPiece);
    for (;;) {
        const long got = stream.Read(piece.data(), piece.size());
        if (got == 0) return GunzipResult::kDone;
        const bool tooLarge = got > 0 && out.size() + static_cast<size_t>(got) > limit;
        if (got < 0 || tooLarge) {
            out.clear();
            return tooLarge ? GunzipResult::kTooLarge : GunzipResult::kDamaged;
        }
        out.insert(out.end(), piece.begin(), piece.begin() + got);
    }
}

std::vector<uint8_t> Gzip(const std::vector<uint8_t>& bytes) {
    z_stream z{};
    std::vector<uint8_t> out;
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
    size_t fed = 0;
    std::vector<uint8_t> piece(kPiece);
    int result = Z_OK;
    do {
        if (z.avail_in == 0 && fed < bytes.size()) {
            const size_t feed = std::min(bytes.size() - fed, kLargestFeed);
            z.next_in = const_cast<Bytef*>(bytes.data() + fed);
            z.avail_in = static_cast<uInt>(feed);
            fed += feed;
        }
        z.next_out = piece.data();
        z.avail_out = kPiece;
        result = deflate(&z, fed == bytes.size() ? Z_FINISH : Z_NO_FLUSH);
        out.insert(out.end(), piece.begin(), piece.begin() + (kPiece - z.avail_out));
    } while (result != Z_STREAM_END && result != Z_STREAM_ERROR);
    deflateEnd(&z);
    if (result != Z_STREAM_END) out.clear();
    return out;
}

}  // namespace tessary::convert
