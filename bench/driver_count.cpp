// Instruction-count program for the whole driver: one channel plays the
// dense FM + PSG log from its start for SECONDS (default 10) at 48000 Hz,
// frame by frame through SoundDriver::Stream, with the chips of MODEL
// (classic, ym2612 or ym3438; default classic). Run it under
//   valgrind --tool=callgrind --toggle-collect='SoundDriver::Stream()' driver_count
// and divide the collected instructions by the output samples it prints;
// scripts/instructions-per-sample.sh does exactly that.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_support.h"
#include "driver/tessary.h"

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const char* modelName = argc > 2 ? argv[2] : "classic";
    ChipModel model = ChipModel::Classic;
    if (std::strcmp(modelName, "ym2612") == 0) model = ChipModel::Ym2612;
    else if (std::strcmp(modelName, "ym3438") == 0) model = ChipModel::Ym3438;
    else if (std::strcmp(modelName, "classic") != 0) model = static_cast<ChipModel>(-1);
    if (seconds <= 0 || model == static_cast<ChipModel>(-1)) {
        std::fprintf(stderr, "usage: %s [SECONDS] [classic|ym2612|ym3438]\n", argv[0]);
        return 2;
    }
    SoundDriver driver(1, 1, 48000, model);
    const std::string path = bench_support::DenseFmPsg();
    driver.bank[0].SetFile(path.c_str(), MEDIA_VGM, 0, 0.0);
    if (driver.LoadVGM(path.c_str(), &driver.bank[0]) != 0) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return 2;
    }
    driver.PlaySound(0, 0.0f, 0, 0, 0);
    const int frames = seconds * 60;
    unsigned long long checksum = 0;
    for (int f = 0; f < frames; ++f) {
        driver.Stream();
        for (int s = 0; s < driver.FrameSamples(); ++s) {
            checksum = checksum * 31 + static_cast<uint16_t>(driver.mix[0][s]);
            checksum = checksum * 31 + static_cast<uint16_t>(driver.mix[1][s]);
        }
    }
    std::printf("output samples %d\nchecksum %llx\n", frames * driver.FrameSamples(), checksum);
    return 0;
}
