// Files and set-ups shared by the driver benchmarks and the instruction-count
// program: the benchmark logs of bench/logs, a private temporary
// folder, gzip and Ogg Vorbis files made at start-up, and drivers that play
// the dense log.
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include "tests/vorbis_encoder.h"
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/tessary.h"

namespace bench_support {

// A file of the repository (bench/logs/dense_fm_psg.vgm, ...). Ends the
// program with a message when it is missing: a benchmark without its
// workload measures nothing.
inline std::string SourceFile(const std::string& relative) {
    const std::string path = std::string(TESSARY_SOURCE_DIR) + "/" + relative;
    if (!std::ifstream(path)) {
        std::fprintf(stderr, "benchmark workload not found: %s\n", path.c_str());
        std::exit(2);
    }
    return path;
}

inline std::string DenseFmPsg() { return SourceFile("bench/logs/dense_fm_psg.vgm"); }
inline std::string DenseDac() { return SourceFile("bench/logs/dense_dac.vgm"); }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A private folder under /tmp for the files made at start-up, removed with
// its files at exit.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/tessary-bench-XXXXXX";
        if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempDir() {
        for (const std::string& file : files_) std::remove(file.c_str());
        rmdir(path_.c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

inline TempDir& Temp() {
    static TempDir dir;
    return dir;
}

// The file gzip-compressed by zlib (a VGZ file).
inline std::string GzipCopy(const std::string& source, const std::string& name) {
    const std::vector<uint8_t> bytes = ReadFile(source);
    const std::string path = Temp().File(name);
    gzFile out = gzopen(path.c_str(), "wb9");
    gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(out);
    return path;
}

// An Ogg Vorbis file of `seconds` of stereo music-like sound at `rate`,
// encoded by the reference encoder: a slow chord on the left, an arpeggio
// on the right, both with a little noise so that every band carries data.
inline std::string MakeOgg(const std::string& name, int seconds, long rate) {
    const long frames = seconds * rate;
    vorbis_test::Planes planes(2, std::vector<float>(static_cast<size_t>(frames)));
    constexpr double kTwoPi = 6.283185307179586;
    uint32_t noise = 1;
    for (long i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        noise = noise * 1664525u + 1013904223u;
        const double grain = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        const double note = 220.0 * std::pow(2.0, static_cast<int>(t * 8) % 12 / 12.0);
        planes[0][i] = static_cast<float>(0.2 * (std::sin(kTwoPi * 220 * t) + std::sin(kTwoPi * 277.18 * t) +
                                                 std::sin(kTwoPi * 329.63 * t)) + grain);
        planes[1][i] = static_cast<float>(0.5 * std::sin(kTwoPi * note * t) + grain);
    }
    const std::vector<uint8_t> bytes = vorbis_test::Encode(planes, rate, 0.5f, 7);
    if (bytes.empty()) throw std::runtime_error("the Vorbis encoder refuses the benchmark's stream");
    const std::string path = Temp().File(name);
    WriteFile(path, bytes);
    return path;
}

// A 48000 Hz driver whose `channels` channels all play the dense log,
// looping. The channels are spread evenly over the minute of the log, so
// that together they play every section of it (patches, LFO, special mode)
// whatever the benchmark's number of frames: the log is played once on
// channel 0 and the channel is copied at each starting point.
inline std::unique_ptr<SoundDriver> DenseLogDriver(int channels, int rate = 48000) {
    auto driver = std::make_unique<SoundDriver>(static_cast<int8_t>(channels), 1, rate);
    const std::string path = DenseFmPsg();
    driver->bank[0].SetFile(path.c_str(), MEDIA_VGM, 0, 0.0);
    if (driver->LoadVGM(path.c_str(), &driver->bank[0]) != 0) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        std::exit(2);
    }
    constexpr int kLogFrames = 3600;
    std::vector<SoundChannel> starts(static_cast<size_t>(channels));
    driver->PlaySound(0, 0.0f, 0, 0, 0);
    for (int c = 0, frame = 0; c < channels; ++c) {
        for (; frame < c * kLogFrames / channels; ++frame) driver->Stream();
        starts[static_cast<size_t>(c)] = driver->channels[0];
    }
    for (int c = 0; c < channels; ++c) driver->channels[c] = starts[static_cast<size_t>(c)];
    return driver;
}

}  // namespace bench_support
