// The PSG's generators as the hardware runs them, averaged over each output
// sample's exact span of time.
//
// Time is counted in units that make both the tick (clock / 16) and the
// output sample whole: one tick is 16 x rate units, one output sample clock
// units (at 48000 Hz: 768 000 and 3 579 545). An output sample holds four or
// five ticks; a generator whose counter runs out at one of them changes its
// output there, and the sample is each level weighted by the time it held.
#include "chips/psg_hardware.h"

#include <cmath>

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

// One tone over one output sample of `ticks` ticks starting `phase` units in:
// the time-weighted sum of its output (+-1 x units), and its counter and
// output moved on.
int64_t ToneSpan(PSG_HwState& hw, int channel, int period, int phase, int ticks) {
    int32_t& counter = hw.counter[channel];
    int32_t& output = hw.output[channel];
    if (period <= 1) {
        // Periods 0 and 1 hold the output high.
        counter = 1;
        output = 1;
        return gSampleUnits;
    }
    if (counter > ticks) {
        counter -= ticks;
        return static_cast<int64_t>(output) * gSampleUnits;
    }
    int64_t sum = 0;
    int32_t from = 0;
    int32_t s = output;
    int m = counter - 1;  // the tick (from this sample's first) where it runs out
    for (; m < ticks; m += period) {
        const int32_t at = phase + m * gTickUnits;
        sum += static_cast<int64_t>(s) * (at - from);
        from = at;
        s = -s;
    }
    sum += static_cast<int64_t>(s) * (gSampleUnits - from);
    output = s;
    counter = m - ticks + 1;
    return sum;
}

// The noise over one output sample: the time its output bit was high.
int64_t NoiseSpan(PSG_HwState& hw, int control, int tone2Period, int phase, int ticks) {
    const int rate = control & 3;
    const int period = rate < 3 ? 0x10 << rate : (tone2Period > 1 ? tone2Period : 1);
    const bool white = (control & 4) != 0;
    int32_t& counter = hw.counter[3];
    if (counter > ticks) {
        counter -= ticks;
        return (hw.noiseRegister & 1) ? gSampleUnits : 0;
    }
    int64_t high = 0;
    int32_t from = 0;
    int m = counter - 1;
    for (; m < ticks; m += period) {
        hw.noiseToggle ^= 1;
        if (!hw.noiseToggle) continue;
        const int32_t at = phase + m * gTickUnits;
        if (hw.noiseRegister & 1) high += at - from;
        from = at;
        PSG_HwShiftNoise(hw, white);
    }
    if (hw.noiseRegister & 1) high += gSampleUnits - from;
    counter = m - ticks + 1;
    return high;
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

void PSG_HwUpdate(PSG_HwState& hw, const int32_t* reg, int32_t* left, int32_t* right, int length) {
    int32_t level[4];
    for (int g = 0; g < 4; ++g) level[g] = kPsgHardwareVolume[reg[2 * g + 1] & 15];
    const int period[3] = {reg[0] & 0x3FF, reg[2] & 0x3FF, reg[4] & 0x3FF};
    const int control = reg[kNoiseControl];
    int32_t phase = hw.tickPhase;
    for (int i = 0; i < length; ++i) {
        const int ticks = gTicksPerSample + (phase < gTickRemainder ? 1 : 0);
        int64_t total = 0;
        for (int g = 0; g < 3; ++g) total += level[g] * ToneSpan(hw, g, period[g], phase, ticks);
        // Noise: high is twice a tone's swing above nothing.
        total += 2 * level[3] * NoiseSpan(hw, control, period[2], phase, ticks);
        if (total != 0) {
            const int32_t v = static_cast<int32_t>(std::lrint(static_cast<double>(total) * gOutputScale));
            left[i] = chip_math::WrapAdd(left[i], v);
            right[i] = chip_math::WrapAdd(right[i], v);
        }
        phase += ticks * gTickUnits - gSampleUnits;
    }
    hw.tickPhase = phase;
}
