// Band-limited sample-rate conversion with libsoxr, for sampled sounds whose
// rate the load-time table does not cover (8000, 16000, 32000, 96000 Hz and
// the like) and for the asset converter.
//
// libsoxr is the resampler of SoX and of much audio software: a polyphase
// filter designed for the ratio, not an interpolation between neighbouring
// samples, so a tone keeps its pitch exactly and nothing above the lower
// Nyquist frequency folds back into the audible band. The settings are its
// "high quality" recipe (SOXR_HQ): 20-bit precision (about 120 dB of
// stop-band rejection, more than 16-bit samples can show), the pass band
// flat to 91.3 % of the lower Nyquist frequency, linear phase (no phase
// distortion; the filter's delay is taken out by libsoxr itself), one
// thread (a game's loading thread is the host's to choose). The samples go
// through it as 32-bit floats.
//
// Internal to the driver and to the converter library; no libsoxr type
// leaks out of this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct soxr;  // libsoxr's resampler, as soxr.h declares it

namespace tessary {

class Resampler {
public:
    // A converter of `channels` interleaved channels from `fromRate` to
    // `toRate` (both positive). ok() is false when libsoxr refuses the
    // setting or cannot allocate its filter.
    Resampler(double fromRate, double toRate, int channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool ok() const { return soxr_ != nullptr; }

    // Feeds `frames` frames of interleaved samples (full scale is -1 to 1)
    // and appends to `out` every frame of output they make available. The
    // filter looks ahead, so output lags the input by some frames until
    // Finish.
    bool Push(const float* in, size_t frames, std::vector<float>& out);
    // Flushes the filter: appends the remaining output. The stream then
    // holds OutputFrames(input frames) frames in all.
    bool Finish(std::vector<float>& out);

    // The frames a whole stream of `inputFrames` frames becomes: the exact
    // quotient inputFrames * toRate / fromRate rounded to the nearest whole
    // frame (a half up), as libsoxr makes it.
    static uint64_t OutputFrames(uint64_t inputFrames, uint64_t fromRate, uint64_t toRate);

    // The settings in words, for reports.
    static const char* Settings();

private:
    bool Process(const float* in, size_t frames, std::vector<float>& out);

    ::soxr* soxr_ = nullptr;
    int channels_;
};

}  // namespace tessary
