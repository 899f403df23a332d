// One frame: every playing channel renders its samples (chip-log channels on
// their own chips, swapped into the global ones for the call), and each is
// mixed into the frame through a law that works on levels in decibels.
#include <cstdint>
#include <cstring>

#include "driver/media_list.h"
#include "driver/mix_law.h"
#include "driver/tessary.h"

using tessary::MediaFamily;

namespace {

// The frame's slots add with 16-bit wrap-around: there is no clipping stage.
// Returns whether the sum wrapped.
bool AddWrapping(int16_t& slot, int16_t value) {
    const int sum = slot + value;
    slot = static_cast<int16_t>(static_cast<uint16_t>(sum));
    return sum != slot;
}

// A chip log's samples beyond 16 bits: both chips and the DAC together can
// exceed the range, and the mixer reads only the low 16 bits of a slot, so
// such a sample wraps within the channel.
uint64_t CountBeyond16Bits(const SoundChannel& channel, int n) {
    uint64_t count = 0;
    for (int s = 0; s < n; ++s) {
        count += channel.renderLeft[s] != static_cast<int16_t>(channel.renderLeft[s]);
        count += channel.renderRight[s] != static_cast<int16_t>(channel.renderRight[s]);
    }
    return count;
}

template <class Record>
Record* FindRecord(std::vector<Record>& list, int16_t index) {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    return &list[index];
}

// Runs a chip-log player on the channel's private chips: the channel's chip
// states are swapped into the global chips for the call and back afterwards.
template <class Record>
bool StreamChipLog(SoundChannel& channel, SoundDriver& driver, std::vector<Record>& list,
                   void (SoundChannel::*player)(Record*, SoundDriver*)) {
    Record* record = FindRecord(list, channel.mediaIndex);
    if (!record) return false;
    YM2612 = channel.fmState;
    PSG = channel.psgState;
    (channel.*player)(record, &driver);
    channel.fmState = YM2612;
    channel.psgState = PSG;
    driver.wrappedSamples += CountBeyond16Bits(channel, driver.FrameSamples());
    return true;
}

}  // namespace

void SoundDriver::Stream() {
    const int n = FrameSamples();
    std::memset(mix[0], 0, n * sizeof(int16_t));
    std::memset(mix[1], 0, n * sizeof(int16_t));

    for (int c = 0; c < channelCount; ++c) {
        SoundChannel& channel = channels[c];
        if (channel.mediaIndex < 0 || channel.paused) continue;
        bool played = false;
        switch (MediaFamily(channel.mediaType)) {
            case MEDIA_FAMILY_GYM:
                played = StreamChipLog(channel, *this, gymList, &SoundChannel::StreamGYM);
                break;
            case MEDIA_FAMILY_VGM:
                played = StreamChipLog(channel, *this, vgmList, &SoundChannel::StreamVGM);
                break;
            case MEDIA_FAMILY_PCM:
                if (MediaPCM* record = FindRecord(pcmList, channel.mediaIndex)) {
                    channel.StreamPCM(record, this);
                    played = true;
                }
                break;
            default:
                break;
        }
        // A channel with no player (or no record) is left alone until stopped.
        if (played) channel.MixSound(this);
    }
}

// The law is evaluated through the driver's tables of results per setting
// (driver/mix_law.h): the same values, found instead of computed whenever a
// sample value comes again at the same setting.
void SoundChannel::MixSound(SoundDriver* driver) {
    const int n = driver->FrameSamples();
    driver->wrappedSamples += driver->MixLawTables(gainDb, fade, pan)
                                  .MixInto(renderLeft, renderRight, n, driver->mix[0], driver->mix[1]);
    ++age;
}

void SoundDriver::MixSample(int16_t left, int16_t right, float gainDb, int8_t fade, int8_t pan,
                            uint8_t /*spare: kept for the host, not applied*/, uint16_t index) {
    if (index >= MAX_FRAME_SAMPLES) return;
    const tessary::MixedSample out = MixLawTables(gainDb, fade, pan).Mix(left, right);
    wrappedSamples += AddWrapping(mix[0][index], out.left);
    wrappedSamples += AddWrapping(mix[1][index], out.right);
}

tessary::MixTables& SoundDriver::MixLawTables(float gainDb, int8_t fade, int8_t pan) {
    if (!mixLawCache) mixLawCache.reset(new tessary::MixLawCache);
    return mixLawCache->For(tessary::MakeMixSetting(masterGainDb, masterFade, gainDb, fade, pan));
}
