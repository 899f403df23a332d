// The PSG's generators as the hardware runs them, averaged over each output
// sample's exact span of time.
//
// Time is counted in units that make both the tick (clock / 16) and the
// output sample whole: one tick is 16 x rate units, one output sample clock
// units (at 48000 Hz: 768 000 and 3 579 545). An output sample holds four or
// five ticks; a generator whose counter runs out at one of them changes its
// output there, and the sample is each level weighted by the time it held.
#include "chips/psg_hardware.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chips/chip_math.h"

const int32_t kPsgHardwareVolume[16] = {32767, 26028, 20675, 16422, 13045, 10362, 8231, 6538,
                                        5193,  4125,  3277,  2603,  2067,  1642,  1304, 0};

namespace {

int32_t gTickUnits = 1;        // one tick
int32_t gSampleUnits = 1;      // one output sample
int32_t gTicksPerSample = 1;   // whole ticks in a sample
int32_t gTickRemainder = 0;    // and the units left over
double gOutputScale = 0.0;     // from level x units to output: 3413 / 32767 / sample

// A full-volume tone swings +-3413 (see the header).
constexpr double kFullSwing = 3413.0;
constexpr int kNoiseControl = 6;

inline uint32_t Parity(uint32_t v) { return static_cast<uint32_t>(__builtin_parity(v)); }

// The samples of a run share one schedule of ticks: where each sample's
// first tick falls and how many it holds.
struct Schedule {
    const int32_t* phase;
    const int32_t* ticks;
    int length;
};

// A tone over a run, added into `sum` at `scale` per unit of time (0: the
// generator only counts). Most samples hold no edge and add the output as it
// stands; a sample with an edge is weighted by the time on each side.
template <bool Sounding>
void ToneRun(PSG_HwState& hw, int channel, int period, double scale, const Schedule& s, double* sum) {
    int32_t counter = hw.counter[channel];
    int32_t output = hw.output[channel];
    if (period <= 1) {
        // Periods 0 and 1 hold the output high.
        hw.counter[channel] = 1;
        hw.output[channel] = 1;
        if (Sounding) {
            const double high = scale * gSampleUnits;
            for (int i = 0; i < s.length; ++i) sum[i] += high;
        }
        return;
    }
    double steady = output * scale * gSampleUnits;
    for (int i = 0; i < s.length; ++i) {
        const int ticks = s.ticks[i];
        if (counter > ticks) {
            counter -= ticks;
            if (Sounding) sum[i] += steady;
            continue;
        }
        int64_t area = 0;
        int32_t from = 0;
        int m = counter - 1;  // the tick (from this sample's first) where it runs out
        for (; m < ticks; m += period) {
            const int32_t at = s.phase[i] + m * gTickUnits;
            area += static_cast<int64_t>(output) * (at - from);
            from = at;
            output = -output;
        }
        area += static_cast<int64_t>(output) * (gSampleUnits - from);
        counter = m - ticks + 1;
        steady = output * scale * gSampleUnits;
        if (Sounding) sum[i] += scale * static_cast<double>(area);
    }
    hw.counter[channel] = counter;
    hw.output[channel] = output;
}

// The noise over a run: high while the register's bit 0 is set.
template <bool Sounding>
void NoiseRun(PSG_HwState& hw, int control, int tone2Period, double scale, const Schedule& s, double* sum) {
    const int rate = control & 3;
    const int period = rate < 3 ? 0x10 << rate : (tone2Period > 1 ? tone2Period : 1);
    const bool white = (control & 4) != 0;
    const double high = scale * gSampleUnits;
    int32_t counter = hw.counter[3];
    for (int i = 0; i < s.length; ++i) {
        const int ticks = s.ticks[i];
        if (counter > ticks) {
            counter -= ticks;
            if (Sounding && (hw.noiseRegister & 1)) sum[i] += high;
            continue;
        }
        int64_t time = 0;
        int32_t from = 0;
        int m = counter - 1;
        for (; m < ticks; m += period) {
            hw.noiseToggle ^= 1;
            if (!hw.noiseToggle) continue;  // the register moves as the flip-flop rises
            const int32_t at = s.phase[i] + m * gTickUnits;
            if (hw.noiseRegister & 1) time += at - from;
            from = at;
            PSG_HwShiftNoise(hw, white);
        }
        if (hw.noiseRegister & 1) time += gSampleUnits - from;
        counter = m - ticks + 1;
        if (Sounding) sum[i] += scale * static_cast<double>(time);
    }
    hw.counter[3] = counter;
}

// To the nearest integer.
inline int32_t Round(double v) {
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(v));
#else
    return static_cast<int32_t>(std::lrint(v));
#endif
}

}  // namespace

