/*
 * Plays one track at a time on a fixed driver channel and cuts a looping log off at its planned
 * end. Start plans and loads the track, restores the chips and starts the sound; RenderFrame then
 * advances the elapsed count frame by frame until the plan or the driver says the track is over.
 * Apply changes the same state from keys, and TakeStatus copies it out for drawing. Nothing here
 * locks, so calls must not overlap.
 */
#include "tools/play/player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace play {
namespace {

constexpr int16_t kEntry = 0;
constexpr int kChannel = 0;

}  // namespace

// With a pass of 100 samples, a loop of 40 and 3 loops, 99 gives 1, 100 gives 2 and 140 gives 3;
// from 180 on the cap holds it at 3.
int TrackPlan::LoopAt(long long elapsed) const {
    if (loops <= 0 || loopSamples <= 0) return 0;
    if (elapsed < passSamples) return 1;
    return static_cast<int>(std::min<long long>(loops, 2 + (elapsed - passSamples) / loopSamples));
}

TrackPlan PlanTrack(const Track& track, int loops, int rate) {
    TrackPlan plan;
    if ((track.type & MEDIA_FAMILY_MASK) != MEDIA_FAMILY_VGM) {
        if (track.lengthRate > 0 && track.lengthSamples > 0) {
            // Rescaled to the output rate: 441000 samples at 44100 Hz become 480000 at 48000.
            plan.passSamples = std::llround(static_cast<double>(track.lengthSamples) * rate / track.lengthRate);
        }
        return plan;
    }
    // As tessary-render ends a log it renders with --loops.
    const tools::LogLoops log = tools::PlanLogLoops(track.vgm, loops, false, rate);
    plan.passSamples = log.passSamples;
    if (log.loops == 0) return plan;
    plan.loopSetting = 0.0;
    plan.loops = log.loops;
    plan.loopSamples = log.loopSamples;
    plan.endSample = log.endSample;
    return plan;
}

Player::Player(SoundDriver& driver, int loops, float gainDb)
    : driver_(driver), freshFm_(driver.channels[kChannel].fmState), freshPsg_(driver.channels[kChannel].psgState),
      loops_(loops) {
    driver_.masterGainDb = std::clamp(gainDb, kLowestGainDb, kHighestGainDb);
}

LoadResult Player::Start(Track& track) {
    Stop();
    SoundFile& entry = driver_.bank[kEntry];
    // The entry gets its loop setting before the load, but plan_ changes only after a successful
    // one: on a refusal it still describes the track before.
    entry.SetFile(nullptr, track.type, 0, PlanTrack(track, loops_, driver_.rate).loopSetting);
    const LoadResult result = LoadTrack(driver_, entry, track);
    if (!result) return result;
    plan_ = PlanTrack(track, loops_, driver_.rate);  // a converted sound's length is known now
    // Put back before PlaySound, so that whatever starting the sound writes to the chips is not
    // overwritten.
    driver_.channels[kChannel].fmState = freshFm_;
    driver_.channels[kChannel].psgState = freshPsg_;
    // The header's volume modifier is the channel's gain; the master gain
    // comes on top.
    const int8_t channel = driver_.PlaySound(kEntry, track.vgm.GainDb(), 0, 0, 0);
    if (channel != kChannel) {  // a loaded entry on a free channel always starts; kept for safety
        entry.Unload(&driver_);
        return {LOAD_NO_LOADER, "the sound could not be started"};
    }
    // muted_ outlives the track, and Apply may have changed it while nothing played.
    driver_.channels[kChannel].mutedVoices = muted_;
    playing_ = true;
    paused_ = false;
    elapsed_ = 0;
    return result;
}

void Player::Stop() {
    driver_.bank[kEntry].Unload(&driver_);  // stops the channel too
    playing_ = false;
    paused_ = false;
}

void Player::RenderFrame() {
    driver_.Stream();
    const int n = driver_.FrameSamples();
    if (playing_ && !paused_) {
        if (plan_.endSample >= 0 && elapsed_ + n >= plan_.endSample) {
            // With 4000 samples elapsed, an end at 4500 and a frame of 800, the first 500 are kept
            // and the other 300 silenced.
            const int keep = static_cast<int>(std::max(0LL, plan_.endSample - elapsed_));
            for (int side = 0; side < 2; ++side) std::fill(driver_.mix[side] + keep, driver_.mix[side] + n, 0);
            driver_.StopSound(kEntry);
            elapsed_ = plan_.endSample;
            playing_ = false;
        } else {
            // Counts whole frames, so a track that ends by itself can show up to a frame more than
            // its length.
            elapsed_ += n;
            if (!driver_.IsChannelPlaying(kChannel)) playing_ = false;  // the file ended in this frame
        }
    }
    // Measured after the cut, so samples past the end do not count; the maximum builds up over
    // frames until TakeStatus clears it.
    for (int side = 0; side < 2; ++side) {
        for (int s = 0; s < n; ++s) peak_[side] = std::max(peak_[side], std::abs(int{driver_.mix[side][s]}));
    }
}

void Player::Apply(const KeyAction& key) {
    switch (key.action) {
        case Action::kTogglePause:
            if (!playing_) break;
            paused_ = !paused_;
            if (paused_) driver_.PauseChannel(kChannel);
            else driver_.ResumeChannel(kChannel);
            break;
        case Action::kGainUp:
        case Action::kGainDown: {
            const float step = key.action == Action::kGainUp ? kGainStepDb : -kGainStepDb;
            driver_.masterGainDb = std::clamp(driver_.masterGainDb + step, kLowestGainDb, kHighestGainDb);
            break;
        }
        case Action::kToggleMute:
            // An exclusive or, so the same key mutes and unmutes; it is remembered even when no
            // track plays.
            muted_ ^= key.voices;
            if (playing_) driver_.channels[kChannel].mutedVoices = muted_;
            break;
        default:
            break;
    }
}

PlayerStatus Player::TakeStatus() {
    PlayerStatus status;
    status.playing = playing_;
    status.paused = paused_;
    status.elapsedSamples = elapsed_;
    status.rate = driver_.rate;
    status.plan = plan_;
    status.gainDb = driver_.masterGainDb;
    status.mutedVoices = muted_;
    status.peak[0] = peak_[0];
    status.peak[1] = peak_[1];
    peak_[0] = peak_[1] = 0;
    return status;
}

}  // namespace play
