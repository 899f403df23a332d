// The YM2612's global record and lookup tables, and YM2612_Init, which builds
// the tables for one clock and output rate.
//
// The hardware works in a logarithmic domain: an operator's sine and its
// envelope are both attenuations, added together and turned into a linear
// amplitude by one exponential lookup. The tables below model that with a
// decibel step of 20*log10(65536)/4096 dB (4096 steps span 96.33 dB, the
// range of 16-bit output). Only TL_TAB, SIN_TAB and the envelope tables
// involve transcendental functions, and they are built once here so that
// sample generation is additions, shifts and lookups.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "chips/chip_math.h"
#include "chips/ym2612.h"

YM2612_State YM2612;

int32_t TL_TAB[24576];
int32_t SIN_TAB[4096];
int32_t ENV_TAB[8200];
int32_t DECAY_TO_ATTACK[4104];
uint32_t FINC_TAB[2048];
int32_t AR_TAB[128];
int32_t DR_TAB[96];
int32_t DT_TAB[8][32];
int32_t LFO_ENV_TAB[1024];
int32_t LFO_FREQ_TAB[1024];
int32_t LFO_INC_TAB[8];

int32_t LFO_ENV_UP[YM_LFO_BUFFER_SIZE];
int32_t LFO_FREQ_UP[YM_LFO_BUFFER_SIZE];
int32_t DAC_Enable = 0;

// Sustain levels as envelope-counter values in the decay section: level i is
// 3*i dB below full (0x10000000 + (3i dB in envelope steps << 16)). The
// highest setting is not 45 dB but the bottom of the decay section (96 dB),
// so SL 15 decays to near silence.
const int32_t SL_TAB[16] = {
    0x10000000, 0x107F0000, 0x10FF0000, 0x117E0000, 0x11FE0000, 0x127D0000, 0x12FD0000, 0x137C0000,
    0x13FC0000, 0x147C0000, 0x14FB0000, 0x157B0000, 0x15FA0000, 0x167A0000, 0x16F90000, 0x1FFF0000,
};

// Rate row of a rate setting of 0: the envelope phase never advances,
// whatever the key scaling adds to the rate.
const int32_t NULL_RATE[32] = {};

// Detune amounts by DT setting (0-3) and key code (0-31), in F-number steps
// at block 1. Higher notes detune by more, as on the chip.
const uint32_t DT_DEF_TAB[4][32] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

// Low two bits of the key code by the top four F-number bits (Fnum >> 7): the
// chip splits each octave into four key-scaling bands at these boundaries.
const int32_t FKEY_TAB[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};

// Tremolo depth by the 2-bit AMS setting, as a right shift of the LFO's
// 0..501-step (11.8 dB) depth: off, 0.7 dB, 5.9 dB, 11.8 dB.
const int32_t LFO_AMS_TAB[4] = {31, 4, 1, 0};

// Vibrato depth by the 3-bit FMS setting, multiplying the LFO's +-511 value.
const int32_t LFO_FMS_TAB[8] = {0, 1, 2, 3, 4, 6, 12, 24};

