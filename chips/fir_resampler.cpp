// The polyphase FIR converter: design (a Kaiser-windowed sinc) and the
// streaming conversion.
#include "chips/fir_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chips/chip_math.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Kaiser window shape: about 80 dB of stopband attenuation.
constexpr double kKaiserBeta = 8.0;
// Input samples one conversion call takes at most (the chip asks for far
// fewer: some 1.2 per output sample, in pieces of at most 512 outputs).
constexpr int kMaxInputs = 2048;

// The zeroth-order modified Bessel function of the first kind, by its power
// series (which converges fast for the window's arguments).
double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 50; ++k) {
        const double factor = x / (2.0 * k);
        term *= factor * factor;
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

}  // namespace

void FirDesign(FirFilter& filter, uint32_t inRate, uint32_t outRate, double passband, double stopband) {
    filter.inRate = inRate;
    filter.outRate = outRate;
    const double cutoff = (passband + stopband) / 2.0;  // in fractions of the input rate
    const double half = kFirTaps / 2.0;
    const double windowScale = 1.0 / BesselI0(kKaiserBeta);
    double rows[kFirPhases + 1][kFirTaps];
    for (int p = 0; p <= kFirPhases; ++p) {
        const double phase = static_cast<double>(p) / kFirPhases;
        double sum = 0.0;
        for (int i = 0; i < kFirTaps; ++i) {
            // history[i] is the input (kFirTaps - 1 - i) samples before the
            // newest; the output lies `phase` after the newest, and the
            // filter's centre half the taps back (the converter's delay).
            const double x = (kFirTaps - 1 - i) + phase - half;
            const double r = x / half;
            const double window = std::fabs(r) >= 1.0 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1.0 - r * r)) * windowScale;
            const double arg = 2.0 * kPi * cutoff * x;
            const double sinc = std::fabs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
            rows[p][i] = 2.0 * cutoff * sinc * window;
            sum += rows[p][i];
        }
        // Every row passes a constant exactly: no ripple at the rate of the
        // phase pattern.
        for (int i = 0; i < kFirTaps; ++i) rows[p][i] /= sum;
    }
    for (int p = 0; p < kFirPhases; ++p) {
        for (int i = 0; i < kFirTaps; ++i) {
            filter.rows[p][i] = static_cast<float>(rows[p][i]);
            filter.steps[p][i] = static_cast<float>(rows[p + 1][i] - rows[p][i]);
        }
    }
}

void FirReset(FirState& state) {
    state.fraction = 0;
    state.due = 1;
    std::memset(state.history, 0, sizeof state.history);
}

int FirInputsFor(const FirFilter& filter, const FirState& state, int outputs) {
    if (outputs <= 0 || filter.outRate == 0) return 0;
    // The first output takes `due`; each later one what the step brings.
    const uint64_t later = (static_cast<uint64_t>(state.fraction) + static_cast<uint64_t>(filter.inRate) * (outputs - 1)) /
                           filter.outRate;
    return state.due + static_cast<int>(later);
}

namespace {

// The weighted sum of kFirTaps samples from `left` and `right` with the
// weights of `row` moved `w` of the way by `step`, for both sides.
inline void Dot(const float* row, const float* step, float w, const float* left, const float* right, float& outLeft,
                float& outRight) {
#if defined(__SSE2__)
    const __m128 weight = _mm_set1_ps(w);
    __m128 sumLeft = _mm_setzero_ps();
    __m128 sumRight = _mm_setzero_ps();
#pragma GCC unroll 8
    for (int i = 0; i < kFirTaps; i += 4) {
        const __m128 c = _mm_add_ps(_mm_load_ps(row + i), _mm_mul_ps(weight, _mm_load_ps(step + i)));
        sumLeft = _mm_add_ps(sumLeft, _mm_mul_ps(c, _mm_loadu_ps(left + i)));
        sumRight = _mm_add_ps(sumRight, _mm_mul_ps(c, _mm_loadu_ps(right + i)));
    }
    // Both sums reduced side by side: (l0+l2, l1+l3, r0+r2, r1+r3), then pairs.
    const __m128 lowHigh = _mm_add_ps(_mm_movelh_ps(sumLeft, sumRight), _mm_movehl_ps(sumRight, sumLeft));
    const __m128 pairs = _mm_add_ps(lowHigh, _mm_shuffle_ps(lowHigh, lowHigh, _MM_SHUFFLE(2, 3, 0, 1)));
    outLeft = _mm_cvtss_f32(pairs);
    outRight = _mm_cvtss_f32(_mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 2, 2, 2)));
#else
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < kFirTaps; ++i) {
        const float c = row[i] + w * step[i];
        l += c * left[i];
        r += c * right[i];
    }
    outLeft = l;
    outRight = r;
#endif
}

// To the nearest integer (the processor's default rounding).
inline int32_t Round(float v) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return static_cast<int32_t>(std::lrintf(v));
#endif
}

static_assert(kFirTaps % 4 == 0, "the filter runs four taps at a time");

}  // namespace

void FirConvert(const FirFilter& filter, FirState& state, const int32_t* left, const int32_t* right, int inputs,
                int32_t* outLeft, int32_t* outRight, int outputs, float gain) {
    // The history and the new inputs in one run per side, so that every
    // output's window is contiguous.
    static float work[2][kFirTaps + kMaxInputs];
    if (outputs <= 0 || filter.outRate == 0) return;
    inputs = std::clamp(inputs, 0, kMaxInputs);
    for (int side = 0; side < 2; ++side) {
        std::memcpy(work[side], state.history[side], sizeof state.history[side]);
        const int32_t* in = side == 0 ? left : right;
        for (int i = 0; i < inputs; ++i) work[side][kFirTaps + i] = static_cast<float>(in[i]);
    }
    const float toPhase = static_cast<float>(kFirPhases) / static_cast<float>(filter.outRate);
    int taken = 0;
    uint32_t fraction = state.fraction;
    int due = state.due;
    for (int j = 0; j < outputs; ++j) {
        // Never past the inputs given (the caller passes FirInputsFor).
        taken = std::min(taken + due, inputs);
        const float position = static_cast<float>(fraction) * toPhase;
        const int row = std::min(static_cast<int>(position), kFirPhases - 1);
        float l, r;
        Dot(filter.rows[row], filter.steps[row], position - static_cast<float>(row), work[0] + taken,
            work[1] + taken, l, r);
        outLeft[j] = chip_math::WrapAdd(outLeft[j], Round(l * gain));
        outRight[j] = chip_math::WrapAdd(outRight[j], Round(r * gain));
        // The next output lies inRate / outRate inputs on: a few at most.
        uint64_t next = static_cast<uint64_t>(fraction) + filter.inRate;
        due = 0;
        while (next >= filter.outRate) {
            next -= filter.outRate;
            ++due;
        }
        fraction = static_cast<uint32_t>(next);
    }
    state.fraction = fraction;
    state.due = due;
    // The newest kFirTaps samples become the history (inputs not yet used by
    // an output are among them only if the caller passed more than needed).
    for (int side = 0; side < 2; ++side) {
        std::memcpy(state.history[side], work[side] + taken, sizeof state.history[side]);
    }
}
