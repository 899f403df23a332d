// Instruction-count driver for the YM2612 renderer: run under
//   valgrind --tool=callgrind --toggle-collect='YM2612_Update*' ym2612_count ALGO LFO [SAMPLES]
// and divide the collected instructions by SAMPLES (default 48000, one
// second at the driver's rate). Renders one output sample per call, all six
// channels sounding, as the players do.
#include <cstdio>
#include <cstdlib>

#include "bench/ym2612_bench_setup.h"
#include "chips/ym2612.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ALGORITHM(0-7) LFO(0/1) [SAMPLES]\n", argv[0]);
        return 2;
    }
    const int algorithm = std::atoi(argv[1]) & 7;
    const bool lfo = std::atoi(argv[2]) != 0;
    const int samples = argc > 3 ? std::atoi(argv[3]) : 48000;
    ym_bench::SetUpChip(algorithm, lfo);
    static int32_t left[800], right[800];
    long long sum = 0;
    for (int n = 0; n < samples; ++n) {
        const int i = n % 800;
        int32_t* buffers[2] = {left + i, right + i};
        YM2612_Update(buffers, 1);
        sum += left[i];
    }
    std::printf("%d samples, checksum %lld\n", samples, sum);
    return 0;
}
