// The audio device, through SDL2: the only place SDL appears. SDL's audio
// thread calls `fill` for each buffer the device wants.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace play {

class AudioOutput {
public:
    using Fill = std::function<void(int16_t* out, int frames)>;

    AudioOutput() = default;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;
    ~AudioOutput() { Close(); }

    // Opens the default output for signed 16-bit stereo at `rate`, with
    // buffers of `bufferFrames` stereo frames (SDL converts for a device
    // that wants something else), and leaves it paused. False, with the
    // reason, when there is no device.
    bool Open(int rate, int bufferFrames, Fill fill, std::string& error);
    // Starts calling `fill`.
    void Start();
    // Stops the device; returns once `fill` has returned for the last time.
    void Close();

    // The buffer SDL gave, in stereo frames.
    int BufferFrames() const { return bufferFrames_; }

private:
    static void Callback(void* self, uint8_t* stream, int bytes);

    uint32_t device_ = 0;
    bool started_ = false;
    int bufferFrames_ = 0;
    Fill fill_;
};

}  // namespace play
