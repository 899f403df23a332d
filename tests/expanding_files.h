// Chip logs built to expand: a VGM 1.50 log of any size, its bytes after the
// header all zero (bytes no command uses, which a player steps over),
// gzip-compressed a piece at a time so that even gigabytes are never held
// (deflate packs runs of zeros a thousand to one). Used by the tests and the
// benchmarks of the load limits. (Ogg Vorbis streams that expand are made by
// vorbis_test::RepeatedSilence.)
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace expanding_files {

inline void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<uint8_t>(value >> (8 * b));
}

// The 64-byte header of a VGM 1.50 file of `size` bytes (data from 0x40).
inline std::vector<uint8_t> VgmHeader(uint64_t size) {
    std::vector<uint8_t> header(64, 0);
    std::copy_n("Vgm ", 4, header.begin());
    PutLe32(header, 0x04, static_cast<uint32_t>(size - 4));
    PutLe32(header, 0x08, 0x150);
    PutLe32(header, 0x34, 0x0C);
    return header;
}

// The gzip file of a VGM log of `size` bytes of which all but the header
// are zeros.
inline std::vector<uint8_t> ZeroLogGz(uint64_t size) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::vector<uint8_t> header = VgmHeader(size);
    const std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> out;
    std::vector<uint8_t> piece(1 << 16);
    auto feed = [&](const std::vector<uint8_t>& in, size_t count, int flush) {
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(count);
        do {
            z.next_out = piece.data();
            z.avail_out = static_cast<uInt>(piece.size());
            deflate(&z, flush);
            out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    uint64_t left = size - header.size();
    feed(header, header.size(), left == 0 ? Z_FINISH : Z_NO_FLUSH);
    while (left > 0) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        left -= count;
        feed(zeros, count, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&z);
    return out;
}

}  // namespace expanding_files
