// The driver object and its channels: construction, and the rule that picks a
// channel for a new sound (free first, then lowest priority, then oldest).
#include <cstdint>
#include <limits>

#include "driver/media_list.h"
#include "driver/mix_law.h"
#include "driver/tessary.h"

using tessary::MediaFamily;

namespace {

// The clocks of the NTSC console whose logs the driver plays.
constexpr int kFmClockHz = 7670453;
constexpr int kPsgClockHz = 3579545;

int32_t FmModel(ChipModel model) {
    switch (model) {
        case ChipModel::Ym2612: return YM_MODEL_YM2612;
        case ChipModel::Ym3438: return YM_MODEL_YM3438;
        default: return YM_MODEL_CLASSIC;
    }
}

template <class Record>
int8_t RecordPriority(const std::vector<Record>& list, int16_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        // Not a record of this list: such a channel plays nothing, so it is
        // the first to give way.
        return std::numeric_limits<int8_t>::min();
    }
    return list[index].priority;
}

// Whether the channel plays the record the entry holds: the same index in
// the list of the family the entry was loaded as.
bool PlaysRecordOf(const SoundChannel& channel, const SoundFile& file) {
    return channel.mediaIndex == file.mediaIndex && channel.mediaType == file.RecordType();
}

}  // namespace

// ---------------------------------------------------------------------------
// SoundChannel
// ---------------------------------------------------------------------------

SoundChannel::SoundChannel() : fmState(YM2612), psgState(PSG) {}

void SoundChannel::PlaySound(int16_t entry, float gain, int8_t newFade, int8_t newPan,
                             uint8_t newSpare, SoundDriver* driver) {
    // An entry outside the bank names nothing: the channel stays as it is.
    if (!driver || entry < 0 || entry >= driver->bankSize) return;
    const SoundFile& file = driver->bank[entry];
    mediaIndex = file.mediaIndex;
    mediaType = file.RecordType();
    age = 0;
    position = 0;
    gainDb = gain;
    fade = newFade;
    pan = newPan;
    spare = newSpare;
    speed = 1.0f;
    tempo = 1.0f;
    pitch = 1.0f;
    pitchOffset = 0;
    restart = 1;
    paused = 0;
    mutedVoices = 0;
    pendingSamples = 0.0f;
    dacSample = 0;
    // The chip states, dataPosition and the render slots stay as they are:
    // the chip-log players reset the chips on the restart flag.
}

void SoundChannel::StopSound() {
    mediaIndex = -1;
    mediaType = MEDIA_NONE;
    position = -1;
}

// ---------------------------------------------------------------------------
// SoundDriver
// ---------------------------------------------------------------------------

SoundDriver::SoundDriver(int8_t newChannelCount, int16_t newBankSize, int32_t newRate, ChipModel model) {
    SetBankSize(newBankSize);
    CreateChannels(newChannelCount);
    rate = newRate == 48000 ? 48000 : 44100;
    chipModel = model;
    YM2612_Init(kFmClockHz, rate, 1, FmModel(model));
    PSG_Init(kPsgClockHz, rate, model != ChipModel::Classic);
    // Every channel starts from freshly initialised chips.
    for (int c = 0; c < channelCount; ++c) {
        channels[c].fmState = YM2612;
        channels[c].psgState = PSG;
    }
}

SoundDriver::~SoundDriver() {
    YM2612_End();
    // The bank, the channels and the lists (each record with its data) are
    // released by their owners.
}

void SoundDriver::CreateChannels(int8_t count) {
    const int8_t size = count > 0 ? count : 0;
    channels.reset(new SoundChannel[size]);
    channelCount = size;
}

int8_t SoundDriver::ChannelPriority(const SoundChannel& channel) const {
    switch (MediaFamily(channel.mediaType)) {
        case MEDIA_FAMILY_VGM: return RecordPriority(vgmList, channel.mediaIndex);
        case MEDIA_FAMILY_GYM: return RecordPriority(gymList, channel.mediaIndex);
        case MEDIA_FAMILY_PCM: return RecordPriority(pcmList, channel.mediaIndex);
        default: return std::numeric_limits<int8_t>::min();
    }
}

int8_t SoundDriver::PlaySound(int16_t entry, float gain, int8_t newFade, int8_t newPan,
                              uint8_t newSpare) {
    if (channelCount <= 0) return -1;
    if (entry < 0 || entry >= bankSize) return -1;
    // An entry that holds no record (never loaded, or refused) would take a
    // channel and play nothing on it: it takes none, and nothing stops.
    if (!tessary::HoldsRecord(*this, bank[entry])) return -1;

    int chosen = -1;
    for (int c = 0; c < channelCount && chosen < 0; ++c) {
        if (channels[c].mediaIndex < 0) chosen = c;
    }

    if (chosen < 0) {
        // Every channel is busy. Find the lowest priority playing that is not
        // above the new sound's; ties move the candidate to the later channel.
        int8_t lowest = bank[entry].priority;
        int candidate = -1;
        for (int c = 0; c < channelCount; ++c) {
            const int8_t priority = ChannelPriority(channels[c]);
            if (priority <= lowest) {
                lowest = priority;
                candidate = c;
            }
        }
        if (candidate < 0) return -1;

        // Among the sounds of that priority the oldest goes; among equally
        // old ones the lowest-numbered; if none has been mixed yet, the
        // candidate (the highest-numbered) stays.
        chosen = candidate;
        uint16_t oldest = 0;
        for (int c = 0; c < channelCount; ++c) {
            if (ChannelPriority(channels[c]) == lowest && channels[c].age > oldest) {
                oldest = channels[c].age;
                chosen = c;
            }
        }
    }

    channels[chosen].PlaySound(entry, gain, newFade, newPan, newSpare, this);
    return static_cast<int8_t>(chosen);
}

void SoundDriver::StopSound(int16_t entry) {
    if (entry < 0 || entry >= bankSize) return;
    const SoundFile& file = bank[entry];
    for (int c = 0; c < channelCount; ++c) {
        SoundChannel& channel = channels[c];
        if (PlaysRecordOf(channel, file)) channel.StopSound();
    }
}

bool SoundDriver::IsChannelPlaying(int channel) const {
    return channel >= 0 && channel < channelCount && channels[channel].IsPlaying();
}

bool SoundDriver::IsEntryPlaying(int16_t entry) const {
    if (entry < 0 || entry >= bankSize || !tessary::HoldsRecord(*this, bank[entry])) return false;
    const SoundFile& file = bank[entry];
    for (int c = 0; c < channelCount; ++c) {
        const SoundChannel& channel = channels[c];
        if (PlaysRecordOf(channel, file)) return true;
    }
    return false;
}

void SoundDriver::PauseChannel(int channel) {
    if (channel >= 0 && channel < channelCount) channels[channel].paused = 1;
}

void SoundDriver::ResumeChannel(int channel) {
    if (channel >= 0 && channel < channelCount) channels[channel].paused = 0;
}
