// Hands the driver's frames to an audio stream whose buffers need not be one
// frame long, in the stream's sample format. Plain C++, tested without a
// window.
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
    // left first, each with its top bit flipped (the signed sample plus
    // 0x8000, Allegro's unsigned format). The rest of the frame rendered last
    // goes first; whenever it runs out, `render` is called and must leave the
    // next frame in the driver's mix buffer. So a frame is rendered only when
    // a buffer has room for it, and what one buffer does not take waits for
    // the next: nothing is thrown away.
    template <typename Render>
    void Fill(uint16_t* buffer, int samples, Render&& render) {
        for (int done = 0; done < samples;) {
            if (next_ == frameSamples_) {
                render();
                next_ = 0;
            }
            const int n = std::min(samples - done, frameSamples_ - next_);
            for (int i = 0; i < n; ++i, ++done, ++next_) {
                buffer[2 * done] = static_cast<uint16_t>(static_cast<uint16_t>(driver_.mix[0][next_]) ^ 0x8000);
                buffer[2 * done + 1] = static_cast<uint16_t>(static_cast<uint16_t>(driver_.mix[1][next_]) ^ 0x8000);
            }
        }
    }

    // Samples of the frame rendered last that no buffer has taken yet.
    int Left() const { return frameSamples_ - next_; }

private:
    const SoundDriver& driver_;
    int frameSamples_;
    int next_;  // the first sample of the mix buffer not yet handed over
};

}  // namespace harness
