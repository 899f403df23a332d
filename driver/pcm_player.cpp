// The PCM player: one frame of a sampled sound into a channel's render slots.
//
// The loader has already brought the data to the output rate divided by 1, 2
// or 4, so the player only repeats each stored frame 1, 2 or 4 times: no
// interpolation, no volume, no pitch. Its state (which slot of the hold
// pattern comes next, and the last frame read) lives in the record, so every
// channel playing the same sound shares it.
#include <algorithm>

#include "chips/chip_math.h"
#include "driver/rate_converter.h"
#include "driver/tessary.h"

namespace {

// Output slots per stored frame, from the stored rate.
uint32_t HoldPeriod(int32_t sampleRate) {
    if (sampleRate == 11025 || sampleRate == 12000) return 4;
    if (sampleRate == 22050 || sampleRate == 24000) return 2;
    return 1;
}

// A slot reads a new frame when it is the last of its hold period; the others
// repeat the frame read before. Computed modulo 2^32, which keeps the pattern
// for any holdPhase, even after it has wrapped.
bool ReadsNewFrame(int slot, int32_t holdPhase, uint32_t period) {
    const uint32_t phase = static_cast<uint32_t>(slot) + static_cast<uint32_t>(holdPhase);
    return phase % period == period - 1;
}

// A slot carries a signed 16-bit sample in its low 16 bits, upper bits zero.
int32_t Sample16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// An unsigned 8-bit sample u widened to 16 bits: (u - 128) * 256.
int32_t Sample8(uint8_t u) { return ((u + 128) & 0xFF) << 8; }

// The byte where a looping sound resumes: loop seconds of data, truncated and
// lowered to a whole frame. -1 when the sound plays once: a negative or
// not-a-number loop point, or one at or beyond the end of the data (however
// large: the comparison is made in floating point before any conversion).
int32_t LoopPosition(const MediaPCM& record, int channels, int frameBytes, int32_t end) {
    if (!(record.loop >= 0.0)) return -1;
    const double bytes = record.loop * channels * record.sampleRate *
                         tessary::SampleBytes(record.bitsPerSample);
    if (!(bytes >= 0.0 && bytes < end)) return -1;
    const auto position = static_cast<int32_t>(bytes);
    return position - position % frameBytes;
}

}  // namespace

void SoundChannel::StreamPCM(MediaPCM* record, SoundDriver* driver) {
    const int n = std::min(driver->FrameSamples(), MAX_FRAME_SAMPLES);
    if (restart) {
        restart = 0;
        record->holdPhase = 0;
    }

    const bool mono = record->numChannels == 1;
    const bool wide = record->bitsPerSample == 16;
    const int channels = mono ? 1 : 2;
    const int frameBytes = tessary::FrameBytes(record->numChannels, record->bitsPerSample);
    const int32_t length = std::max<int32_t>(record->length, 0);
    const int32_t end = length - length % frameBytes;  // past the last whole frame
    const uint32_t period = HoldPeriod(record->sampleRate);
    const uint8_t* data = record->data.get();

    for (int b = 0; b < n; ++b) {
        // The end test comes first: once the last frame has been read, the
        // next slot already loops or stops, holding slot or not. A loop seam
        // is crossed within the slot, so none is skipped or left empty.
        if (position < 0 || position >= end) {
            const int32_t resume = LoopPosition(*record, channels, frameBytes, end);
            if (resume < 0) {
                std::fill(renderLeft + b, renderLeft + n, 0);
                std::fill(renderRight + b, renderRight + n, 0);
                StopSound();
                break;
            }
            position = resume;
        }

        if (ReadsNewFrame(b, record->holdPhase, period)) {
            const uint8_t* frame = data + position;
            if (wide) {
                record->heldLeft = Sample16(frame);
                record->heldRight = mono ? record->heldLeft : Sample16(frame + 2);
            } else {
                record->heldLeft = Sample8(frame[0]);
                record->heldRight = mono ? record->heldLeft : Sample8(frame[1]);
            }
            position += frameBytes;
        }
        renderLeft[b] = record->heldLeft;
        renderRight[b] = record->heldRight;
    }

    // At 11025 and 22050 Hz a 735-slot frame is not a whole number of hold
    // periods. The phase moves on by the slots left over (735 mod 2 = 1,
    // 735 mod 4 = 3), so the next frame carries the pattern on where this one
    // left it and every stored frame is held for exactly 2 or 4 slots, across
    // frame boundaries too: over four frames 735 stored frames are read, 183
    // in a frame that starts at phase 0 and 184 in the others.
    if (record->sampleRate == 11025 || record->sampleRate == 22050) {
        record->holdPhase = chip_math::WrapAdd(record->holdPhase, static_cast<int32_t>(n % period));
    }
}
