// Cost of the YM2612 renderer as the players use it: one output sample per
// call, all six channels sounding, at the driver's 48000 Hz with
// interpolation. One benchmark per algorithm, with the LFO off and on.
// Reported time per iteration is per output sample.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/ym2612_bench_setup.h"
#include "chips/ym2612.h"

namespace {

void BM_UpdateOneSample(benchmark::State& state) {
    const int algorithm = static_cast<int>(state.range(0));
    const bool lfo = state.range(1) != 0;
    ym_bench::SetUpChip(algorithm, lfo);
    // The players render a frame of 800 samples into a channel's slots.
    int32_t left[800] = {};
    int32_t right[800] = {};
    int i = 0;
    for (auto _ : state) {
        int32_t* buffers[2] = {left + i, right + i};
        YM2612_Update(buffers, 1);
        if (++i == 800) {
            i = 0;
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(lfo ? "LFO" : "");
}

BENCHMARK(BM_UpdateOneSample)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1}})->ArgNames({"algo", "lfo"});

}  // namespace
