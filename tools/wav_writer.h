// Writes 16-bit stereo PCM into a canonical RIFF WAVE file. The file appears
// under its name only when Close() succeeds, so a failed render leaves
// nothing behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool Open(const std::string& path, int rate);
    // Appends n stereo frames from two planar sides.
    bool Append(const int16_t* left, const int16_t* right, int n);
    // Fills in the sizes and moves the file into place.
    bool Close();

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string partPath_;
    uint32_t dataBytes_ = 0;
    int rate_ = 0;
};
