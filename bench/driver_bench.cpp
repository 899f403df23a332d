// Cost of the driver's render path and of its loaders, at 48000 Hz.
//
//   Stream/channels:N     one frame (800 samples) with N channels playing the
//                         dense FM + PSG log; xRealTime is seconds of audio
//                         per second of one core
//   YM2612_Update, PSG_Update
//                         one output sample of the chip per call (as the
//                         hardware is driven), from the chip states of the
//                         dense log
//   YM2612_UpdateStretch, PSG_UpdateStretch
//                         a frame of samples per call (how the players call
//                         the chips between two commands), per frame
//   MixSample             one stereo sample through the decibel law
//   MixSound              a channel's frame through the law (what Stream
//                         does per channel), per sample
//   LoadVGZ               the dense DAC log (630 KB) gzip-compressed
//   LoadOGG               30 s of stereo 44100 Hz Ogg Vorbis, decoded and
//                         converted to 48000 Hz
//   HarnessTimingTest     the harness's comma key: start the four sounds of
//                         the bank and render one frame
//
// The workloads come from bench/logs/ or are made at start-up in a
// temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "chips/psg.h"
#include "chips/ym2612.h"
#include "driver/tessary.h"
#include "harness/key_map.h"

namespace {

using bench_support::DenseLogDriver;

constexpr int kRate = 48000;
constexpr int kFrame = kRate / 60;

benchmark::Counter RealTime(double audioSecondsPerIteration) {
    return benchmark::Counter(audioSecondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
}

// ---------------------------------------------------------------------------
// The whole driver
// ---------------------------------------------------------------------------

void BM_Stream(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const std::unique_ptr<SoundDriver> driver = DenseLogDriver(channels);
    for (auto _ : state) {
        driver->Stream();
        benchmark::DoNotOptimize(driver->mix);
    }
    // Seconds of audio per second of one core (every channel plays them),
    // and output samples of single channels per second.
    state.counters["xRealTime"] = RealTime(1.0 / 60.0);
    state.SetItemsProcessed(state.iterations() * kFrame * channels);
}
BENCHMARK(BM_Stream)->ArgName("channels")->Arg(1)->Arg(2)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The chips, one output sample per call as the players use them
// ---------------------------------------------------------------------------

// Chip states of a channel playing the dense log, taken at `count` points
// spread over the log (every one a different section of the song).
struct ChipStates {
    std::vector<YM2612_State> fm;
    std::vector<PSG_State> psg;
};

const ChipStates& DenseLogChipStates() {
    static const ChipStates states = [] {
        ChipStates s;
        const std::unique_ptr<SoundDriver> driver = DenseLogDriver(12);
        for (int c = 0; c < 12; ++c) {
            SoundChannel& channel = driver->channels[c];
            if (channel.restart) continue;  // the first point has not started yet
            s.fm.push_back(channel.fmState);
            s.psg.push_back(channel.psgState);
        }
        return s;
    }();
    return states;
}

// One second of samples from each of the saved states in turn.
template <class State, class Update>
void RunChipFromStates(benchmark::State& state, const std::vector<State>& saved, State& chip, Update update) {
    static int32_t left[kFrame];
    static int32_t right[kFrame];
    size_t which = 0;
    int sample = 0;
    chip = saved[0];
    for (auto _ : state) {
        int32_t* buffers[2] = {left + sample % kFrame, right + sample % kFrame};
        update(buffers, 1);
        if (++sample == kRate) {
            sample = 0;
            which = (which + 1) % saved.size();
            chip = saved[which];
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
        }
    }
    state.counters["xRealTime"] = RealTime(1.0 / kRate);
}

void BM_YM2612_Update(benchmark::State& state) {
    RunChipFromStates(state, DenseLogChipStates().fm, YM2612,
                      [](int32_t* const* buffers, int length) { YM2612_Update(buffers, length); });
}
BENCHMARK(BM_YM2612_Update);

void BM_PSG_Update(benchmark::State& state) {
    RunChipFromStates(state, DenseLogChipStates().psg, PSG,
                      [](int32_t* const* buffers, int length) { PSG_Update(buffers, length); });
}
BENCHMARK(BM_PSG_Update);

// The chips as the players call them: a stretch of samples between two
// commands of the log in one call (here a frame's 800), from the same
// states. Reported per output sample.
template <class State, class Update>
void RunChipStretches(benchmark::State& state, const std::vector<State>& saved, State& chip, Update update) {
    static int32_t left[kFrame];
    static int32_t right[kFrame];
    size_t which = 0;
    int frames = 0;
    chip = saved[0];
    for (auto _ : state) {
        int32_t* buffers[2] = {left, right};
        update(buffers, kFrame);
        benchmark::DoNotOptimize(left);
        if (++frames == 60) {
            frames = 0;
            which = (which + 1) % saved.size();
            chip = saved[which];
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrame);
    state.counters["xRealTime"] = RealTime(1.0 / 60.0);
}

void BM_YM2612_UpdateStretch(benchmark::State& state) {
    RunChipStretches(state, DenseLogChipStates().fm, YM2612,
                     [](int32_t* const* buffers, int length) { YM2612_UpdateSampleBySample(buffers, length); });
}
BENCHMARK(BM_YM2612_UpdateStretch)->Unit(benchmark::kMicrosecond);

void BM_PSG_UpdateStretch(benchmark::State& state) {
    RunChipStretches(state, DenseLogChipStates().psg, PSG,
                     [](int32_t* const* buffers, int length) { PSG_Update(buffers, length); });
}
BENCHMARK(BM_PSG_UpdateStretch)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------
// The mixer
// ---------------------------------------------------------------------------

// One second of one channel's rendered samples from the dense log (the
// mixer's real input: the law's cost depends on the values it meets).
struct RenderedSecond {
    std::vector<int32_t> left, right;
};

const RenderedSecond& DenseLogSecond() {
    static const RenderedSecond second = [] {
        RenderedSecond r;
        const std::unique_ptr<SoundDriver> driver = DenseLogDriver(4);
        SoundChannel& channel = driver->channels[1];  // a quarter of the way in
        for (int f = 0; f < 60; ++f) {
            driver->Stream();
            r.left.insert(r.left.end(), channel.renderLeft, channel.renderLeft + kFrame);
            r.right.insert(r.right.end(), channel.renderRight, channel.renderRight + kFrame);
        }
        return r;
    }();
    return second;
}

void BM_MixSample(benchmark::State& state) {
    const auto pan = static_cast<int8_t>(state.range(0));
    const auto fade = static_cast<int8_t>(state.range(1));
    const RenderedSecond& input = DenseLogSecond();
    SoundDriver driver(1, 1, kRate);
    int sample = 0;
    for (auto _ : state) {
        driver.MixSample(static_cast<int16_t>(input.left[sample]), static_cast<int16_t>(input.right[sample]), -2.5f,
                         fade, pan, 0, static_cast<uint16_t>(sample % kFrame));
        if (++sample == kRate) sample = 0;
    }
    benchmark::DoNotOptimize(driver.mix);
}
BENCHMARK(BM_MixSample)->ArgNames({"pan", "fade"})->ArgsProduct({{0, 5}, {0, 12}});

void BM_MixSound(benchmark::State& state) {
    const auto pan = static_cast<int8_t>(state.range(0));
    const auto fade = static_cast<int8_t>(state.range(1));
    const RenderedSecond& input = DenseLogSecond();
    SoundDriver driver(1, 1, kRate);
    SoundChannel& channel = driver.channels[0];
    channel.gainDb = -2.5f;
    channel.pan = pan;
    channel.fade = fade;
    int frame = 0;
    for (auto _ : state) {
        // The copy of the frame's slots costs well under 1 % of the mixing.
        std::copy_n(input.left.begin() + frame * kFrame, kFrame, channel.renderLeft);
        std::copy_n(input.right.begin() + frame * kFrame, kFrame, channel.renderRight);
        frame = (frame + 1) % 60;
        channel.MixSound(&driver);
    }
    benchmark::DoNotOptimize(driver.mix);
    state.SetItemsProcessed(state.iterations() * kFrame);
}
BENCHMARK(BM_MixSound)->ArgNames({"pan", "fade"})->ArgsProduct({{0, 5}, {0, 12}});

// ---------------------------------------------------------------------------
// Loaders
// ---------------------------------------------------------------------------

void BM_LoadVGZ(benchmark::State& state) {
    static const std::string path = bench_support::GzipCopy(bench_support::DenseDac(), "dense_dac.vgz");
    SoundDriver driver(1, 1, kRate);
    SoundFile& entry = driver.bank[0];
    entry.SetFile(path.c_str(), MEDIA_VGZ, 0, 0.0);
    for (auto _ : state) {
        if (driver.LoadVGZ(path.c_str(), &entry) != 0) state.SkipWithError("LoadVGZ refused the file");
        entry.Unload(&driver);
    }
    state.counters["xRealTime"] = RealTime(60.0);
}
BENCHMARK(BM_LoadVGZ)->Unit(benchmark::kMillisecond);

constexpr int kOggSeconds = 30;

const std::string& ThirtySecondOgg() {
    static const std::string path = bench_support::MakeOgg("stereo_44100.ogg", kOggSeconds, 44100);
    return path;
}

void BM_LoadOGG(benchmark::State& state) {
    const std::string& path = ThirtySecondOgg();
    SoundDriver driver(1, 1, kRate);
    SoundFile& entry = driver.bank[0];
    entry.SetFile(path.c_str(), MEDIA_OGG, 0, 0.0);
    for (auto _ : state) {
        if (driver.LoadOGG(path.c_str(), &entry) != 0) state.SkipWithError("LoadOGG refused the file");
        entry.Unload(&driver);
    }
    state.counters["xRealTime"] = RealTime(kOggSeconds);
}
BENCHMARK(BM_LoadOGG)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The harness's timing test
// ---------------------------------------------------------------------------

// The harness's driver and bank. With the demonstration files (demo/ of the
// project) it is the harness's own bank; without them an equivalent one:
// two VGM logs, a looping VGZ and a looping 30 s Ogg Vorbis file.
std::unique_ptr<SoundDriver> HarnessDriver(bool demo) {
    auto driver = std::make_unique<SoundDriver>(harness::kChannels, harness::kBankSize, harness::kRate);
    if (demo) {
        // The harness reads the files from its working directory.
        char here[4096];
        if (!getcwd(here, sizeof here) || chdir(TESSARY_SOURCE_DIR "/demo") != 0) return nullptr;
        harness::LoadDemoBank(*driver);
        if (chdir(here) != 0) return nullptr;
    } else {
        static const std::string vgz = bench_support::GzipCopy(bench_support::DenseDac(), "dense_dac.vgz");
        const std::string vgm = bench_support::DenseFmPsg();
        const struct {
            std::string path;
            MediaType type;
            double loop;
        } bank[4] = {{vgm, MEDIA_VGM, -1.0}, {vgz, MEDIA_VGZ, 0.0}, {vgm, MEDIA_VGM, -1.0},
                     {ThirtySecondOgg(), MEDIA_OGG, 5.07189583}};
        for (int e = 0; e < 4; ++e) {
            driver->bank[e].SetFile(bank[e].path.c_str(), bank[e].type, 64, bank[e].loop);
            driver->bank[e].Load(driver.get());
        }
    }
    for (int e = 0; e < harness::kDemoFileCount; ++e) {
        if (driver->bank[e].mediaIndex < 0) return nullptr;
    }
    return driver;
}

void BM_HarnessTimingTest(benchmark::State& state) {
    const bool demo = state.range(0) != 0;
    const std::unique_ptr<SoundDriver> driver = HarnessDriver(demo);
    if (!driver) {
        state.SkipWithError(demo ? "the demonstration files are not in demo/" : "the bank did not load");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(harness::RunTimingTest(*driver));
}
BENCHMARK(BM_HarnessTimingTest)->ArgName("demoBank")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
