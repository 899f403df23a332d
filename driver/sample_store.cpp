/*
 * Takes whole frames at the file's rate, sends them down one of three routes and gathers the
 * result in a single buffer. The constructor picks the route: the resampler, the parabola
 * converter or a plain copy. All three end in Write, which checks the limits and grows the buffer.
 * A failure stays in failure_, and later calls to Expect, Push and Finish return it at once. The
 * order is an optional Expect, Push as often as needed, Finish once, then Release.
 */
#include "driver/sample_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tessary {
namespace {

// The resampler takes its input in pieces of this many frames.
constexpr size_t kResamplePiece = 4096;
// A buffer with no expected size starts here and doubles.
constexpr uint64_t kFirstCapacity = 64 * 1024;

// Full scale of a sample as the resampler sees it: -1 to 1.
float ToFloat(const uint8_t* p, int bitsPerSample) {
    // The cast to int16_t restores the sign: bytes 0x00 0x80 make 32768, which becomes -32768 and
    // so -1.0.
    if (bitsPerSample == 16) return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
}

// Back to the stored encoding, rounded to the nearest step and held to the
// sample range (a band-limited filter may overshoot full scale a little).
void FromFloat(float v, int bitsPerSample, uint8_t* p) {
    if (bitsPerSample == 16) {
        // Full scale 1.0 gives 32768, one step too many, so the clamp to 32767 has to come before
        // the cast to int16_t.
        const double rounded = std::floor(static_cast<double>(v) * 32768.0 + 0.5);
        const auto bits = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(rounded, -32768.0, 32767.0)));
        p[0] = static_cast<uint8_t>(bits & 0xFF);
        p[1] = static_cast<uint8_t>(bits >> 8);
    } else {
        const double rounded = std::floor(static_cast<double>(v) * 128.0 + 0.5);
        // Clamped around zero first, then shifted to unsigned: 1.0 gives 128, held to 127, stored
        // as 255; 0.0 is stored as 128.
        p[0] = static_cast<uint8_t>(std::clamp(rounded, -128.0, 127.0) + 128.0);
    }
}

}  // namespace

SampleStore::SampleStore(const RateConversion& conversion, int numChannels, int bitsPerSample, uint64_t limitBytes)
    : conversion_(conversion),
      numChannels_(numChannels == 1 ? 1 : 2),
      bitsPerSample_(bitsPerSample == 16 ? 16 : 8),
      frameBytes_(static_cast<size_t>(FrameBytes(numChannels, bitsPerSample))),
      limit_(limitBytes) {
    if (conversion.resamples) {
        resampler_ = std::make_unique<Resampler>(static_cast<double>(conversion.fileRate),
                                                 static_cast<double>(conversion.storedRate), numChannels_);
        if (!resampler_->ok()) failure_ = StoreResult::kTooLarge;  // no memory for its filter
    } else if (conversion.Converts()) {
        parabola_ = std::make_unique<ParabolaConverter>(numChannels_, bitsPerSample_, conversion);
    }
}

SampleStore::~SampleStore() = default;

StoreResult SampleStore::Failed(StoreResult result) {
    failure_ = result;
    return result;
}

// The new block is allocated before the old one is let go, so a failed allocation leaves the
// stored bytes and the capacity as they were.
bool SampleStore::Reserve(uint64_t capacity) {
    if (capacity <= capacity_) return true;
    std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[capacity]);
    if (!fresh) return false;
    if (size_ > 0) std::memcpy(fresh.get(), data_.get(), size_);
    data_ = std::move(fresh);
    capacity_ = capacity;
    return true;
}

StoreResult SampleStore::Expect(uint64_t inputFrames) {
    if (failure_ != StoreResult::kStored) return failure_;
    const uint64_t frames = conversion_.StoredFrames(inputFrames);
    const uint64_t most = std::numeric_limits<int32_t>::max() / frameBytes_;
    // Compared in frames by dividing the limit, since multiplying an unchecked frame count could
    // overflow. With 4-byte frames a limit of 10 bytes admits 2 frames.
    if (frames > limit_ / frameBytes_) return Failed(StoreResult::kOverLimit);
    if (frames > most) return Failed(StoreResult::kTooLarge);
    if (!Reserve(frames * frameBytes_)) return Failed(StoreResult::kTooLarge);
    return StoreResult::kStored;
}

// Also the sink the parabola converter writes to. A bool cannot say why it stopped, so the reason
// is left in failure_.
bool SampleStore::Write(const uint8_t* frames, size_t bytes) {
    if (bytes == 0) return true;
    const uint64_t wanted = size_ + bytes;
    // A record's length is a 32-bit count of whole frames.
    const uint64_t most = std::numeric_limits<int32_t>::max() / frameBytes_ * frameBytes_;
    if (wanted > limit_) {
        failure_ = StoreResult::kOverLimit;
        return false;
    }
    if (wanted > most) {
        failure_ = StoreResult::kTooLarge;
        return false;
    }
    if (wanted > capacity_) {
        // Capacity goes from 64 KiB to 128 KiB and on by doubling, which keeps the copying in
        // proportion to the final size, but not past the lower of the two limits. A piece larger
        // than the doubled size gets exactly what it needs.
        const uint64_t grown = std::min(std::max(capacity_ * 2, kFirstCapacity), std::min(limit_, most));
        if (!Reserve(std::max(wanted, grown))) {
            failure_ = StoreResult::kTooLarge;
            return false;
        }
    }
    std::memcpy(data_.get() + size_, frames, bytes);
    size_ = wanted;
    return true;
}

