// Small Ogg Vorbis streams made from synthesized audio with the reference
// encoder (libvorbisenc): any channel count, rate or chain, and no binary
// files to keep. Used by the tests and the benchmarks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <vorbis/vorbisenc.h>

namespace vorbis_test {

using Planes = std::vector<std::vector<float>>;  // one vector of samples (-1 to 1) per channel

// A page's bytes as they stand in a file: its header, then its body.
inline void AppendPage(const ogg_page& page, std::vector<uint8_t>& bytes) {
    bytes.insert(bytes.end(), page.header, page.header + page.header_len);
    bytes.insert(bytes.end(), page.body, page.body + page.body_len);
}

// Encodes the planes as one logical Ogg Vorbis stream with serial number
// `serial`. Returns no bytes if the encoder refuses.
inline std::vector<uint8_t> Encode(const Planes& planes, long rate, float quality = 0.6f, int serial = 1) {
    std::vector<uint8_t> bytes;
    const int channels = static_cast<int>(planes.size());
    const long frames = channels > 0 ? static_cast<long>(planes[0].size()) : 0;

    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return bytes;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    ogg_page page;
    auto keep = [&bytes](const ogg_page& p) { AppendPage(p, bytes); };

    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);
    while (ogg_stream_flush(&stream, &page) != 0) keep(page);

    auto drain = [&]() {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) keep(page);
            }
        }
    };
    constexpr long kChunk = 1024;
    for (long start = 0; start < frames; start += kChunk) {
        const long count = std::min(kChunk, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        for (int c = 0; c < channels; ++c) {
            for (long i = 0; i < count; ++i) buffer[c][i] = planes[c][start + i];
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        drain();
    }
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) keep(page);

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return bytes;
}

// The stream with the granule position (the sample count so far) of its last
// page replaced, and that page's checksum made right again.
inline std::vector<uint8_t> WithLastGranule(const std::vector<uint8_t>& stream, ogg_int64_t granule) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(stream.size()));
    std::copy(stream.begin(), stream.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(stream.size()));
    std::vector<std::vector<uint8_t>> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        pages.emplace_back();
        AppendPage(page, pages.back());
    }
    ogg_sync_clear(&sync);

    std::vector<uint8_t>& last = pages.back();
    for (int i = 0; i < 8; ++i) last[6 + i] = static_cast<uint8_t>(static_cast<uint64_t>(granule) >> (8 * i));
    ogg_page rewritten;
    rewritten.header = last.data();
    rewritten.header_len = 27 + last[26];  // fixed header and segment table
    rewritten.body = last.data() + rewritten.header_len;
    rewritten.body_len = static_cast<long>(last.size()) - rewritten.header_len;
    ogg_page_checksum_set(&rewritten);

    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& bytes : pages) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// A hand-made stream that decodes to far more than its size: the three
// headers of a stream of silence at the lowest quality, then one of its
// long-block audio packets `count` times over (silence codes in a couple of
// bytes a packet, each worth half a long block: 2048 frames at 44100 Hz),
// as many as make `frames` frames. The pages carry the true sample count,
// or, when
// `lastGranule` is not negative, the last page claims that many samples
// instead (as a damaged or crafted file might). Empty if the encoder
// refuses.
inline std::vector<uint8_t> RepeatedSilence(int channels, long rate, int64_t frames, ogg_int64_t lastGranule = -1) {
    std::vector<uint8_t> bytes;
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    const int ready = vorbis_encode_init_vbr(&info, channels, rate, -0.1f);
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_packet headers[3];
    ogg_packet silent{};
    std::vector<uint8_t> silentBytes;
    if (ready == 0) {
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        ogg_stream_state stream;
        ogg_stream_init(&stream, 7);
        vorbis_analysis_headerout(&dsp, &comment, &headers[0], &headers[1], &headers[2]);
        for (ogg_packet& header : headers) ogg_stream_packetin(&stream, &header);
        ogg_page page;
        auto keep = [&bytes](const ogg_page& p) { AppendPage(p, bytes); };
        while (ogg_stream_flush(&stream, &page) != 0) keep(page);
        // Encode two seconds of silence; keep a packet from the middle.
        const int encoded = static_cast<int>(2 * rate);
        float** buffer = vorbis_analysis_buffer(&dsp, encoded);
        for (int c = 0; c < channels; ++c) std::fill(buffer[c], buffer[c] + encoded, 0.0f);
        vorbis_analysis_wrote(&dsp, encoded);
        vorbis_analysis_wrote(&dsp, 0);
        std::vector<std::vector<uint8_t>> packets;
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            }
        }
        silentBytes = packets.at(packets.size() / 2);
        silent.packet = silentBytes.data();
        silent.bytes = static_cast<long>(silentBytes.size());
        // Each packet after the first adds half a long block.
        const ogg_int64_t step = vorbis_packet_blocksize(&info, &silent) / 2;
        const int64_t count = frames / step + 1;
        for (int64_t i = 0; i < count; ++i) {
            silent.packetno = 3 + i;
            silent.granulepos = i * step;
            silent.e_o_s = i + 1 == count;
            if (silent.e_o_s && lastGranule >= 0) silent.granulepos = lastGranule;
            ogg_stream_packetin(&stream, &silent);
            while (ogg_stream_pageout(&stream, &page) != 0) keep(page);
        }
        while (ogg_stream_flush(&stream, &page) != 0) keep(page);
        ogg_stream_clear(&stream);
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return bytes;
}

// `channels` planes of `frames` samples: a sine of `amplitude` at `hertz` in
// plane `active` (all planes when it is negative), silence elsewhere.
inline Planes Tone(int channels, long frames, long rate, int active, double hertz = 440.0,
                   double amplitude = 0.5) {
    constexpr double kPi = 3.14159265358979323846;
    Planes planes(channels, std::vector<float>(frames, 0.0f));
    for (int c = 0; c < channels; ++c) {
        if (active >= 0 && c != active) continue;
        for (long i = 0; i < frames; ++i) {
            planes[c][i] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hertz * i / rate));
        }
    }
    return planes;
}

}  // namespace vorbis_test
