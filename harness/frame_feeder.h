// Hands the driver's frames to an audio stream whose buffers need not be one
// frame long, in the stream's sample format: Allegro's unsigned samples (the
// harness) or signed ones (SDL's, for tessary-play). Plain C++, tested
// without a window or an audio device.
#pragma once

#include <algorithm>
#include <cstdint>

#include "driver/tessary.h"

namespace harness {

class FrameFeeder {
public:
    explicit FrameFeeder(const SoundDriver& driver)
        : driver_(driver), frameSamples_(driver.FrameSamples()), next_(frameSamples_) {}

    // Fills `samples` stereo samples of `buffer`: left and right interleaved,
    // left first. A uint16_t buffer gets each sample with its top bit flipped
    // (the signed sample plus 0x8000, Allegro's unsigned format), an int16_t
    // buffer the signed sample itself. The rest of the frame rendered last
    // goes first; whenever it runs out, `render` is called and must leave the
    // next frame in the driver's mix buffer. So a frame is rendered only when
    // a buffer has room for it, and what one buffer does not take waits for
    // the next: nothing is thrown away.
    template <typename Sample, typename Render>
    void Fill(Sample* buffer, int samples, Render&& render) {
        for (int done = 0; done < samples;) {
            if (next_ == frameSamples_) {
                render();
                next_ = 0;
            }
            const int n = std::min(samples - done, frameSamples_ - next_);
            for (int i = 0; i < n; ++i, ++done, ++next_) {
                buffer[2 * done] = Encoded(driver_.mix[0][next_], buffer);
                buffer[2 * done + 1] = Encoded(driver_.mix[1][next_], buffer);
            }
        }
    }

    // Samples of the frame rendered last that no buffer has taken yet.
    int Left() const { return frameSamples_ - next_; }

    // Forgets the rest of the frame rendered last: the next Fill starts with
    // a new frame (for a host that cuts a sound short and starts another).
    void Drop() { next_ = frameSamples_; }

private:
    static uint16_t Encoded(int16_t sample, const uint16_t*) {
        return static_cast<uint16_t>(static_cast<uint16_t>(sample) ^ 0x8000);
    }
    static int16_t Encoded(int16_t sample, const int16_t*) { return sample; }

    const SoundDriver& driver_;
    int frameSamples_;
    int next_;  // the first sample of the mix buffer not yet handed over
};

}  // namespace harness