bool SampleStore::WriteFloats(const std::vector<float>& samples) {
    const size_t frames = samples.size() / static_cast<size_t>(numChannels_);
    const size_t sampleBytes = static_cast<size_t>(SampleBytes(bitsPerSample_));
    encoded_.resize(samples.size() * sampleBytes);
    for (size_t i = 0; i < samples.size(); ++i) FromFloat(samples[i], bitsPerSample_, &encoded_[i * sampleBytes]);
    resampledFrames_ += frames;
    return Write(encoded_.data(), frames * frameBytes_);
}

bool SampleStore::Resample(const uint8_t* frames, size_t count) {
    const size_t sampleBytes = static_cast<size_t>(SampleBytes(bitsPerSample_));
    while (count > 0) {
        const size_t piece = std::min(count, kResamplePiece);
        floats_.resize(piece * static_cast<size_t>(numChannels_));
        for (size_t i = 0; i < floats_.size(); ++i) floats_[i] = ToFloat(frames + i * sampleBytes, bitsPerSample_);
        // The resampler appends, so the last piece's output, already written, must be cleared or
        // it would be stored twice.
        resampled_.clear();
        if (!resampler_->Push(floats_.data(), piece, resampled_)) {
            failure_ = StoreResult::kTooLarge;
            return false;
        }
        if (!WriteFloats(resampled_)) return false;
        frames += piece * frameBytes_;
        count -= piece;
    }
    return true;
}

// Bytes past the last whole frame are dropped, not kept for the next call, so a caller must split
// its data at frame boundaries. The results of the three routes need no test here: Write and
// Resample record a failure in failure_.
StoreResult SampleStore::Push(const uint8_t* frames, size_t bytes) {
    if (failure_ != StoreResult::kStored) return failure_;
    const size_t count = bytes / frameBytes_;
    bytes = count * frameBytes_;
    inputFrames_ += count;
    if (resampler_) {
        Resample(frames, count);
    } else if (parabola_) {
        parabola_->Push(frames, bytes, *this);
    } else {
        Write(frames, bytes);
    }
    return failure_;
}

StoreResult SampleStore::Finish() {
    if (failure_ != StoreResult::kStored) return failure_;
    if (parabola_) {
        // The converter learns only here how long the output must be, from all the frames counted
        // by Push.
        parabola_->Finish(conversion_.StoredFrames(inputFrames_), *this);
    } else if (resampler_) {
        resampled_.clear();
        if (!resampler_->Finish(resampled_)) return Failed(StoreResult::kTooLarge);
        if (!WriteFloats(resampled_)) return failure_;
        // Exactly the frames the length promises: libsoxr's own count, or
        // within a frame of it at the end.
        const uint64_t expected = conversion_.StoredFrames(inputFrames_);
        if (resampledFrames_ > expected) {
            // Surplus frames are cut by lowering size_ alone; the buffer keeps its capacity.
            size_ = expected * frameBytes_;
        } else if (resampledFrames_ < expected) {
            // Silence is 0 for signed 16-bit samples but the midpoint 128 for unsigned bytes.
            std::vector<uint8_t> silence((expected - resampledFrames_) * frameBytes_, bitsPerSample_ == 16 ? 0 : 128);
            Write(silence.data(), silence.size());
        }
    }
    return failure_;
}

std::unique_ptr<uint8_t[]> SampleStore::Release() {
    // A buffer reserved for more than came (a stream that told more frames
    // than it held) is given back, unless the waste is small.
    const uint64_t waste = capacity_ - size_;
    // Shrinking needs a waste above both 64 KiB and a sixteenth of the buffer: at 16 MiB reserved,
    // more than 1 MiB. If the smaller block cannot be had, the large one is handed over instead.
    if (waste > kFirstCapacity && waste > capacity_ / 16) {
        std::unique_ptr<uint8_t[]> exact(new (std::nothrow) uint8_t[size_ > 0 ? size_ : 1]);
        if (exact) {
            if (size_ > 0) std::memcpy(exact.get(), data_.get(), size_);
            data_ = std::move(exact);
        }
    }
    // A sound without frames may have no buffer yet; one byte is allocated so that null is left to
    // mean no memory. size_ is kept, so bytes() still gives the length afterwards.
    if (!data_) data_.reset(new (std::nothrow) uint8_t[1]);
    capacity_ = 0;
    return std::move(data_);
}

}  // namespace tessary
