/*
 * Fills the device's buffer from the player, rendering a new frame whenever the feeder runs out,
 * and switches to leftovers plus silence while a loader holds the player. One mutex guards the
 * flags and the feeder. Each Acquire needs a matching Release, which also clears the end mark for
 * the next track.
 */
#include "tools/play/audio_feed.h"

#include <algorithm>
#include <utility>

namespace play {

AudioFeed::AudioFeed(SoundDriver& driver, Player& player, std::function<void()> ended)
    : player_(player), feeder_(driver), ended_(std::move(ended)) {}

void AudioFeed::Fill(int16_t* out, int frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (acquired_) {
        // Only what the driver rendered before it was taken: loading never
        // writes the mix.
        const int rest = std::min(frames, feeder_.Left());
        feeder_.Fill(out, rest, [] {});
        // Samples are interleaved, hence the factor 2: with 100 of 512 frames left, 824 samples
        // are zeroed.
        std::fill(out + 2 * rest, out + 2 * frames, int16_t{0});
        return;
    }
    feeder_.Fill(out, frames, [this] {
        const bool wasPlaying = !player_.Finished();
        if (!wasPlaying) endHandedOut_ = true;
        player_.RenderFrame();
        if (wasPlaying && player_.Finished() && ended_) ended_();
    });
}

Player& AudioFeed::Acquire(bool dropRest) {
    std::lock_guard<std::mutex> lock(mutex_);
    acquired_ = true;
    if (dropRest) feeder_.Drop();
    return player_;
}

void AudioFeed::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    acquired_ = false;
    endHandedOut_ = false;
}

bool AudioFeed::EndHandedOut() {
    std::lock_guard<std::mutex> lock(mutex_);
    return endHandedOut_;
}

}  // namespace play
