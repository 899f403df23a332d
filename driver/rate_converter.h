// Load-time sample-rate conversion of sampled sounds.
//
// The PCM player repeats stored frames and never interpolates, so every
// sampled sound is brought, once, to a rate that divides the output rate by
// 1, 2 or 4. The rates of the table below keep their converter of old: at a
// 48000 Hz output, 11025, 22050 and 44100 Hz data is raised by 160/147 to
// 12000, 24000 and 48000 Hz; at a 44100 Hz output, 48000 Hz data is lowered
// by 147/160 to 44100 Hz. Each output sample is read off the parabola
// through three consecutive input samples.
//
// Every other rate (8000, 16000, 32000, 96000 Hz, ...) goes through the
// band-limited resampler (driver/resampler.h) to the smallest of the output
// rate divided by 4, 2 or 1 that keeps the sound's bandwidth: at 48000 Hz,
// 8000 Hz becomes 12000 (each frame then plays four times), 16000 becomes
// 24000, 32000 and 96000 become 48000; a rate that is already one of them
// (12000, 24000) is kept as it is.
//
// Internal to the driver: the WAV and Ogg Vorbis loaders and the tests use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary {

// How a sound at one rate is stored for a given output rate: the stored rate
// and either the parabola's factor up / down (both 1 when the data is kept
// as it is) or, for the rates the table does not list, the resampler from
// `fileRate` to `storedRate`.
struct RateConversion {
    int32_t storedRate;
    int up;    // L: output frames per block
    int down;  // M: input frames per block
    long fileRate = 0;       // the rate resampled from
    bool resamples = false;  // band-limited resampling instead of the parabola

    bool Converts() const { return resamples || up != down; }
    // The frames `inputFrames` input frames become.
    uint64_t StoredFrames(uint64_t inputFrames) const;
};

// The conversion for data at `fileRate` (positive) played at `driverRate`
// (48000, or 44100 for anything else).
RateConversion ChooseConversion(int32_t driverRate, long fileRate);

// Bytes of one sample and of one frame. A record holds 16-bit samples when
// bitsPerSample is 16 and unsigned bytes otherwise; it is mono when
// numChannels is 1 and interleaved stereo (left first) otherwise.
inline int SampleBytes(int bitsPerSample) { return bitsPerSample == 16 ? 2 : 1; }
inline int FrameBytes(int numChannels, int bitsPerSample) {
    return (numChannels == 1 ? 1 : 2) * SampleBytes(bitsPerSample);
}

// Size of the converted data: floor(up * inputBytes / down), brought down to
// whole frames (for the resampler, its whole frames: StoredFrames).
uint64_t ConvertedBytes(uint64_t inputBytes, const RateConversion& conversion, int frameBytes);

// The parabola a x^2 + b x + c through (0, y0), (1, y1), (2, y2) for
// integer samples y of at most 16 bits: the same doubles as MediaPCM::RREF
// on the matrix of the three points (see rate_converter.cpp).
struct Parabola {
    double a, b, c;
};
Parabola FitParabola(double y0, double y1, double y2);

// Where a converter puts its output: whole frames, in order.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    // False stops the conversion (no room, no memory).
    virtual bool Write(const uint8_t* frames, size_t bytes) = 0;
};

// The parabola converter fed piece by piece, so that a loader never holds
// the whole input and the whole output at once. It keeps the few input
// frames a block still needs (at most 161) and gives out each block as soon
// as the two frames after it are known; the output is bit for bit that of
// ConvertRate on the whole input. Only the factors 160/147 and 147/160 are
// valid.
class ParabolaConverter {
public:
    ParabolaConverter(int numChannels, int bitsPerSample, const RateConversion& conversion);

    // Whole frames of input; a part frame is kept for the next piece.
    bool Push(const uint8_t* input, size_t bytes, FrameSink& out);
    // Converts what is left: the parabolas of the last two input frames take
    // the last frame again in place of the frames past the end, and no more
    // than `outFrames` frames are given out in all (only the frames that lie
    // wholly within the output).
    bool Finish(uint64_t outFrames, FrameSink& out);

private:
    // Converts the block at the front of the pending frames, `available` of
    // which are there (frames past them repeat the last one), and writes up
    // to `room` of its frames.
    bool ConvertFront(size_t available, uint64_t room, FrameSink& out);

    // Converts one block of frames of the layout: input, frames available,
    // up, down, output; the frames written.
    using BlockFunction = int (*)(const uint8_t*, size_t, int, int, uint8_t*);
    BlockFunction convert_;
    int up_;
    int down_;
    size_t frameBytes_;
    std::vector<uint8_t> pending_;  // input frames from the next block's first on
    size_t front_ = 0;              // bytes of pending_ already converted
    uint64_t blockOutput_ = 0;      // the next block's first output frame (o0)
    std::vector<uint8_t> block_;    // one block of output
};

// Converts the whole frames of `input` into `output` (outputBytes, normally
// ConvertedBytes of the input). Only the factors 160/147 and 147/160 are
// valid. The converter reads nothing outside `input`: the parabolas of the
// last two input frames take the last frame again in place of the frames
// past the end.
void ConvertRate(const uint8_t* input, size_t inputBytes, uint8_t* output, size_t outputBytes,
                 int numChannels, int bitsPerSample, const RateConversion& conversion);

}  // namespace tessary