namespace {

constexpr double kPi = 3.14159265358979323846;

// One envelope step in decibels: 20*log10(65536) / 4096.
constexpr double kEnvStepDb = 0.023517968411248532;

// Peak operator amplitude, 2^28 - 1: an operator's output is added straight
// to the phase of the operator it modulates, so full scale is four cycles.
constexpr double kMaxAmplitude = 268435455.0;

// Attenuations from 3328 steps on (78 dB) are silent; the rest of each half
// of TL_TAB is zeros so that sine position plus envelope never needs a clamp.
constexpr int kAudibleSteps = 3328;
constexpr int kTlHalf = 12288;

// The LFO's tremolo spans 11.8 dB at the deepest setting, in envelope steps.
constexpr double kLfoDepthSteps = 501.7440194517872;

// The eight LFO frequencies of register 0x22, in Hz.
constexpr double kLfoHz[8] = {3.98, 5.56, 6.02, 6.37, 6.88, 9.63, 48.1, 72.2};

// One LFO cycle in LFO_Counter units (bits 18-27 pick the position).
constexpr double kLfoCycle = 268435456.0;

// Rate index 4 crosses a whole envelope section (2^28 counter units) in this
// many chip samples: attack, and decay or release.
constexpr double kAttackSamples = 399128.0;
constexpr double kDecaySamples = 5514396.0;

// Any step of a whole section or more ends every envelope phase within one
// computed sample, so larger steps change nothing audible; capping them keeps
// Env_Count far from overflow when a tiny output rate inflates the ratio.
constexpr int32_t kMaxEnvStep = 0x10000000;

void BuildLevelTables() {
    // TL_TAB: the exponential, positive half then negative half.
    for (int i = 0; i < kTlHalf; ++i) {
        int32_t v = 0;
        if (i < kAudibleSteps) v = chip_math::TruncToInt32(kMaxAmplitude / std::pow(10.0, i * kEnvStepDb / 20.0));
        TL_TAB[i] = v;
        TL_TAB[kTlHalf + i] = -v;
    }

    // SIN_TAB: the sine as an attenuation, stored as a position in TL_TAB so
    // one lookup gives sine times envelope. The zero crossings point at the
    // first silent entry of the positive half.
    SIN_TAB[0] = kAudibleSteps;
    SIN_TAB[2048] = kAudibleSteps;
    for (int i = 1; i <= 1024; ++i) {
        const double x = std::sin(2.0 * kPi * i / 4096.0);
        const int32_t j = std::min(chip_math::TruncToInt32(20.0 * std::log10(1.0 / x) / kEnvStepDb), kAudibleSteps);
        SIN_TAB[i] = j;
        SIN_TAB[2048 - i] = j;
        SIN_TAB[2048 + i] = kTlHalf + j;
        SIN_TAB[4096 - i] = kTlHalf + j;
    }

    // LFO waveforms: the tremolo depth (0..501 steps) and the vibrato value
    // (-511..511), both one sine cycle over 1024 positions.
    for (int i = 0; i < 1024; ++i) {
        const double x = i == 0 ? 0.0 : std::sin(2.0 * kPi * i / 1024.0);
        LFO_ENV_TAB[i] = chip_math::TruncToInt32((x + 1.0) * 0.5 * kLfoDepthSteps);
        LFO_FREQ_TAB[i] = chip_math::TruncToInt32(x * 511.0);
    }

    // ENV_TAB: the attack section follows an eighth-power curve from 4088
    // steps to 0, the decay section is linear in decibels, and the end value
    // 0x20000000 (index 8192) is the quietest level.
    for (int i = 0; i < 4096; ++i) {
        ENV_TAB[i] = chip_math::TruncToInt32(std::pow((4095 - i) * (1.0 / 4096.0), 8.0) * 4096.0);
        ENV_TAB[4096 + i] = i;
    }
    ENV_TAB[8192] = 4095;

    // DECAY_TO_ATTACK inverts the attack curve: a key-on during the release
    // resumes the attack from the level the release had reached. The curve
    // never rises, so one downward search serves every attenuation.
    int i = 4095;
    for (int j = 0; j < 4096; ++j) {
        while (i > 0 && ENV_TAB[i] < j) --i;
        DECAY_TO_ATTACK[j] = i << 16;
    }
}

void BuildRateTables(double ratio) {
    // Phase increment per computed sample of each F-number at block 7, before
    // the multiple (which counts in halves, 2*MUL).
    for (int i = 0; i < 2048; ++i) FINC_TAB[i] = chip_math::TruncToUint32(ratio * i * 4096.0 * 0.5);

    // Envelope increments by rate index: four steps per octave of speed
    // (x1, x1.25, x1.5, x1.75), doubling every four indexes; indexes 0-3 hold
    // the envelope still and 64 and up all run at the top speed.
    for (int n = 0; n < 4; ++n) {
        AR_TAB[n] = 0;
        DR_TAB[n] = 0;
    }
    for (int n = 0; n < 60; ++n) {
        const double x = (1.0 + (n & 3) * 0.25) * ratio * std::ldexp(1.0, n >> 2) * 268435456.0;
        AR_TAB[n + 4] = std::min(chip_math::TruncToInt32(x / kAttackSamples), kMaxEnvStep);
        DR_TAB[n + 4] = std::min(chip_math::TruncToInt32(x / kDecaySamples), kMaxEnvStep);
    }
    for (int n = 64; n < 96; ++n) {
        AR_TAB[n] = AR_TAB[63];
        DR_TAB[n] = DR_TAB[63];
    }

    // Detune rows 0-3 raise the frequency, rows 4-7 lower it by the same.
    for (int d = 0; d < 4; ++d) {
        for (int k = 0; k < 32; ++k) {
            const double v = DT_DEF_TAB[d][k] * ratio * 32.0;
            DT_TAB[d][k] = chip_math::TruncToInt32(v);
            DT_TAB[d + 4][k] = chip_math::TruncToInt32(-v);
        }
    }
}

// LFO_Step per output sample for each LFO frequency. The LFO advances once
// per output sample, so the rate used is the output rate as the chip sees it:
// the computed-sample rate scaled by the interpolation step, formed as the
// hardware register arithmetic would (unsigned 32-bit product, wrapping).
void BuildLfoSteps(int32_t chipRate, int32_t interpStep) {
    const uint32_t r = (static_cast<uint32_t>(chipRate) * static_cast<uint32_t>(interpStep)) >> 14;
    for (int k = 0; k < 8; ++k) {
        // r is 0 only for absurd rates (a product that wraps to below 2^14);
        // the step then saturates instead of dividing by zero.
        LFO_INC_TAB[k] = r == 0 ? INT32_MAX : chip_math::TruncToInt32(kLfoHz[k] * kLfoCycle / r);
    }
}

}  // namespace

