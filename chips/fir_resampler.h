// A band-limited sample-rate converter: a polyphase FIR filter that takes a
// stream of stereo samples at one rate to another, with every image of the
// input spectrum far below audibility.
//
// The converter's state is plain data (the position between input samples
// and the last kFirTaps input samples of each side), so it lives inside a
// chip's state record and copies with it byte by byte. The filter itself --
// a Kaiser-windowed sinc, tabulated at kFirPhases + 1 fractional positions
// and interpolated linearly between them -- depends only on the two rates
// and is shared by every copy.
//
// The design: cut-off between the passband edge (20 kHz for the FM chip's
// native 53.3 kHz) and half the input rate, where the stopband starts. The
// images of the input spectrum (copies around multiples of the input rate)
// all lie at or above half the input rate, so all of them fall in the
// stopband; the Kaiser window's shape (beta 8) puts that stopband some 80 dB
// down, and the test of this unit holds every image below -70 dB.
#pragma once

#include <cstdint>

constexpr int kFirTaps = 32;     // input samples per output sample
constexpr int kFirPhases = 128;  // tabulated fractional positions

// The filter and the rate ratio, shared by every converter of one pair of
// rates. Output sample j lies at input position j x in / out.
struct FirFilter {
    uint32_t inRate = 0;   // input samples per unit of time (numerator)
    uint32_t outRate = 0;  // output samples per unit of time (denominator)
    // Row p holds the weights of the kFirTaps newest input samples, oldest
    // first, for an output lying p / kFirPhases of an input sample after
    // the newest one used; steps[p] what they change by to row p + 1.
    alignas(16) float rows[kFirPhases][kFirTaps] = {};
    alignas(16) float steps[kFirPhases][kFirTaps] = {};
};

// Builds the filter for a conversion from `inRate` to `outRate` (both in
// the same unit, any scale: the chip passes clock and 144 x output rate).
// `passband` and `stopband` are the edges as fractions of the input rate.
void FirDesign(FirFilter& filter, uint32_t inRate, uint32_t outRate, double passband, double stopband);

// One converter's running state: plain data.
struct FirState {
    uint32_t fraction;             // position of the next output past the newest input, x outRate
    int32_t due;                   // input samples still to take before the next output
    float history[2][kFirTaps];    // the newest kFirTaps input samples of each side, oldest first
};

// Silence and a fresh position.
void FirReset(FirState& state);

// Input samples needed before `outputs` more output samples can be made.
int FirInputsFor(const FirFilter& filter, const FirState& state, int outputs);

// Takes exactly FirInputsFor(outputs) input samples (`left`, `right`) and
// adds `outputs` output samples, scaled by `gain` and rounded, into `outLeft`
// and `outRight`.
void FirConvert(const FirFilter& filter, FirState& state, const int32_t* left, const int32_t* right, int inputs,
                int32_t* outLeft, int32_t* outRight, int outputs, float gain);
