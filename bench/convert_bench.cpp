// Cost of converting a newer VGM log to the driver's 1.50 form.
//
//   ConvertVgm/dac_stream:1   the dense FM + PSG log of bench/logs (60 s) made
//                             into a VGM 1.61 log whose DAC drums play through
//                             a 22050 Hz stream looping over 16 KB of PCM for
//                             the whole minute: 1.3 million stream writes to
//                             place. bytes_per_second counts the input;
//                             xRealTime is seconds of music converted per
//                             second of one core
//   ConvertVgm/dac_stream:0   the same log without the stream: the command
//                             pass alone
//
// The workload is made at start-up from bench/logs/dense_fm_psg.vgm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "convert/vgm_convert.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDataStart = 0x100;
constexpr double kLogSeconds = 60.0;

void Append(Bytes& bytes, std::initializer_list<uint8_t> more) { bytes.insert(bytes.end(), more); }
void AppendLe32(Bytes& bytes, uint32_t v) {
    Append(bytes, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                   static_cast<uint8_t>(v >> 24)});
}
void PutLe32(Bytes& bytes, size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<uint8_t>(v >> (8 * b));
}
uint32_t Le32(const Bytes& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// The dense log as VGM 1.61, with or without a looping 22050 Hz DAC stream.
Bytes MakeLog(bool withStream) {
    const Bytes dense = bench_support::ReadFile(bench_support::DenseFmPsg());
    const size_t commands = 0x34 + Le32(dense, 0x34);
    Bytes log(kDataStart, 0);
    std::copy(dense.begin(), dense.begin() + 0x40, log.begin());
    PutLe32(log, 0x08, 0x161);
    PutLe32(log, 0x14, 0);  // no GD3
    PutLe32(log, 0x1C, 0);  // no loop
    PutLe32(log, 0x34, kDataStart - 0x34);
    if (withStream) {
        constexpr uint32_t kPcm = 16384;
        Append(log, {0x67, 0x66, 0x00});
        AppendLe32(log, kPcm);
        for (uint32_t i = 0; i < kPcm; ++i) {
            log.push_back(static_cast<uint8_t>(128 + 100 * std::sin(i * 0.05) * std::exp(-(i % 4096) / 1500.0)));
        }
        Append(log, {0x52, 0x2B, 0x80, 0x90, 0x00, 0x02, 0x00, 0x2A, 0x91, 0x00, 0x00, 0x01, 0x00, 0x92, 0x00});
        AppendLe32(log, 22050);
        Append(log, {0x93, 0x00, 0, 0, 0, 0, 0x83, 0, 0, 0, 0});  // from 0 to the end, looping
    }
    log.insert(log.end(), dense.begin() + static_cast<long>(commands), dense.end());
    PutLe32(log, 0x04, static_cast<uint32_t>(log.size() - 4));
    return log;
}

void BM_ConvertVgm(benchmark::State& state) {
    const Bytes log = MakeLog(state.range(0) != 0);
    size_t outputBytes = 0;
    for (auto _ : state) {
        const tessary::convert::ConversionResult result = tessary::convert::ConvertVgm(log.data(), log.size());
        if (!result.ok()) {
            state.SkipWithError(result.reason.c_str());
            return;
        }
        outputBytes = result.vgm.size();
        benchmark::DoNotOptimize(result.vgm.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.size()));
    state.counters["input_bytes"] = static_cast<double>(log.size());
    state.counters["output_bytes"] = static_cast<double>(outputBytes);
    state.counters["xRealTime"] = benchmark::Counter(kLogSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ConvertVgm)->ArgName("dac_stream")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