int YM2612_Init(int clock, int rate, int interpolation, int32_t model) {
    // A clock or rate that is not positive gives no meaningful chip; refuse
    // it before anything is touched.
    if (clock <= 0 || rate <= 0) return 1;

    std::memset(&YM2612, 0, sizeof YM2612);
    YM2612.Clock_Hz = clock;
    YM2612.Chip_Rate = rate;

    // Chip sample periods (144 clock cycles each) per output sample.
    const double ratio = static_cast<double>(clock) / rate / 144.0;
    YM2612.Freq_Ratio = ratio;
    YM2612.Timer_Step = chip_math::TruncToInt32(ratio * 4096.0);
    YM2612.Interp_Count = 0;
    if (interpolation != 0 && ratio > 1.0) {
        // Compute at the chip's own rate and interpolate down to the output
        // rate. A step of 0 (ratio above 16384) would never complete an
        // output sample, so the step is at least 1.
        YM2612.Interp_Step = std::max(chip_math::TruncToInt32(16384.0 / ratio), 1);
        YM2612.Chip_Rate = clock / 144;
        YM2612.Freq_Ratio = 1.0;
    } else {
        YM2612.Interp_Step = 16384;
    }

    BuildLevelTables();
    BuildRateTables(YM2612.Freq_Ratio);
    BuildLfoSteps(YM2612.Chip_Rate, YM2612.Interp_Step);

    if (model == YM_MODEL_YM2612 || model == YM_MODEL_YM3438) {
        YM2612.Model = model;
        OPN2_Init(clock, rate);
    }
    YM2612_Reset();
    return 0;
}

int YM2612_End() { return 0; }

bool YM2612_SoundsDac() { return YM2612.Model != YM_MODEL_CLASSIC; }
