/*
 * Turns a FloatSound into a complete sound file in memory, as 16-bit PCM WAV or Ogg Vorbis. The
 * WAV path writes the header, then scales, rounds and stores the samples one by one. The Vorbis
 * path sets up a VorbisEncoder, asks ready() whether the library took the settings, and calls
 * Encode, where samples become blocks, then packets, then Ogg pages appended to the caller's
 * vector.
 */
#include "convert/sound_writers.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessary::convert {
namespace {

void PutLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
// Low half first, so 0x12345678 goes out as 78 56 34 12.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}
void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// Uniform numbers in [-0.5, 0.5) from a fixed seed (xorshift32): the same
// sound always gets the same dither.
class DitherNoise {
public:
    // The state's top 24 bits over 2^24 give [0, 1), then a half comes off. The state must not be
    // zero, which xorshift would repeat forever; a nonzero seed never leads there.
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_ >> 8) / 16777216.0 - 0.5;
    }

private:
    uint32_t state_ = 0x2545F491u;
};

// The encoder's state for one stream, cleared when it goes.
class VorbisEncoder {
public:
    VorbisEncoder(int channels, long rate, float quality) {
        // These two are initialised before the setup that can fail, so the destructor can clear
        // them in either case. The other three exist only once ready_ is true.
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
        ready_ = vorbis_encode_init_vbr(&info_, channels, rate, quality) == 0;
        if (!ready_) return;
        vorbis_comment_add_tag(&comment_, "ENCODER", "tessary-convert (libvorbisenc)");
        vorbis_analysis_init(&dsp_, &info_);
        vorbis_block_init(&dsp_, &block_);
        ogg_stream_init(&stream_, 0x54455353);  // a fixed serial number: the same input gives the same file
    }
    ~VorbisEncoder() {
        if (ready_) {
            ogg_stream_clear(&stream_);
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    // dsp_ holds a pointer to info_, and block_ one to dsp_; a copy would still point into the old
    // object.
    VorbisEncoder(const VorbisEncoder&) = delete;
    VorbisEncoder& operator=(const VorbisEncoder&) = delete;

    bool ready() const { return ready_; }

    // Needs ready(), and runs once per encoder because it ends the stream.
    void Encode(const std::vector<float>& samples, int channels, std::vector<uint8_t>& out) {
        ogg_packet identification, comments, codebooks;
        vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks);
        ogg_stream_packetin(&stream_, &identification);
        ogg_stream_packetin(&stream_, &comments);
        ogg_stream_packetin(&stream_, &codebooks);
        Flush(out);  // the headers on pages of their own, as the format asks

        constexpr size_t kPiece = 4096;
        const size_t frames = samples.size() / static_cast<size_t>(channels);
        for (size_t start = 0; start < frames; start += kPiece) {
            // The last piece may be shorter: 10000 frames go in as 4096, 4096 and 1808.
            const size_t count = std::min(kPiece, frames - start);
            // The library owns these planes, so they are asked for again before each piece.
            float** planes = vorbis_analysis_buffer(&dsp_, static_cast<int>(count));
            for (size_t i = 0; i < count; ++i) {
                for (int c = 0; c < channels; ++c) {
                    // Interleaved to planar: in stereo, frame 5 of the second channel is sample
                    // 11.
                    planes[c][i] = std::clamp(samples[(start + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)],
                                              -1.0f, 1.0f);
                }
            }
            vorbis_analysis_wrote(&dsp_, static_cast<int>(count));
            Drain(out);
        }
        // A count of zero marks the end of the stream. Drain then fetches the blocks still held
        // back, and Flush writes the last, partly filled page.
        vorbis_analysis_wrote(&dsp_, 0);
        Drain(out);
        Flush(out);
    }

private:
    // A page only points into the stream's own memory, which later calls reuse, so its bytes are
    // copied at once.
    void Keep(const ogg_page& page, std::vector<uint8_t>& out) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    void Flush(std::vector<uint8_t>& out) {
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page) != 0) Keep(page, out);
    }
    // Takes every block that is ready and writes only pages that have filled up; the rest waits in
    // stream_ for a later Drain or Flush.
    void Drain(std::vector<uint8_t>& out) {
        ogg_packet packet;
        ogg_page page;
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            // No packet is passed here: the bitrate stage below hands the packets out.
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
                ogg_stream_packetin(&stream_, &packet);
                while (ogg_stream_pageout(&stream_, &page) != 0) Keep(page, out);
            }
        }
    }

    vorbis_info info_;
    vorbis_comment comment_;
    vorbis_dsp_state dsp_;
    vorbis_block block_;
    ogg_stream_state stream_;
    bool ready_ = false;
};

}  // namespace

std::vector<uint8_t> WriteWav16(const FloatSound& sound, bool dither, bool& clipped) {
    const uint32_t channels = static_cast<uint32_t>(sound.channels);
    const uint32_t blockAlign = channels * 2;
    const uint32_t dataBytes = static_cast<uint32_t>(sound.samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    PutId(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 100 stereo frames make 400 data bytes, a
    // size of 436 and a file of 444.
    PutLe32(out, 36 + dataBytes);
    PutId(out, "WAVE");
    PutId(out, "fmt ");
    PutLe32(out, 16);
    PutLe16(out, 1);  // integer PCM
    PutLe16(out, channels);
    PutLe32(out, static_cast<uint32_t>(sound.rate));
    PutLe32(out, static_cast<uint32_t>(sound.rate) * blockAlign);
    PutLe16(out, blockAlign);
    PutLe16(out, 16);
    PutId(out, "data");
    PutLe32(out, dataBytes);

    DitherNoise noise;
    clipped = false;
    for (const float sample : sound.samples) {
        double v = static_cast<double>(sample) * 32768.0;
        // Two uniform numbers make the triangular distribution: one step
        // either way at most, its error independent of the signal.
        if (dither && sample != 0.0f) v += noise.Next() + noise.Next();
        // Halves round upward for both signs (-1.5 becomes -1), so every step has the same width
        // around zero.
        double rounded = std::floor(v + 0.5);
        if (rounded > 32767.0 || rounded < -32768.0) {
            // A sample of exactly 1.0 scales to 32768 and is held to 32767, yet does not count as
            // clipped; nor does one that only dither pushed over.
            clipped = clipped || std::fabs(static_cast<double>(sample)) > 1.0;
            rounded = std::clamp(rounded, -32768.0, 32767.0);
        }
        // Through int16_t first, since converting a negative double straight to an unsigned type
        // is undefined; -1 is stored as FF FF.
        PutLe16(out, static_cast<uint16_t>(static_cast<int16_t>(rounded)));
    }
    return out;
}

bool WriteOggVorbis(const FloatSound& sound, float quality, std::vector<uint8_t>& out, std::string& reason) {
    // The library's scale is a tenth of oggenc's: 5 becomes 0.5, and anything above 10 becomes
    // 1.0.
    VorbisEncoder encoder(sound.channels, sound.rate, std::clamp(quality, -1.0f, 10.0f) / 10.0f);
    if (!encoder.ready()) {
        reason = "the Vorbis encoder takes no " + std::string(sound.channels == 1 ? "mono" : "stereo") + " stream at " +
                 std::to_string(sound.rate) + " Hz at that quality";
        return false;
    }
    // Cleared only after the encoder is ready, so a refusal leaves the caller's bytes alone.
    out.clear();
    encoder.Encode(sound.samples, sound.channels, out);
    return true;
}

}  // namespace tessary::convert
