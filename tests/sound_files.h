// Sound files of any format libsndfile writes, made in the test from
// synthesized samples: no binary files to keep, and the exact samples that
// went in are known.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sound_files {

constexpr double kPi = 3.14159265358979323846;

struct Sound {
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    int channels = 1;
    int rate = 48000;
    std::vector<float> samples;         // interleaved, full scale -1 to 1
    std::vector<std::pair<uint32_t, uint32_t>> loops;  // forward loops: start, end frame

    long frames() const { return static_cast<long>(samples.size()) / channels; }
};

// `frames` frames of `channels` channels, channel c a sine of `hertz[c]` Hz
// at `amplitude` (0 Hz: a constant of `amplitude`).
inline std::vector<float> Tones(int channels, long frames, int rate, const std::vector<double>& hertz,
                                double amplitude) {
    std::vector<float> samples(static_cast<size_t>(frames * channels));
    for (long i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double f = hertz[static_cast<size_t>(c) % hertz.size()];
            samples[static_cast<size_t>(i * channels + c)] =
                static_cast<float>(f == 0.0 ? amplitude : amplitude * std::sin(2.0 * kPi * f * i / rate));
        }
    }
    return samples;
}

// Where libsndfile writes to: a growing buffer.
struct Buffer {
    std::vector<uint8_t> bytes;
    sf_count_t position = 0;
};

inline sf_count_t BufferLength(void* user) { return static_cast<sf_count_t>(static_cast<Buffer*>(user)->bytes.size()); }
inline sf_count_t BufferSeek(sf_count_t offset, int whence, void* user) {
    auto& b = *static_cast<Buffer*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? b.position : static_cast<sf_count_t>(b.bytes.size());
    b.position = base + offset;
    return b.position;
}
inline sf_count_t BufferRead(void* out, sf_count_t count, void* user) {
    auto& b = *static_cast<Buffer*>(user);
    const sf_count_t left = static_cast<sf_count_t>(b.bytes.size()) - b.position;
    const sf_count_t n = count < left ? count : (left > 0 ? left : 0);
    if (n > 0) std::memcpy(out, b.bytes.data() + b.position, static_cast<size_t>(n));
    b.position += n;
    return n;
}
inline sf_count_t BufferWrite(const void* in, sf_count_t count, void* user) {
    auto& b = *static_cast<Buffer*>(user);
    if (b.position + count > static_cast<sf_count_t>(b.bytes.size())) b.bytes.resize(static_cast<size_t>(b.position + count));
    std::memcpy(b.bytes.data() + b.position, in, static_cast<size_t>(count));
    b.position += count;
    return count;
}
inline sf_count_t BufferTell(void* user) { return static_cast<Buffer*>(user)->position; }

// The file's bytes as libsndfile writes them; empty if it refuses.
inline std::vector<uint8_t> Write(const Sound& sound) {
    SF_VIRTUAL_IO io = {BufferLength, BufferSeek, BufferRead, BufferWrite, BufferTell};
    Buffer buffer;
    SF_INFO info{};
    info.format = sound.format;
    info.channels = sound.channels;
    info.samplerate = sound.rate;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &buffer);
    if (!file) return {};
    if (!sound.loops.empty()) {
        SF_INSTRUMENT instrument{};
        instrument.basenote = 60;
        instrument.velocity_hi = 127;
        instrument.key_hi = 127;
        instrument.loop_count = static_cast<int>(sound.loops.size());
        for (size_t i = 0; i < sound.loops.size(); ++i) {
            instrument.loops[i].mode = SF_LOOP_FORWARD;
            instrument.loops[i].start = sound.loops[i].first;
            instrument.loops[i].end = sound.loops[i].second;
        }
        sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument);
    }
    sf_writef_float(file, sound.samples.data(), sound.frames());
    sf_close(file);
    return buffer.bytes;
}

// What libsndfile reads back from a file: the samples the converter sees.
inline Sound Read(const std::vector<uint8_t>& bytes) {
    SF_VIRTUAL_IO io = {BufferLength, BufferSeek, BufferRead, BufferWrite, BufferTell};
    Buffer buffer{bytes, 0};
    SF_INFO info{};
    Sound sound;
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &buffer);
    if (!file) return sound;
    sound.format = info.format;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    sound.samples.resize(static_cast<size_t>(info.frames * info.channels));
    sound.samples.resize(static_cast<size_t>(sf_readf_float(file, sound.samples.data(), info.frames) * info.channels));
    sf_close(file);
    return sound;
}

}  // namespace sound_files
