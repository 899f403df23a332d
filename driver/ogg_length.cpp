#include "driver/ogg_length.h"

#include <algorithm>
#include <cstring>

namespace tessary {
namespace {

// Bytes of the file handed to the page reader at a time.
constexpr long kReadPiece = 64 * 1024;

// Counts the frames of one logical stream whose pages lie in bytes
// [begin, end) of the source, adding them to `frames`.
void CountLink(ByteSource& source, int64_t begin, int64_t end, long serial, vorbis_info* info, uint64_t enough,
               uint64_t& frames) {
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_sync_init(&sync);
    ogg_stream_init(&stream, static_cast<int>(serial));
    long previousBlock = 0;  // the first audio packet only primes the decoder
    for (int64_t at = begin; at < end && frames <= enough;) {
        const long piece = static_cast<long>(std::min<int64_t>(kReadPiece, end - at));
        char* buffer = ogg_sync_buffer(&sync, piece);
        if (!buffer || !source.ReadAt(at, buffer, static_cast<size_t>(piece))) break;
        ogg_sync_wrote(&sync, piece);
        at += piece;
        ogg_page page;
        while (frames <= enough && ogg_sync_pageout(&sync, &page) == 1) {
            if (ogg_page_serialno(&page) != serial || ogg_stream_pagein(&stream, &page) != 0) continue;
            ogg_packet packet;
            int got;
            while (frames <= enough && (got = ogg_stream_packetout(&stream, &packet)) != 0) {
                if (got < 0) continue;  // a hole: pages were lost
                // Header packets and packets the set-up cannot read decode
                // to nothing.
                const long block = vorbis_packet_blocksize(info, &packet);
                if (block <= 0) continue;
                if (previousBlock > 0) frames += static_cast<uint64_t>(previousBlock / 4 + block / 4);
                previousBlock = block;
            }
        }
    }
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
}

}  // namespace

int64_t CountVorbisFrames(OggVorbis_File* file, ByteSource& source, uint64_t enough) {
    if (!file->seekable || file->links < 1 || !file->offsets || !file->serialnos || !file->vi) return -1;
    uint64_t frames = 0;
    for (int link = 0; link < file->links && frames <= enough; ++link) {
        // A link ends where the next begins; libvorbisfile's last offset is
        // the start of the file's last page, so the last link runs to the
        // end of the source.
        const int64_t end = link + 1 < file->links ? file->offsets[link + 1] : source.size();
        CountLink(source, file->offsets[link], end, file->serialnos[link], &file->vi[link], enough, frames);
    }
    return static_cast<int64_t>(std::min<uint64_t>(frames, INT64_MAX));
}

}  // namespace tessary
