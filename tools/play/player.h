// One track at a time on the driver, as tessary-play plays it: loading,
// where it ends after its loops, pause, master gain, muted voices, the
// elapsed time and the peaks for the screen. Plain C++ with no threads of
// its own: the audio feed (audio_feed.h) decides who may call what when.
#pragma once

#include <cstdint>

#include "driver/tessary.h"
#include "tools/play/key_map.h"
#include "tools/play/track_source.h"

namespace play {

// How a track plays, in output samples from its start.
struct TrackPlan {
    double loopSetting = -1.0;   // the bank entry's loop: 0 repeats from the loop point, < 0 once
    long long passSamples = 0;   // one pass through the file (0: unknown)
    long long loopSamples = 0;   // the part that repeats (0: the track does not loop)
    int loops = 0;               // times the loop plays (0: the track does not loop)
    long long endSample = -1;    // where the last loop ends; < 0: where the file ends

    // What the screen shows as the total: the end, or one pass (0: unknown).
    long long TotalSamples() const { return endSample >= 0 ? endSample : passSamples; }
    // The time through the loop that `elapsed` falls in, 1 from the start
    // to the first return to the loop point; 0 for a track that does not loop.
    int LoopAt(long long elapsed) const;
};

// A VGM log with a loop point within its stated length repeats its loop
// `loops` times (as the header's loop base and modifier adjust the number)
// and ends where the header's sample counts put that end, as tessary-render
// --loops ends it; anything else plays once.
TrackPlan PlanTrack(const Track& track, int loops, int rate);

struct PlayerStatus {
    bool playing = false;          // a track is loaded and has not ended
    bool paused = false;
    long long elapsedSamples = 0;  // output samples of the track played so far
    int rate = 48000;
    TrackPlan plan;
    float gainDb = 0.0f;           // master gain
    uint16_t mutedVoices = 0;
    int peak[2] = {0, 0};          // highest |sample| per side since the last status
};

class Player {
public:
    // The driver needs one channel and one bank entry, and must be fresh from
    // its constructor: its channel's chips are kept as every track's start.
    Player(SoundDriver& driver, int loops, float gainDb);

    // Unloads the last track and plays `track` from its start (not paused,
    // with the voices muted so far still muted, at the gain of its header's
    // volume modifier), on chips as fresh as a new driver's, so that it
    // sounds as it does alone whatever played before.
    // What the loader said; on a refusal nothing plays. A sampled file the
    // loaders do not take is converted here (LoadTrack), and `track` says
    // so. The driver must not be streaming meanwhile.
    LoadResult Start(Track& track);
    // Stops and unloads the track.
    void Stop();

    // Renders the next frame into the driver's mix. A track that reaches its
    // end in the frame stops there: the rest of the frame is silence.
    void RenderFrame();
    // No track plays: none was started, or the last one has ended.
    bool Finished() const { return !playing_; }

    // Pause, gain and mute keys; the others are the caller's.
    void Apply(const KeyAction& key);

    // The state for the screen; the peaks start again from here.
    PlayerStatus TakeStatus();

    static constexpr float kGainStepDb = 1.0f;
    static constexpr float kLowestGainDb = -60.0f;
    static constexpr float kHighestGainDb = 24.0f;

private:
    SoundDriver& driver_;
    // The chips of a new driver's channel. The driver's reset for a new sound
    // silences the PSG but leaves its counters and noise register running, as
    // the chip itself does, so a track would otherwise start in a phase that
    // depends on what played before it. The hardware models keep all their
    // state in these records too (the PSG's tick counters and noise
    // register; the FM chip's counters and resampler history, which the
    // driver's reset clears anyway), so the copies cover them.
    YM2612_State freshFm_;
    PSG_State freshPsg_;
    int loops_;
    TrackPlan plan_;
    bool playing_ = false;
    bool paused_ = false;
    long long elapsed_ = 0;
    uint16_t muted_ = 0;
    int peak_[2] = {0, 0};
};

}  // namespace play
