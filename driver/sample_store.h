// Where a sampled sound's frames go as a loader reads or decodes them: through
// the conversion to the stored rate (kept, the parabola, or the resampler)
// straight into the record's buffer, piece by piece, so that a load never
// holds the whole input beside the whole output. The buffer is reserved once
// when the source tells how many frames it will deliver, and the load limit
// is checked before a byte is spent and again as the frames come.
//
// Internal to the driver: the WAV and Ogg Vorbis loaders use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "driver/rate_converter.h"
#include "driver/resampler.h"
#include "driver/tessary.h"

namespace tessary {

enum class StoreResult {
    kStored,     // so far so good
    kOverLimit,  // the stored bytes would pass the load limit
    kTooLarge,   // they would pass a record's 32-bit length, or no memory is left for them
};

// A loader's code for a store's result: 0, LOAD_OVER_LIMIT, or the format's
// own code for a sound too large to hold.
inline int LoadCode(StoreResult result, int tooLarge) {
    switch (result) {
        case StoreResult::kStored: return 0;
        case StoreResult::kOverLimit: return LOAD_OVER_LIMIT;
        case StoreResult::kTooLarge: break;
    }
    return tooLarge;
}

class SampleStore final : private FrameSink {
public:
    // Frames of `numChannels` (1, or 2 for stereo) `bitsPerSample` (8 or 16)
    // samples, stored in that same encoding at conversion.storedRate; no
    // more than `limitBytes` of them.
    SampleStore(const RateConversion& conversion, int numChannels, int bitsPerSample, uint64_t limitBytes);
    ~SampleStore() override;
    SampleStore(const SampleStore&) = delete;
    SampleStore& operator=(const SampleStore&) = delete;

    // The source will deliver at most `inputFrames` frames: their stored
    // size is checked against the limit at once and the buffer reserved for
    // it (memory that is never written costs nothing). Without this the
    // buffer grows as the frames come.
    StoreResult Expect(uint64_t inputFrames);
    // Whole frames, in the stored encoding, at the file's rate.
    StoreResult Push(const uint8_t* frames, size_t bytes);
    // The end of the input: the converter's last frames.
    StoreResult Finish();

    // After Finish: the stored bytes (whole frames) and the buffer, which
    // holds at least that many.
    uint64_t bytes() const { return size_; }
    std::unique_ptr<uint8_t[]> Release();

private:
    bool Write(const uint8_t* frames, size_t bytes) override;
    bool Reserve(uint64_t capacity);
    bool Resample(const uint8_t* frames, size_t count);
    bool WriteFloats(const std::vector<float>& samples);
    StoreResult Failed(StoreResult result);

    RateConversion conversion_;
    int numChannels_;
    int bitsPerSample_;
    size_t frameBytes_;
    uint64_t limit_;
    uint64_t inputFrames_ = 0;
    std::unique_ptr<ParabolaConverter> parabola_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> floats_;      // a piece of input for the resampler
    std::vector<float> resampled_;   // and what it gave
    std::vector<uint8_t> encoded_;   // that, in the stored encoding
    uint64_t resampledFrames_ = 0;   // frames it gave in all
    std::unique_ptr<uint8_t[]> data_;
    uint64_t size_ = 0;
    uint64_t capacity_ = 0;
    StoreResult failure_ = StoreResult::kStored;
};

}  // namespace tessary
