// The frame machinery shared by the two chip-log players (VGM and GYM).
//
// A chip log is a stream of register writes and waits. One frame of a
// channel runs like this: the player reads commands while the channel owes
// less than one output sample (`pendingSamples` < 1), and otherwise renders
// output samples from both chips, each paying `speed` x `tempo` off the
// debt, until less than one is owed again. Nothing changes the chips between
// two commands, so that whole stretch is rendered in one call of each chip,
// with exactly the samples of one call per sample. A wait adds its length in
// output samples; the fraction carries over from one wait and one frame to
// the next.
//
// Bytes that are no command of the format are stepped over without costing
// an output sample: a damaged stretch of log does not leave silent slots at
// the end of the frame or push the rest of the log late.
//
// Every frame finishes in bounded work, whatever the record holds:
//   - reads never leave the record: a command or operand that would run past
//     the data acts as the end-of-data command, and a loop point outside the
//     data ends the sound there;
//   - a loop jump ends the sound when nothing has added time since the
//     previous loop jump of the same frame: the loop path holds no wait, so it
//     would spin forever without producing a sample;
//   - at most kFrameCommandBudget commands run in one frame; after that the
//     frame's remaining samples are rendered without reading the log or
//     paying off time, and a negative balance (time the log owes because the
//     tempo outran it) is cleared. Only absurd tempo values (or a hostile log)
//     get there; the log then falls behind instead of stalling the host.
//     A counter left at NaN or infinity by such a tempo starts the next frame
//     from 0, so the channel recovers once the tempo is sane again.
// The caller has swapped the channel's private chips into the global ones.
#pragma once

#include <cmath>
#include <cstdint>

#include "driver/tessary.h"

namespace tessary {

// Far above what any real log does in a sixtieth of a second (a dense log
// runs a few hundred commands per frame, a log that streams its DAC through
// register writes about 1500; data blocks count as one), even at eight
// times its tempo; beyond that the log falls behind rather than stall. It
// also caps the cost of a hostile frame: the dearest command, an F-number
// write that the pitch controls rewrite, takes some 35 ns in an optimised
// build, so a frame that spends the whole budget costs about 0.6 ms per
// channel, against the 16.7 ms a frame lasts. (At 2^18 such a frame took
// 9 ms, and two channels of it could no longer keep up with real time.)
constexpr int kFrameCommandBudget = 1 << 14;

// What a command asks of the frame loop.
enum class CommandResult {
    kContinue,   // read on (or render, if the command added a wait)
    kEndOfData,  // the end-of-data command, or a command that runs past the data
};

// The frame state a command table works on.
class ChipLogFrame {
public:
    ChipLogFrame(SoundChannel& channel, int samplesPerFrame)
        : channel_(channel), samplesPerFrame_(samplesPerFrame) {}

    SoundChannel& channel() { return channel_; }
    int samplesPerFrame() const { return samplesPerFrame_; }

    // Adds a wait of `outputSamples` (n x k / 735 for a VGM wait of k, n for
    // a frame). The sum is taken in double precision and stored in the
    // channel's single-precision counter.
    void Wait(double outputSamples) {
        channel_.pendingSamples =
            static_cast<float>(static_cast<double>(channel_.pendingSamples) + outputSamples);
        if (outputSamples > 0.0) timeAdded_ = true;
    }

