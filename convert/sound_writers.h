// The two files the sound converter writes: the canonical 16-bit WAV the
// driver's WAV loader takes, and Ogg Vorbis (libvorbisenc). Internal to the
// converter library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessary::convert {

// Interleaved float samples (full scale -1 to 1) of one or two channels.
struct FloatSound {
    std::vector<float> samples;
    int channels = 1;
    long rate = 0;
    uint64_t frames() const { return samples.size() / static_cast<size_t>(channels); }
};

// The canonical 44-byte-header WAV of 16-bit samples. With `dither`, each
// sample gets TPDF dither before it is rounded (samples of exact zero stay
// zero: digital silence stays silent); without it, it is rounded as it is.
// Samples beyond full scale are held to it; `clipped` tells whether any were.
std::vector<uint8_t> WriteWav16(const FloatSound& sound, bool dither, bool& clipped);

// An Ogg Vorbis file of the sound at `quality` on oggenc's scale (-1 to 10).
// False, with the reason, when the encoder takes no such stream.
bool WriteOggVorbis(const FloatSound& sound, float quality, std::vector<uint8_t>& out, std::string& reason);

}  // namespace tessary::convert
