// What loading a sampled sound costs in memory, and how long the loaders
// take over files built to expand without end.
//
//   LoadPeakMemory/<case>  one load of a minute of stereo sound from a file
//                          (Ogg Vorbis of music-like sound, or WAV tones):
//                          peak_MiB is the resident memory the load adds at
//                          its peak (the high-water mark VmHWM, reset before
//                          the load, less VmRSS before it), stored_MiB the
//                          record's data, peak_per_stored the one over the
//                          other (1 would be the record alone)
//   HostileLoad/<case>     the time to refuse one of these files (the
//                          result code is a counter):
//     ogg_2h_silence       two hours of mono silence at 22050 Hz, honestly
//                          declared: 656 KB that decode to 318 MB
//     ogg_handmade         312 KB of silent packets whose last page claims
//                          1000 samples: 1.2 GB of stereo at 44100 Hz
//     vgz_2gb              a VGM log of 2 GB (10^9 x 2) of zeros, compressed to
//                          2 MB, its trailer telling the size
//
// The files are made at start-up in a temporary folder. Memory is measured
// with glibc's allocator told to map every large block on its own, so that
// a freed buffer goes back to the system and the next load starts clean.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "driver/tessary.h"
#include "tests/expanding_files.h"
#include "tests/vorbis_encoder.h"

namespace {

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
long StatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Starts the high-water mark of resident memory again from the present.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string MadeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = bench_support::Temp().File(name);
    bench_support::WriteFile(path, bytes);
    return path;
}

// A WAV file of a minute of two tones, one a side.
std::string MinuteOfStereoWav(const std::string& name, long rate) {
    const long frames = 60 * rate;
    vorbis_test::Planes planes = vorbis_test::Tone(2, frames, rate, 0, 440.0, 0.4);
    planes[1] = vorbis_test::Tone(1, frames, rate, 0, 660.0, 0.4)[0];
    std::vector<uint8_t> data(static_cast<size_t>(frames) * 4);
    for (long f = 0; f < frames; ++f) {
        for (int side = 0; side < 2; ++side) {
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(planes[side][f] * 32767.0f));
            data[4 * f + 2 * side] = static_cast<uint8_t>(v & 0xFF);
            data[4 * f + 2 * side + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    std::vector<uint8_t> wav(44);
    auto put32 = [&wav](size_t at, uint32_t v) { expanding_files::PutLe32(wav, at, v); };
    std::copy_n("RIFF", 4, wav.begin());
    put32(4, static_cast<uint32_t>(36 + data.size()));
    std::copy_n("WAVEfmt ", 8, wav.begin() + 8);
    put32(16, 16);
    put32(20, 1 | 2u << 16);  // integer PCM, two channels
    put32(24, static_cast<uint32_t>(rate));
    put32(28, static_cast<uint32_t>(rate * 4));
    put32(32, 4 | 16u << 16);  // block alignment, bits
    std::copy_n("data", 4, wav.begin() + 36);
    put32(40, static_cast<uint32_t>(data.size()));
    wav.insert(wav.end(), data.begin(), data.end());
    return MadeFile(name, wav);
}

struct MemoryCase {
    const char* name;
    long fileRate;
    bool ogg;
    int32_t driverRate;
};

constexpr MemoryCase kMemoryCases[] = {
    {"ogg_44100_at_48000", 44100, true, 48000},  // the parabola
    {"ogg_44100_at_44100", 44100, true, 44100},  // kept as decoded
    {"ogg_32000_at_48000", 32000, true, 48000},  // the resampler
    {"wav_44100_at_48000", 44100, false, 48000},
    {"wav_48000_at_48000", 48000, false, 48000},
};

void BM_LoadPeakMemory(benchmark::State& state) {
    const MemoryCase& c = kMemoryCases[state.range(0)];
    state.SetLabel(c.name);
    const std::string path = c.ogg ? bench_support::MakeOgg(std::string(c.name) + ".ogg", 60, c.fileRate)
                                   : MinuteOfStereoWav(std::string(c.name) + ".wav", c.fileRate);
    double peakKiB = 0.0;
    double storedBytes = 0.0;
    for (auto _ : state) {
        auto driver = std::make_unique<SoundDriver>(1, 1, c.driverRate);
        driver->bank[0].SetFile(path.c_str(), c.ogg ? MEDIA_OGG : MEDIA_WAV, 0, -1.0);
        ResetPeak();
        const long before = StatusKiB("VmRSS");
        if (!driver->bank[0].LoadWithResult(driver.get())) state.SkipWithError("the load was refused");
        peakKiB = std::max(peakKiB, static_cast<double>(StatusKiB("VmHWM") - before));
        storedBytes = driver->pcmList.empty() ? 0.0 : driver->pcmList[0].length;
    }
    state.counters["peak_MiB"] = peakKiB / 1024.0;
    state.counters["stored_MiB"] = storedBytes / (1024.0 * 1024.0);
    state.counters["peak_per_stored"] = storedBytes > 0 ? peakKiB * 1024.0 / storedBytes : 0.0;
}
BENCHMARK(BM_LoadPeakMemory)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond);

struct HostileCase {
    const char* name;
    MediaType type;
    std::vector<uint8_t> (*make)();
};

const HostileCase kHostileCases[] = {
    {"ogg_2h_silence", MEDIA_OGG, [] { return vorbis_test::RepeatedSilence(1, 22050, int64_t{7200} * 22050); }},
    {"ogg_handmade", MEDIA_OGG, [] { return vorbis_test::RepeatedSilence(2, 44100, 300000000, 1000); }},
    {"vgz_2gb", MEDIA_VGZ, [] { return expanding_files::ZeroLogGz(2000000000); }},
};

void BM_HostileLoad(benchmark::State& state) {
    const HostileCase& c = kHostileCases[state.range(0)];
    state.SetLabel(c.name);
    const std::vector<uint8_t> bytes = c.make();
    const std::string path = MadeFile(c.name, bytes);
    int code = -1;
    double peakKiB = 0.0;
    for (auto _ : state) {
        SoundDriver driver(1, 1, 48000);
        driver.bank[0].SetFile(path.c_str(), c.type, 0, -1.0);
        ResetPeak();
        const long before = StatusKiB("VmRSS");
        code = driver.bank[0].LoadWithResult(&driver).code;
        peakKiB = std::max(peakKiB, static_cast<double>(StatusKiB("VmHWM") - before));
    }
    state.counters["code"] = code;
    state.counters["file_KiB"] = static_cast<double>(bytes.size()) / 1024.0;
    state.counters["peak_MiB"] = peakKiB / 1024.0;
}
BENCHMARK(BM_HostileLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Every block of 128 KiB or more gets a mapping of its own and goes back
    // to the system when freed: the resident size then follows the loads.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