    // Called at a loop jump: true when the loop path added time since the
    // previous jump (the first jump of a frame always passes).
    bool LoopMadeProgress() {
        const bool progressed = timeAdded_;
        timeAdded_ = false;
        return progressed;
    }

private:
    SoundChannel& channel_;
    int samplesPerFrame_;
    bool timeAdded_ = true;
};

// Shared steps, defined in chip_log_player.cpp.

// The sound's first frame: the FM chip to its power-on state, the four PSG
// generators silenced, and the DAC switch (FM register 0x2B) set to
// `dacEnable`. The PSG keeps its periods and noise setting.
void ResetChipsForNewSound(uint8_t dacEnable);

// Renders `count` output samples of both chips into slots `slot` onwards,
// each scaled by 2/3, plus `dacTerm` on both sides, leaving out the voices
// the channel mutes (with none muted, exactly the plain render). The samples are those of
// `count` one-sample renders in a row: the caller has checked that no
// command falls between them.
void RenderChipSamples(SoundChannel& channel, int slot, int count, int32_t dacTerm);

// How many output samples, from `pending` samples owed and at most `room`,
// the frame renders before it must read the log again, and the debt after
// them: each sample pays `tempoStep` off in single precision, and the log
// is read as soon as less than one sample is owed. The same subtractions as
// one sample at a time, so the counter takes exactly the same values.
inline int SamplesBeforeNextCommand(float& pending, float tempoStep, int room) {
    int count = 0;
    while (count < room && pending >= 1.0f) {
        pending -= tempoStep;
        ++count;
    }
    return count;
}

// An FM register write through port 0/1 (bank 0) or 2/3 (bank 1). After an
// F-number low byte (0xA0-0xA2) the channel's pitch offset and then its
// factor rewrite that FM channel's frequency from the value just written.
void WriteFmRegister(SoundChannel& channel, int bank, uint8_t address, uint8_t value);

// A PSG write from the log. After a data byte for tone 0-2 the pitch offset
// and then the factor rewrite that tone's period.
void WritePsg(const SoundChannel& channel, uint8_t value);

// Bounds of the record's data as the players see them: a record without a
// buffer holds nothing.
inline int64_t DataLength(const uint8_t* data, int32_t length) {
    return data && length > 0 ? length : 0;
}

// True when `count` bytes from `position` lie inside the data.
inline bool InsideData(int64_t position, int64_t count, int64_t length) {
    return position >= 0 && count >= 0 && position + count <= length;
}

// One frame of a chip log. `Commands` is the format's command table:
//   using Record = ...;
//   static uint8_t DacEnable(const Record&);     value for register 0x2B at a start
//   static void Restart(SoundChannel&, Record&); format's own start-of-sound state
//   static CommandResult Execute(ChipLogFrame&, Record&);  one command at `position`
//   static void Loop(SoundChannel&, Record&);    format's own state at a loop jump
//   static int32_t DacTerm(const SoundChannel&); added to each side of each sample
template <class Commands>
void PlayChipLogFrame(SoundChannel& channel, typename Commands::Record& record,
                      const SoundDriver& driver) {
    // The render slots hold at most one frame at 48000 Hz.
    const int samples = driver.FrameSamples();
    const int n = samples < 0 ? 0 : samples > MAX_FRAME_SAMPLES ? MAX_FRAME_SAMPLES : samples;
    const float tempoStep = channel.speed * channel.tempo;
    for (int s = 0; s < n; ++s) channel.renderLeft[s] = channel.renderRight[s] = 0;

    // A tempo of NaN or infinity leaves a counter that could never be paid
    // off again; start such a channel's next frame from a clean slate.
    if (!std::isfinite(channel.pendingSamples)) channel.pendingSamples = 0.0f;

    if (channel.restart) {
        channel.restart = 0;
        for (uint8_t& high : channel.fmSongFrequencyHigh) high = 0;  // as the reset leaves the chip
        ResetChipsForNewSound(Commands::DacEnable(record));
        Commands::Restart(channel, record);
    }

    ChipLogFrame frame(channel, n);
    int budget = kFrameCommandBudget;
    int slot = 0;
    while (slot < n) {
        // Between two commands the chips render the whole stretch in one go;
        // nothing but a command changes them or the DAC term.
        const int count = SamplesBeforeNextCommand(channel.pendingSamples, tempoStep, n - slot);
        if (count > 0) {
            RenderChipSamples(channel, slot, count, Commands::DacTerm(channel));
            slot += count;
            continue;
        }
        if (budget == 0) {
            // The log cannot keep up: it stays where it is for the rest of
            // the frame while the chips sound on, and the time it owed is
            // forgiven, so that a sane tempo brings it straight back.
            // (The samples pay nothing off: subtracting 0 leaves every float,
            // zeros and NaN included, as it is.)
            if (channel.pendingSamples < 0.0f) channel.pendingSamples = 0.0f;
            RenderChipSamples(channel, slot, n - slot, Commands::DacTerm(channel));
            return;
        }
        --budget;
        if (Commands::Execute(frame, record) == CommandResult::kContinue) continue;

        // End of data: repeat from the loop point when there is one inside
        // the data and the loop path has a wait, else the sound ends here and
        // the rest of the frame stays silent.
        const int64_t length = DataLength(record.data.get(), record.length);
        const bool loops = record.loop >= 0.0 && record.loop < static_cast<double>(length);
        if (!loops || !frame.LoopMadeProgress()) {
            channel.StopSound();
            return;
        }
        channel.position = static_cast<int32_t>(record.loop);
        Commands::Loop(channel, record);
    }
}

}  // namespace tessary
