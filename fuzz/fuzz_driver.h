// What the file fuzz targets share: the input becomes a sound file, is loaded
// through the bank into a driver, played on two channels while the host
// turns every control it has (pitch, tempo, speed, pitch offset, gain, fade,
// pan, restarts and stops, extreme values included), unloaded and loaded
// again, and finally unloaded.
//
// The controls come from a small generator seeded with a hash of the input:
// the same input always takes the same road (a crash reproduces), and every
// input still meets a different mix of values. The input itself stays a plain
// file, so a seed corpus is simply a folder of sound files.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver/tessary.h"

namespace fuzz {

// The input written to a private temporary file, one per process; the
// suffix is only for a human looking at /tmp.
class InputFile {
public:
    explicit InputFile(const char* suffix) {
        path_ = "/tmp/tessary-fuzz-" + std::to_string(getpid()) + suffix;
    }
    ~InputFile() { std::remove(path_.c_str()); }

    bool Write(const uint8_t* data, size_t size) const {
        FILE* file = std::fopen(path_.c_str(), "wb");
        if (!file) return false;
        const bool whole = size == 0 || std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && whole;
    }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// A small deterministic generator (xorshift64*), seeded by FNV-1a of the input.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) {
        uint64_t h = 0xcbf29ce484222325ULL;
        for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ULL;
        state_ = h ? h : 1;
    }
    uint32_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1DULL) >> 32);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    template <class T, size_t N>
    T Pick(const T (&values)[N]) { return values[Below(N)]; }

private:
    uint64_t state_;
};

// Factors a host may put in speed, tempo and pitch: the sane ones and the
// ones that must not break anything.
constexpr float kFactors[] = {
    1.0f, 1.0f, 0.5f, 2.0f, 1.5f, 0.0f, -1.0f, -0.0f, 16.0f, 1000.0f, 1e-30f, 1e30f,
    std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
    std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN(),
};
constexpr int16_t kPitchOffsets[] = {0, 0, 1, -1, 12, -12, 100, -100, 1023, -1024, 2047, -2048,
                                     32767, -32768};