void PSG_HwInit(int clock, int rate) {
    if (clock <= 0 || rate <= 0) return;
    gTickUnits = 16 * rate;
    gSampleUnits = clock;
    gTicksPerSample = clock / gTickUnits;
    gTickRemainder = clock % gTickUnits;
    gOutputScale = kFullSwing / kPsgHardwareVolume[0] / clock;
}

void PSG_HwReset(PSG_HwState& hw) {
    hw = PSG_HwState{};
    for (int32_t& c : hw.counter) c = 1;
    for (int32_t& o : hw.output) o = 1;
    PSG_HwSetNoiseForm(hw, kPsgSegaNoiseTaps, kPsgSegaNoiseWidth);
}

void PSG_HwSetNoiseForm(PSG_HwState& hw, uint32_t taps, int width) {
    const bool usable = width >= 2 && width <= 16 && taps != 0 && (taps >> width) == 0;
    hw.noiseTaps = usable ? taps : kPsgSegaNoiseTaps;
    hw.noiseWidth = usable ? width : kPsgSegaNoiseWidth;
    PSG_HwRestartNoise(hw);
}

void PSG_HwRestartNoise(PSG_HwState& hw) { hw.noiseRegister = 1u << (hw.noiseWidth - 1); }

void PSG_HwShiftNoise(PSG_HwState& hw, bool white) {
    const uint32_t r = hw.noiseRegister;
    const uint32_t feedback = white ? Parity(r & hw.noiseTaps) : (r & 1u);
    hw.noiseRegister = (r >> 1) | (feedback << (hw.noiseWidth - 1));
}

void PSG_HwUpdate(PSG_HwState& hw, const int32_t* reg, int32_t* left, int32_t* right, int length,
                  uint32_t muted) {
    // Per unit of time, in output units: a full-volume tone is +-3413, the
    // noise 0 or 6826; a muted generator, like one at attenuation 15, only
    // counts.
    double scale[4];
    bool sounding = false;
    for (int g = 0; g < 4; ++g) {
        const int32_t level = ((muted >> g) & 1) ? 0 : kPsgHardwareVolume[reg[2 * g + 1] & 15];
        scale[g] = level * gOutputScale * (g == 3 ? 2.0 : 1.0);
        sounding |= scale[g] != 0.0;
    }
    const int period[3] = {reg[0] & 0x3FF, reg[2] & 0x3FF, reg[4] & 0x3FF};
    const int control = reg[kNoiseControl];
    constexpr int kPiece = 256;
    int32_t phase[kPiece];
    int32_t ticks[kPiece];
    double sum[kPiece];
    for (int done = 0; done < length; done += kPiece) {
        const int n = std::min(kPiece, length - done);
        int32_t p = hw.tickPhase;
        for (int i = 0; i < n; ++i) {
            phase[i] = p;
            ticks[i] = gTicksPerSample + (p < gTickRemainder ? 1 : 0);
            p += ticks[i] * gTickUnits - gSampleUnits;
        }
        hw.tickPhase = p;
        const Schedule schedule{phase, ticks, n};
        std::fill(sum, sum + n, 0.0);
        for (int g = 0; g < 3; ++g) {
            if (scale[g] != 0.0) {
                ToneRun<true>(hw, g, period[g], scale[g], schedule, sum);
            } else {
                ToneRun<false>(hw, g, period[g], 0.0, schedule, sum);
            }
        }
        if (scale[3] != 0.0) {
            NoiseRun<true>(hw, control, period[2], scale[3], schedule, sum);
        } else {
            NoiseRun<false>(hw, control, period[2], 0.0, schedule, sum);
        }
        if (!sounding) continue;
        for (int i = 0; i < n; ++i) {
            const int32_t v = Round(sum[i]);
            left[done + i] = chip_math::WrapAdd(left[done + i], v);
            right[done + i] = chip_math::WrapAdd(right[done + i], v);
        }
    }
}
