// The two chip-log players, StreamVGM and StreamGYM, and the steps they share:
// the start-of-sound resets, rendering one sample from both chips, and the
// register writes that carry the channel's pitch controls to the chips.
#include "driver/chip_log_player.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chips/chip_math.h"
#include "driver/gym_commands.h"
#include "driver/tessary.h"
#include "driver/vgm_commands.h"

namespace tessary {

namespace {

// Both chips together can exceed 16 bits (four PSG generators at full volume
// alone reach 4 x 6826); two thirds keeps a full mix in range.
constexpr float kChipScale = 2.0f / 3.0f;

// F-number low bytes: the write that completes a channel's frequency; and
// the block / F-number high bytes that go with them.
constexpr uint8_t kFnumLowFirst = 0xA0;
constexpr uint8_t kFnumLowLast = 0xA2;
constexpr uint8_t kFnumHighFirst = 0xA4;
constexpr uint8_t kFnumHighLast = 0xA6;

// The factor the chips' pitch-multiply operations receive. They expect a
// positive number; any other value (a speed of 0 while the log starts, for
// instance) leaves the frequency as the log and the offset made it.
bool UsableFactor(float factor) { return factor > 0.0f && std::isfinite(factor); }

// The sum times 2/3 in single precision, truncated toward zero. Any int32
// sum gives a finite product of magnitude below 2^31, so the plain
// conversion is exact and needs none of TruncToInt32's guards (truncating
// the float directly or through a double gives the same integer).
int32_t Scale(int32_t sum) { return static_cast<int32_t>(static_cast<float>(sum) * kChipScale); }

// Both sides of `count` slots scaled by 2/3 plus the DAC term, four slots at
// a time where the processor has SSE2: the same single-precision product
// and truncation, and the addition wraps like WrapAdd.
void ScaleSlots(int32_t* left, int32_t* right, int count, int32_t dacTerm) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(kChipScale);
    const __m128i dac = _mm_set1_epi32(dacTerm);
    for (int32_t* side : {left, right}) {
        for (i = 0; i + 4 <= count; i += 4) {
            const __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side + i));
            const __m128i scaled = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sum), scale));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(side + i), _mm_add_epi32(scaled, dac));
        }
    }
#endif
    for (int j = i; j < count; ++j) {
        left[j] = chip_math::WrapAdd(Scale(left[j]), dacTerm);
        right[j] = chip_math::WrapAdd(Scale(right[j]), dacTerm);
    }
}

// The voices a channel mutes, as each chip's render takes them: the FM
// unit's bits are VOICE_FM1 ... VOICE_FM6 and VOICE_DAC as they stand (the
// hardware models sound the DAC themselves, in channel 6's place), the PSG's
// the four VOICE_PSG1 ... VOICE_NOISE bits moved down to bits 0-3. Each chip
// gates only its voices' output, so a voice unmuted later comes back where
// the unmuted render would have it (but for the classic model's noise
// register, which stands still while the noise is silent).
constexpr uint32_t kFmVoices = VOICE_FM1 | VOICE_FM2 | VOICE_FM3 | VOICE_FM4 | VOICE_FM5 | VOICE_FM6 | VOICE_DAC;
constexpr int kPsgVoiceShift = 7;
static_assert(VOICE_FM1 == 1u && VOICE_FM6 == 1u << 5 && VOICE_DAC == YM_MUTE_DAC,
              "the FM voice bits are the FM unit's own");
static_assert(VOICE_PSG1 == 1u << kPsgVoiceShift && VOICE_NOISE == VOICE_PSG1 << 3,
              "the PSG voice bits follow each other, the noise after the three tones");

void RenderBothChips(int32_t* const* buffers, int count, uint16_t muted) {
    // Both chips render a stretch exactly as one sample at a time: the PSG
    // keeps all its continuity in the record, and the FM chip's
    // sample-by-sample call re-decides its silence skip before every sample.
    PSG_Update(buffers, count, (muted >> kPsgVoiceShift) & 15u);
    YM2612_UpdateSampleBySample(buffers, count, muted & kFmVoices);
}

}  // namespace

void ResetChipsForNewSound(uint8_t dacEnable) {
    YM2612_Reset();
    FadeVolumePSG();
    YM2612_Write(0, 0x2B);
    YM2612_Write(1, dacEnable);
}

void RenderChipSamples(SoundChannel& channel, int slot, int count, int32_t dacTerm) {
    int32_t* const left = &channel.renderLeft[slot];
    int32_t* const right = &channel.renderRight[slot];
    int32_t* const buffers[2] = {left, right};
    RenderBothChips(buffers, count, channel.mutedVoices);
    // The classic model's DAC is the player's term, muted here.
    ScaleSlots(left, right, count, (channel.mutedVoices & VOICE_DAC) ? 0 : dacTerm);
}

void WriteFmRegister(SoundChannel& channel, int bank, uint8_t address, uint8_t value) {
    const uint8_t port = static_cast<uint8_t>(bank * 2);
    if (address >= kFnumHighFirst && address <= kFnumHighLast) {
        channel.fmSongFrequencyHigh[address - kFnumHighFirst + 3 * bank] = value;
    } else if (address >= kFnumLowFirst && address <= kFnumLowLast) {
        // The pitch controls rewrote the high byte in the chip. A log may
        // write a low byte alone (the chip keeps the last high byte), so the
        // log's own high byte goes back first: the adjustment below then
        // starts from the log's frequency and never builds on itself. (The
        // register image filters this write when nothing was changed.)
        YM2612_Write(port, static_cast<uint8_t>(address - kFnumLowFirst + kFnumHighFirst));
        YM2612_Write(static_cast<uint8_t>(port + 1),
                     channel.fmSongFrequencyHigh[address - kFnumLowFirst + 3 * bank]);
    }
    YM2612_Write(port, address);
    YM2612_Write(static_cast<uint8_t>(port + 1), value);
    if (address < kFnumLowFirst || address > kFnumLowLast) return;

    // The offset first, then the factor, both from the frequency the log has
    // just written.
    const int8_t fmChannel = static_cast<int8_t>(address - kFnumLowFirst + 3 * bank);
    const float factor = channel.speed * channel.pitch;
    YM_AddPitch(fmChannel, channel.pitchOffset);
    if (UsableFactor(factor)) YM_MultiplyPitch(fmChannel, factor);
}

void WritePsg(const SoundChannel& channel, uint8_t value) {
    PSG_Write(value, true);
    // Latch bytes carry bit 7; a data byte completes a tone period. The noise
    // rate is not adjusted (rate 3 follows tone 2 by itself).
    if (value & 0x80) return;
    const unsigned tone = PSG_GetCurrentChannel();
    if (tone > 2) return;
    const float factor = channel.speed * channel.pitch;
    PSG_AddPitch(static_cast<uint8_t>(tone), channel.pitchOffset);
    if (UsableFactor(factor)) PSG_MultiplyPitch(static_cast<uint8_t>(tone), factor);
}

}  // namespace tessary

void SoundChannel::StreamVGM(MediaVGM* record, SoundDriver* driver) {
    if (!record || !driver) return;
    tessary::PlayChipLogFrame<tessary::VgmCommands>(*this, *record, *driver);
}

void SoundChannel::StreamGYM(MediaGYM* record, SoundDriver* driver) {
    if (!record || !driver) return;
    tessary::PlayChipLogFrame<tessary::GymCommands>(*this, *record, *driver);
}
