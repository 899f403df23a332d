// Load-time sample-rate conversion of sampled sounds.
//
// The PCM player repeats stored frames and never interpolates, so every
// sampled sound is brought, once, to a rate that divides the output rate by
// 1, 2 or 4: at a 48000 Hz output, 11025, 22050 and 44100 Hz data is raised
// by 160/147 to 12000, 24000 and 48000 Hz; at a 44100 Hz output, 48000 Hz
// data is lowered by 147/160 to 44100 Hz. Each output sample is read off the
// parabola through three consecutive input samples.
//
// Internal to the driver: the WAV and Ogg Vorbis loaders and the tests use it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessary {

// How a sound at one rate is stored for a given output rate: the stored rate
// and the factor up / down (both 1 when the data is kept as it is).
struct RateConversion {
    int32_t storedRate;
    int up;    // L: output frames per block
    int down;  // M: input frames per block

    bool Converts() const { return up != down; }
};

// The conversion for data at `fileRate` played at `driverRate` (48000, or
// 44100 for anything else).
RateConversion ChooseConversion(int32_t driverRate, long fileRate);

// Bytes of one sample and of one frame. A record holds 16-bit samples when
// bitsPerSample is 16 and unsigned bytes otherwise; it is mono when
// numChannels is 1 and interleaved stereo (left first) otherwise.
inline int SampleBytes(int bitsPerSample) { return bitsPerSample == 16 ? 2 : 1; }
inline int FrameBytes(int numChannels, int bitsPerSample) {
    return (numChannels == 1 ? 1 : 2) * SampleBytes(bitsPerSample);
}

// Size of the converted data: floor(up * inputBytes / down), brought down to
// whole frames.
uint64_t ConvertedBytes(uint64_t inputBytes, const RateConversion& conversion, int frameBytes);

// The parabola a x^2 + b x + c through (0, y0), (1, y1), (2, y2) for
// integer samples y of at most 16 bits: the same doubles as MediaPCM::RREF
// on the matrix of the three points (see rate_converter.cpp).
struct Parabola {
    double a, b, c;
};
Parabola FitParabola(double y0, double y1, double y2);

// Converts the whole frames of `input` into `output` (outputBytes, normally
// ConvertedBytes of the input). Only the factors 160/147 and 147/160 are
// valid. The converter reads nothing outside `input`: the parabolas of the
// last two input frames take the last frame again in place of the frames
// past the end.
void ConvertRate(const uint8_t* input, size_t inputBytes, uint8_t* output, size_t outputBytes,
                 int numChannels, int bitsPerSample, const RateConversion& conversion);

}  // namespace tessary
