// Gzip-compressed VGM logs. An input that is a gzip file (it begins with the
// gzip magic 1F 8B) is loaded as it stands, damage and all: a corrupt deflate
// stream, a bad CRC, a trailer whose size lies. Any other input is taken as
// the uncompressed log, compressed here, and sometimes given a trailer that
// lies about the size, so that random changes reach the header checks and
// the player behind the decompression.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_driver.h"

namespace {

std::vector<uint8_t> Gzip(const uint8_t* data, size_t size) {
    z_stream z{};
    // windowBits 15 + 16: a gzip wrapper with header and trailer.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(size)) + 32);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) return {};
    return out;
}

const fuzz::InputFile kFile(".vgz");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
        return fuzz::LoadAndPlay(std::vector<uint8_t>(data, data + size), MEDIA_VGZ, kFile);
    }
    std::vector<uint8_t> log(data, data + size);
    fuzz::Choices choose(data, size);
    if (choose.Below(4) != 0) fuzz::RepairVgmEndOffset(log);
    std::vector<uint8_t> packed = Gzip(log.data(), log.size());
    if (packed.size() >= 4 && choose.Below(8) == 0) {
        // A trailer whose size field lies: one more, one less, or huge.
        const uint32_t sizes[] = {static_cast<uint32_t>(size + 1), static_cast<uint32_t>(size - 1),
                                  0xFFFFFFFFu, 64u, static_cast<uint32_t>(size * 1000)};
        const uint32_t claimed = choose.Pick(sizes);
        for (int b = 0; b < 4; ++b) packed[packed.size() - 4 + b] = static_cast<uint8_t>(claimed >> (8 * b));
    }
    return fuzz::LoadAndPlay(packed, MEDIA_VGZ, kFile);
}
