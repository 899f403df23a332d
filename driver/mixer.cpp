// One frame: every playing channel renders its samples (chip-log channels on
// their own chips, swapped into the global ones for the call), and each is
// mixed into the frame through a law that works on levels in decibels.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "driver/media_list.h"
#include "driver/tessary.h"

using tessary::MediaFamily;

namespace {

// Pan step in dB per unit, -20*log10(2)/8: eight units halve the far side.
constexpr double kPanStepDb = -0.752574989159953;
// The floor of the law, 20*log10(2^-16): the level of one part in 65536.
constexpr double kFloorDb = -96.32959861247399;
constexpr double kFullScale = 32767.0;
constexpr double kFadeScale = 1.0 / 128.0;

// Level law for one side. The sample becomes a level in dB relative to full
// scale, is bent linearly toward the floor by the fade share and shifted by
// the gain, is held at the floor, and goes back to a linear value.
double ApplyLevel(double v, double fadeShare, double gainDb) {
    if (v == 0.0) return 0.0;
    const double fullScale = v > 0.0 ? kFullScale : -kFullScale;
    const double level = 20.0 * std::log10(v / fullScale);
    double shifted = level + (kFloorDb - level) * fadeShare + gainDb;
    if (shifted < kFloorDb) shifted = kFloorDb;
    return fullScale * std::pow(10.0, shifted / 20.0);
}

// Truncation toward zero; a result beyond 16 bits (only a positive total gain
// or a negative total fade can give one) saturates.
int16_t ToSample(double v) {
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    if (std::isnan(v)) return 0;
    return static_cast<int16_t>(v);
}

// The frame's slots add with 16-bit wrap-around: there is no clipping stage.
// Returns whether the sum wrapped.
bool AddWrapping(int16_t& slot, int16_t value) {
    const int sum = slot + value;
    slot = static_cast<int16_t>(static_cast<uint16_t>(sum));
    return sum != slot;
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
    return true;
}

}  // namespace

void SoundDriver::Stream() {
    const int n = FrameSamples();
    std::memset(mix[0], 0, n * sizeof(int16_t));
    std::memset(mix[1], 0, n * sizeof(int16_t));

    for (int c = 0; c < channelCount; ++c) {
        SoundChannel& channel = channels[c];
        if (channel.mediaIndex < 0) continue;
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

void SoundChannel::MixSound(SoundDriver* driver) {
    const int n = driver->FrameSamples();
    for (int s = 0; s < n; ++s) {
        // The mixer reads the low 16 bits of a slot as a signed sample.
        driver->MixSample(static_cast<int16_t>(renderLeft[s]), static_cast<int16_t>(renderRight[s]),
                          gainDb, fade, pan, spare, static_cast<uint16_t>(s));
    }
    ++age;
}

void SoundDriver::MixSample(int16_t left, int16_t right, float gainDb, int8_t fade, int8_t pan,
                            uint8_t /*spare: kept for the host, not applied*/, uint16_t index) {
    if (index >= MAX_FRAME_SAMPLES) return;
    double l = left;
    double r = right;

    // Pan: the far side falls by kPanStepDb per unit; the near side becomes a
    // blend moving from itself alone toward the average of both sides.
    if (pan != 0) {
        const double far = std::pow(10.0, std::abs(pan) * kPanStepDb / 20.0);
        const double near = far + (1.0 - far) * 0.5;
        if (pan > 0) {
            const double blended = near * r + (1.0 - near) * l;
            l = far * l;
            r = blended;
        } else {
            const double blended = near * l + (1.0 - near) * r;
            r = far * r;
            l = blended;
        }
    }

    // The two fades add as plain signed bytes, without clamping.
    const double fadeShare = (static_cast<int>(masterFade) + static_cast<int>(fade)) * kFadeScale;
    const double totalGainDb = static_cast<double>(masterGainDb) + static_cast<double>(gainDb);

    wrappedSamples += AddWrapping(mix[0][index], ToSample(ApplyLevel(l, fadeShare, totalGainDb)));
    wrappedSamples += AddWrapping(mix[1][index], ToSample(ApplyLevel(r, fadeShare, totalGainDb)));
}
