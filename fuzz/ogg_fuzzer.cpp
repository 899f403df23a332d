// Ogg Vorbis files: the loader, the decoder as the driver drives it (chains,
// holes, channel layouts, the mix-down), the rate converter and the player.
//
// Every Ogg page carries a CRC, so almost any random change makes the page
// vanish before the Vorbis decoder sees it. Most inputs therefore have the
// CRC of each complete page recomputed here; the rest keep theirs, for the
// damaged-page paths.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_driver.h"

namespace {

// The Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, not reflected,
// initial value 0, computed over the page with its CRC field (bytes 22-25)
// set to 0.
uint32_t OggCrc(const uint8_t* bytes, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(bytes[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// A page: "OggS", version, flags, granule (8), serial (4), sequence (4),
// CRC (4), segment count, the lacing values, then the body.
void RepairPageCrcs(std::vector<uint8_t>& bytes) {
    constexpr size_t kFixedHeader = 27;
    size_t at = 0;
    while (at + kFixedHeader <= bytes.size()) {
        if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) {
            ++at;  // the decoder hunts for the next capture pattern the same way
            continue;
        }
        const size_t segments = bytes[at + 26];
        const size_t header = kFixedHeader + segments;
        if (at + header > bytes.size()) return;
        size_t body = 0;
        for (size_t s = 0; s < segments; ++s) body += bytes[at + kFixedHeader + s];
        if (at + header + body > bytes.size()) return;  // a cut page stays cut
        std::memset(bytes.data() + at + 22, 0, 4);
        const uint32_t crc = OggCrc(bytes.data() + at, header + body);
        for (int b = 0; b < 4; ++b) bytes[at + 22 + b] = static_cast<uint8_t>(crc >> (8 * b));
        at += header + body;
    }
}

const fuzz::InputFile kFile(".ogg");

}  // namespace

// libvorbisfile 1.3.7 (Debian 12) loses 8 bytes when it refuses some damaged
// headers: the list of stream serial numbers it builds while reading them is
// not freed on that failure path of ov_open (a plain C program that only
// calls ov_fopen on corpus/ogg/leak-libvorbisfile-failed-open shows it). The
// loader cannot reach that memory, so the leak checker passes over blocks
// that libvorbisfile itself allocates. A decoder the driver forgot to clear
// would still show, through the blocks that libogg and libvorbis allocate
// for it, and valgrind's check of the renders covers the success path.
//
// On a damaged chained file it also loses each link's vorbis_info set-up
// and comments when ov_open fails after reading the first link's headers
// (corpus/ogg/leak-libvorbisfile-failed-chained-open, its page checksums
// repaired as below; the plain C program shows it again, 27 KB per open).
// Those blocks are allocated inside libvorbis, and Debian's libraries have
// no frame pointers, so the fast unwinder stops at the libvorbis frame and
// never reaches libvorbisfile's: they are passed over by the two libvorbis
// functions that allocate them. The decoder state that ov_clear frees
// (vorbis_synthesis_init's blocks, libogg's buffers) still shows.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libvorbisfile.so\nleak:vorbis_info_init\nleak:vorbis_synthesis_headerin\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (fuzz::ShouldRepair(data, size)) RepairPageCrcs(bytes);
    return fuzz::LoadAndPlay(bytes, MEDIA_OGG, kFile);
}
