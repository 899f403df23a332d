// Feeding an audio callback that runs on another thread.
//
//     audio_thread SOUND
//
// The driver is single-threaded: every call, Stream included, comes from one
// thread (here the game's). An audio API calls its callback on a thread of
// its own, so the game thread renders frames ahead into a queue and the
// callback only copies samples out of it. Nothing in the driver is touched
// by the callback. A callback that finds the queue short plays silence for
// the rest of its buffer (an underrun) instead of waiting.
//
// No audio device is opened here: a thread stands in for the device and
// asks for a buffer every few milliseconds, at ten times real time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/tessary.h"

namespace {

// Interleaved stereo samples in a ring, guarded by a mutex. The game thread
// pushes whole frames while there is room; the callback pops what it needs.
class FrameQueue {
public:
    explicit FrameQueue(size_t frames) : ring_(frames * MAX_FRAME_SAMPLES * 2) {}

    bool HasRoom(int samples) {
        std::lock_guard<std::mutex> lock(mutex_);
        return ring_.size() - count_ >= static_cast<size_t>(samples) * 2;
    }

    void Push(const int16_t (&mix)[2][MAX_FRAME_SAMPLES], int samples) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int s = 0; s < samples && ring_.size() - count_ >= 2; ++s) {
            ring_[(head_ + count_++) % ring_.size()] = mix[0][s];
            ring_[(head_ + count_++) % ring_.size()] = mix[1][s];
        }
    }

    // Copies up to `values` interleaved values; returns how many were there.
    size_t Pop(int16_t* out, size_t values) {
        std::lock_guard<std::mutex> lock(mutex_);
        const size_t n = std::min(values, count_);
        for (size_t i = 0; i < n; ++i) out[i] = ring_[(head_ + i) % ring_.size()];
        head_ = (head_ + n) % ring_.size();
        count_ -= n;
        return n;
    }

private:
    std::mutex mutex_;
    std::vector<int16_t> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
};

// What an audio API's callback does: fill `out` (interleaved stereo) from the
// queue, silence where it runs short. It never calls the driver.
void AudioCallback(FrameQueue& queue, int16_t* out, size_t values, std::atomic<int>& underruns) {
    const size_t got = queue.Pop(out, values);
    if (got < values) {
        std::fill(out + got, out + values, int16_t{0});
        ++underruns;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SOUND.vgm\n", argv[0]);
        return 1;
    }
    SoundDriver driver(2, 1, 48000);
    driver.bank[0].SetFile(argv[1], MEDIA_VGM, 0, 0.0);
    const LoadResult loaded = driver.bank[0].LoadWithResult(&driver);
    if (!loaded) {
        std::fprintf(stderr, "%s: %s\n", argv[1], loaded.text);
        return 2;
    }
    driver.PlaySound(0, 0.0f, 0, 0, 0);

    // Four frames ahead: about 67 ms of latency, room for a late game frame.
    FrameQueue queue(4);
    std::atomic<bool> running{true};
    std::atomic<int> underruns{0};
    std::atomic<long> played{0};

    // The stand-in for the device: 480 stereo samples (10 ms) per call,
    // called every millisecond.
    std::thread device([&] {
        std::vector<int16_t> buffer(480 * 2);
        while (running) {
            AudioCallback(queue, buffer.data(), buffer.size(), underruns);
            played += 480;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // The game thread: every driver call happens here. Each tick it tops
    // the queue up with whole frames.
    long rendered = 0;
    const auto start = std::chrono::steady_clock::now();
    while (played < 48000L * 3) {  // three seconds of sound
        while (queue.HasRoom(driver.FrameSamples())) {
            driver.Stream();
            queue.Push(driver.mix, driver.FrameSamples());
            rendered += driver.FrameSamples();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    running = false;
    device.join();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("rendered %ld samples, the device took %ld in %.0f ms, %d underruns\n", rendered,
                static_cast<long>(played), ms, underruns.load());
    return rendered > 0 ? 0 : 1;
}
