// Between the audio thread and the rest of tessary-play: the audio device's
// callback renders the player's frames itself, under a lock that every other
// use of the player and the driver takes too (the lock pattern of
// docs/library.md). Loading a track takes long (an Ogg Vorbis file is decoded
// whole), so for a load the driver is handed over instead: the callback then
// plays what is left of the frame it was handing out, and silence, and
// touches nothing, until it gets the driver back. Plain C++, tested without
// an audio device.
#pragma once

#include <functional>
#include <mutex>

#include "harness/frame_feeder.h"
#include "tools/play/player.h"

namespace play {

class AudioFeed {
public:
    // `ended` is called on the audio thread, with the lock held, when a
    // frame ends the track (to wake whoever starts the next one); it must be
    // quick and must not take the lock.
    AudioFeed(SoundDriver& driver, Player& player, std::function<void()> ended);

    // The audio callback: `frames` stereo frames of signed 16-bit samples,
    // left first. Never waits longer than another thread holds the lock.
    void Fill(int16_t* out, int frames);

    // Runs `use(player)` under the lock, between two frames.
    template <typename Use>
    auto Locked(Use&& use) {
        std::lock_guard<std::mutex> lock(mutex_);
        return use(player_);
    }

    // Takes the driver and the player away from the audio thread until
    // Release, and hands the player to the caller, who may then load and
    // start a track without the lock. `dropRest` leaves out the rest of the
    // frame handed out last (a track cut short); otherwise it is still
    // played, then silence.
    Player& Acquire(bool dropRest);
    void Release();

    // Whether the frame that ended the track has been handed out whole (a
    // frame after it has been asked for).
    bool EndHandedOut();

private:
    std::mutex mutex_;
    Player& player_;
    harness::FrameFeeder feeder_;
    std::function<void()> ended_;
    bool acquired_ = false;
    bool endHandedOut_ = false;
};

}  // namespace play
