/*
 * Runs interleaved float frames through one libsoxr stream and appends what comes out to the
 * caller's vector. Push and Finish share one loop, Process, which tells feeding from flushing by
 * whether the input pointer is null. When no stream could be made the handle stays null, and both
 * then return false.
 */
#include "driver/resampler.h"

#include <soxr.h>

#include <algorithm>

namespace tessary {
namespace {

// Output is drained in pieces of this many frames.
constexpr size_t kOutputPiece = 4096;

}  // namespace

Resampler::Resampler(double fromRate, double toRate, int channels) : channels_(channels) {
    // The negated comparisons also turn away a NaN rate, which `fromRate <= 0.0` would let
    // through.
    if (!(fromRate > 0.0) || !(toRate > 0.0) || channels < 1) return;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t created = soxr_create(fromRate, toRate, static_cast<unsigned>(channels), &error, &io, &quality, &runtime);
    if (error) {
        soxr_delete(created);
        return;
    }
    soxr_ = created;
}

Resampler::~Resampler() { soxr_delete(soxr_); }

bool Resampler::Process(const float* in, size_t frames, std::vector<float>& out) {
    if (!soxr_) return false;
    const size_t width = static_cast<size_t>(channels_);
    // With no input (null) libsoxr flushes: it gives what it still holds,
    // piece by piece, until a piece comes back empty.
    for (;;) {
        const size_t start = out.size();
        // Room for a full piece is added behind what `out` already holds, so libsoxr writes in
        // place; the resize after the call cuts it back to the frames made.
        out.resize(start + kOutputPiece * width);
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t error =
            soxr_process(soxr_, in, in ? frames : 0, in ? &used : nullptr, out.data() + start, kOutputPiece, &made);
        out.resize(start + made * width);
        if (error) return false;
        if (in) {
            if (used == 0 && made == 0) return false;  // no progress: never spin
            in += used * width;
            frames -= used;
            if (frames == 0 && made < kOutputPiece) return true;
        } else if (made == 0) {
            return true;
        }
    }
}

bool Resampler::Push(const float* in, size_t frames, std::vector<float>& out) {
    // An empty push ends here, because a null `in` would reach Process as a flush.
    if (frames == 0) return soxr_ != nullptr;
    return Process(in, frames, out);
}

bool Resampler::Finish(std::vector<float>& out) { return Process(nullptr, 0, out); }

uint64_t Resampler::OutputFrames(uint64_t inputFrames, uint64_t fromRate, uint64_t toRate) {
    if (fromRate == 0) return 0;
    using Wide = unsigned __int128;
    // Adding half the divisor rounds to nearest: 3 frames from 8000 to 12000 Hz give (72000 +
    // 8000) / 16000 = 5 for an exact 4.5. The product can pass 64 bits, hence the wide type.
    return static_cast<uint64_t>((Wide{2} * inputFrames * toRate + fromRate) / (Wide{2} * fromRate));
}

const char* Resampler::Settings() {
    return "libsoxr high quality (20-bit precision, pass band to 91.3 % of Nyquist, linear phase)";
}

}  // namespace tessary