constexpr float kGains[] = {0.0f, 0.0f, -6.0f, 6.0f, -200.0f, 96.0f, 1e30f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
constexpr int8_t kFades[] = {0, 0, 16, 64, 127, -128, -1};
constexpr int8_t kPans[] = {0, 0, 8, -8, 127, -128, 1};
// The bank entry's loop setting: for chip logs a switch, for sampled sounds
// a loop point in seconds.
constexpr double kLoops[] = {-1.0, 0.0, 0.0, 0.01, 0.5, -0.0, 1e300, 5e-324,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};

inline void TurnOneControl(SoundChannel& channel, Choices& choose) {
    switch (choose.Below(6)) {
        case 0: channel.pitch = choose.Pick(kFactors); break;
        case 1: channel.tempo = choose.Pick(kFactors); break;
        case 2: channel.speed = choose.Pick(kFactors); break;
        case 3: channel.pitchOffset = choose.Pick(kPitchOffsets); break;
        case 4: channel.gainDb = choose.Pick(kGains); break;
        default:
            channel.fade = choose.Pick(kFades);
            channel.pan = choose.Pick(kPans);
            break;
    }
}

// Frames played: most inputs a few, one in 64 a few hundred. A frame of a
// chip log on two channels costs a few milliseconds under the sanitizers, so
// long plays on every input would leave the fuzzer a handful of runs a
// second; the long ones still reach what only builds up over time (a data
// block pointer moving on, a loop taken many times, counters that wrap).
inline int FramesToPlay(Choices& choose) {
    constexpr int kFrames[] = {1, 2, 2, 3, 4, 6, 8, 12};
    return choose.Below(64) == 0 ? 300 : choose.Pick(kFrames);
}

// Whether a target should repair the one field of its format that random
// changes nearly always break (a size or a checksum), so that most inputs
// get past the first check and reach the deeper code; the rest are kept as
// they are, for the checks themselves.
inline bool ShouldRepair(const uint8_t* data, size_t size) {
    return (Choices(data, size).Next() >> 16) % 4 != 0;  // other bits than the driver's first choice
}

// Whether two loaded entries hold records of the same bytes.
inline bool SameRecordBytes(const SoundDriver& driver, const SoundFile& a, const SoundFile& b) {
    auto same = [&](const auto& list) {
        const auto& x = list.at(a.mediaIndex);
        const auto& y = list.at(b.mediaIndex);
        // The loop setting may be NaN: compared bit for bit.
        return x.length == y.length && std::memcmp(&x.loop, &y.loop, sizeof x.loop) == 0 &&
               (x.length <= 0 || std::memcmp(x.data.get(), y.data.get(), x.length) == 0);
    };
    switch (a.mediaType & MEDIA_FAMILY_MASK) {
        case MEDIA_FAMILY_VGM: return same(driver.vgmList);
        case MEDIA_FAMILY_GYM: return same(driver.gymList);
        default: return same(driver.pcmList);
    }
}

// The end-of-file offset at 0x04 of a VGM log counts from 0x04 and must
// match the size exactly; a changed length breaks it every time.
inline void RepairVgmEndOffset(std::vector<uint8_t>& bytes) {
    if (bytes.size() < 8) return;
    const uint32_t offset = static_cast<uint32_t>(bytes.size() - 4);
    for (int b = 0; b < 4; ++b) bytes[4 + b] = static_cast<uint8_t>(offset >> (8 * b));
}

// Loads `bytes` as a file of `type` into entries 0 and 1 and plays it.
inline int LoadAndPlay(const std::vector<uint8_t>& bytes, MediaType type, const InputFile& file) {
    if (!file.Write(bytes.data(), bytes.size())) return 0;
    Choices choose(bytes.data(), bytes.size());

    SoundDriver driver(2, 3, choose.Below(4) == 0 ? 44100 : 48000);
    SoundFile& first = driver.bank[0];
    SoundFile& second = driver.bank[1];
    first.SetFile(file.path(), type, 10, choose.Pick(kLoops));
    second.SetFile(file.path(), type, 10, choose.Pick(kLoops));
    const int fileCode = (driver.*LoaderFor(type))(file.path(), &first);

    // The same bytes from memory give the same answer (entry 2, gone again
    // before anything plays).
    SoundFile& fromMemory = driver.bank[2];
    fromMemory.SetFile(nullptr, type, 10, first.loop);
    if (driver.LoadFromMemory(type, bytes.data(), bytes.size(), &fromMemory) != fileCode) std::abort();
    if (fileCode == 0) {
        if (!SameRecordBytes(driver, first, fromMemory)) std::abort();
        fromMemory.Unload(&driver);
    }

    if (first.mediaIndex < 0) return 0;  // refused: nothing more to exercise
    second.Load(&driver);

    driver.PlaySound(0, 0.0f, 0, 0, 0);
    driver.PlaySound(second.mediaIndex >= 0 ? 1 : 0, 0.0f, 0, 0, 0);
    const int frames = FramesToPlay(choose);
    const int reloadAt = static_cast<int>(choose.Below(static_cast<uint32_t>(frames)));
    for (int f = 0; f < frames; ++f) {
        // Now and then the host turns a control of one channel, restarts a
        // sound or stops one; in between the sounds play on.
        switch (choose.Below(8)) {
            case 0:
            case 1:
            case 2: TurnOneControl(driver.channels[choose.Below(2)], choose); break;
            case 3:
                if (choose.Below(4) == 0) driver.PlaySound(static_cast<int16_t>(choose.Below(2)), 0.0f, 0, 0, 0);
                break;
            case 4:
                if (choose.Below(8) == 0) driver.StopSound(static_cast<int16_t>(choose.Below(2)));
                break;
            default: break;
        }
        if (f == reloadAt) {
            // Entry 0 goes and comes back at the end of the list: entry 1's
            // record (and a channel playing it) moves down one place.
            first.Unload(&driver);
            first.Load(&driver);
            driver.PlaySound(0, 0.0f, 0, 0, 0);
        }
        driver.Stream();
    }
    first.Unload(&driver);
    second.Unload(&driver);
    driver.Stream();  // nothing is left to play
    return 0;
}

}  // namespace fuzz
