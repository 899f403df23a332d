// Reading the audio the end-to-end tests compare: what a program played
// (raw signed 16-bit little-endian stereo, as the test kit captures it or
// SDL's disk output writes it) and tessary-render's WAV files.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

// Interleaved stereo frames.
struct Audio {
    std::vector<int16_t> samples;
    long Frames() const { return static_cast<long>(samples.size() / 2); }
    int At(long frame, int side) const { return samples[2 * frame + side]; }
};

inline bool ReadFile(const char* path, std::vector<char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

inline uint32_t Le32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

inline uint16_t Le16(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

inline void AppendSamples(const char* data, size_t bytes, Audio& audio) {
    const size_t count = bytes / 4 * 2;  // whole stereo frames only
    audio.samples.resize(count);
    for (size_t i = 0; i < count; ++i) audio.samples[i] = static_cast<int16_t>(Le16(data + 2 * i));
}

inline bool ReadRaw(const char* path, Audio& audio) {
    std::vector<char> bytes;
    if (!ReadFile(path, bytes)) return false;
    AppendSamples(bytes.data(), bytes.size(), audio);
    return true;
}

// Stereo frames of a raw capture so far, from its size (0 before it exists):
// the clock the key tools time their keys against.
inline long CapturedFrames(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 ? static_cast<long>(info.st_size / 4) : 0;
}

// A RIFF WAVE file of 16-bit stereo PCM at 48000 Hz, chunk by chunk.
inline bool ReadWav(const char* path, Audio& audio, std::string& why) {
    std::vector<char> bytes;
    if (!ReadFile(path, bytes)) return why = "cannot read it", false;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        return why = "not a RIFF WAVE file", false;
    bool format = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const char* chunk = bytes.data() + at;
        const size_t size = std::min<size_t>(Le32(chunk + 4), bytes.size() - at - 8);
        if (!std::memcmp(chunk, "fmt ", 4) && size >= 16) {
            format = Le16(chunk + 8) == 1 && Le16(chunk + 10) == 2 && Le32(chunk + 12) == 48000 &&
                     Le16(chunk + 22) == 16;
            if (!format) return why = "not 16-bit stereo PCM at 48000 Hz", false;
        } else if (!std::memcmp(chunk, "data", 4)) {
            if (!format) return why = "no fmt chunk before the data", false;
            AppendSamples(chunk + 8, size, audio);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return why = "no data chunk", false;
}

}  // namespace e2e
