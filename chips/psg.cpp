// The SN76489-type PSG: tables, the write port, sample generation and the
// driver's pitch and volume extensions.
//
// Number formats. A tone generator on the chip divides the input clock by 16
// and counts the 10-bit period N down; each time the counter runs out the
// output flips, so a full square wave lasts 32 · N clock cycles. Here each
// generator is a phase accumulator in 16.16 fixed point: one output flip is
// 0x10000 phase units, a full wave 0x20000, and bit 16 of the running counter
// is the square wave itself. The step per output sample is therefore
// clock / (16 · N) / rate · 65536. The noise generator is clocked the same way
// and shifts its register once per 0x10000 phase units.
#include "chips/psg.h"

#include "chips/chip_math.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

PSG_State PSG;
int32_t PSG_Step_Table[1024];
int32_t PSG_Noise_Step_Table[4];
int32_t PSG_Volume_Table[16];
int32_t PSG_Save[8];

namespace {

// Output level per attenuation. The chip attenuates in 2 dB steps: each
// level is the previous one divided by the cube root of two (2 dB is a
// factor of 1.2589, 2^(1/3) is 1.2599). Attenuation 15 switches the
// generator off. Full level leaves room for all four generators together
// (4 · 6826) well inside a 16-bit sample.
constexpr int32_t kVolumeLevels[16] = {6826, 5418, 4300, 3413, 2709, 2150, 1706, 1354,
                                       1075, 853,  677,  537,  426,  338,  268,  0};

// Power-on register image: every tone period 0 and every attenuation 15, so
// the chip starts silent.
constexpr int32_t kPowerOnRegisters[8] = {0, 15, 0, 15, 0, 15, 0, 15};

// Any write to the noise control register reloads the shift register with
// a single bit, at bit 14.
constexpr int32_t kNoiseShiftReset = 0x4000;
// Feedback patterns, XORed into the register before it shifts right when its
// output bit (bit 0) is set. Periodic noise: the output bit re-enters at the
// top (0x8000 becomes bit 14 after the shift), so the single set bit of a
// fresh register circulates through fifteen positions and the output is high
// for one shift in fifteen. White noise: the output bit is fed back at two
// taps (bits 16 and 13, landing in bits 15 and 12), which turns the register
// into a pseudo-random sequence generator.
constexpr int32_t kWhiteNoiseFeedback = 0x12000;
constexpr int32_t kPeriodicNoiseFeedback = 0x8000;

constexpr uint32_t kSquareBit = 0x10000;       // bit 16: high half of the wave
constexpr int32_t kMaxTogglingStep = 0xFFFF;   // above this a tone flips more than once a sample

// Register numbers: channel × 2 for the period (or noise control), + 1 for
// the attenuation.
constexpr int kNoiseChannel = 3;
constexpr int kNoiseControlRegister = 6;

bool IsAttenuation(int reg) { return (reg & 1) != 0; }

// A step from clock / divider / rate · 65536, truncated toward zero.
int32_t StepFor(double clock, double divider, double rate) {
    return chip_math::TruncToInt32(clock / divider / rate * 65536.0);
}

// Noise rate 3 runs the noise at half the speed of tone 2's flips, i.e. it
// shifts once per full wave of tone 2.
void FollowToneTwo() {
    if ((PSG.Reg[kNoiseControlRegister] & 3) == 3) PSG.Phase_Step[3] = PSG.Phase_Step[2] >> 1;
}

void StoreRegister(int reg, int32_t value, bool fromSong) {
    PSG.Reg[reg] = value;
    if (fromSong) PSG.Song_Reg[reg] = value;
}

void UpdateToneStep(int channel, int reg) {
    PSG.Phase_Step[channel] = PSG_Step_Table[PSG.Reg[reg]];
    if (channel == 2) FollowToneTwo();
}

void WriteLatch(int data, bool fromSong) {
    const int reg = (data >> 4) & 7;
    const int channel = (data >> 5) & 3;
    const int32_t low = data & 0x0F;
    PSG.Latched_Register = reg;
    PSG.Latched_Channel = channel;

    const int32_t* source = fromSong ? PSG.Song_Reg : PSG.Reg;
    StoreRegister(reg, (source[reg] & 0x3F0) | low, fromSong);

    if (IsAttenuation(reg)) {
        PSG.Level[channel] = PSG_Volume_Table[low];
        return;
    }
    if (channel == kNoiseChannel) {
        // Any write to the noise control register restarts the shift
        // register, even with the value it already holds.
        PSG.Noise_Shift = kNoiseShiftReset;
        if (PSG.Hardware) PSG_HwRestartNoise(PSG.Hw);
        PSG_Noise_Step_Table[3] = PSG.Phase_Step[2] >> 1;
        PSG.Phase_Step[3] = PSG_Noise_Step_Table[low & 3];
        PSG.Noise_Feedback = (low & 4) ? kWhiteNoiseFeedback : kPeriodicNoiseFeedback;
        return;
    }
    UpdateToneStep(channel, reg);
}

// A data byte carries the high six bits of a tone period. Attenuations and
// the noise control are only four bits wide: this model lets them take no
// data byte, while the hardware takes its low four bits as theirs (as a
// latch byte of the same register would).
void WriteData(int data, bool fromSong) {
    const int reg = PSG.Latched_Register;
    const int channel = PSG.Latched_Channel;
    if (IsAttenuation(reg) || channel == kNoiseChannel) {
        if (PSG.Hardware) WriteLatch(0x80 | (reg << 4) | (data & 0x0F), fromSong);
        return;
    }

    const int32_t* source = fromSong ? PSG.Song_Reg : PSG.Reg;
    StoreRegister(reg, (source[reg] & 0x0F) | ((data & 0x3F) << 4), fromSong);
    UpdateToneStep(channel, reg);
}

// Writes a ten-bit value into the latched register as the driver's own
// latch and data bytes, leaving the sound data's copy alone.
void WriteLatchedValue(int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value);
    const int reg = PSG.Latched_Register;
    PSG_Write(static_cast<int>(0x80u | (static_cast<uint32_t>(reg) << 4) | (bits & 0x0Fu)), false);
    // The high bits belong to tone periods only (the hardware would take a
    // data byte after an attenuation as the attenuation).
    if (!IsAttenuation(reg) && PSG.Latched_Channel != kNoiseChannel) {
        PSG_Write(static_cast<int>((bits & 0x3FF) >> 4), false);
    }
}

// The generators are mono: each adds its level into one sum per sample,
// which then goes to both sides. A generator's output is high for whole
// stretches of samples (half a wave of a tone, the time between two shifts
// of the noise register), so it is added stretch by stretch.

// level added to n consecutive samples, four at a time where the processor
// has SSE2.
void AddLevel(int32_t* sum, int n, int32_t level) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i add = _mm_set1_epi32(level);
    for (; i + 4 <= n; i += 4) {
        __m128i* const at = reinterpret_cast<__m128i*>(sum + i);
        _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), add));
    }
#endif
    for (; i < n; ++i) sum[i] = chip_math::WrapAdd(sum[i], level);
}

// Samples, from one whose phase after its step is `phase`, that keep bit 16
// of the phase as it is: the phase climbs by `step` (1 to 0xFFFF) per
// sample, and the bit changes when the low 17 bits pass 0x10000 or 0x20000.
int32_t SamplesWithSameBit(uint32_t phase, uint32_t step) {
    const uint32_t low = phase & 0x1FFFF;
    const uint32_t boundary = (low & 0x10000) ? 0x20000 : 0x10000;
    return static_cast<int32_t>((boundary - low + step - 1) / step);
}

void RenderTone(int channel, int32_t* sum, int length) {
    const uint32_t step = static_cast<uint32_t>(PSG.Phase_Step[channel]);
    const int32_t level = PSG.Level[channel];
    if (level == 0) {
        // A silent tone keeps counting, so it comes back in phase.
        PSG.Phase[channel] += step * static_cast<uint32_t>(length);
        return;
    }
    if (PSG.Phase_Step[channel] > kMaxTogglingStep) {
        // A period this short flips the output faster than the output rate
        // can carry (above half the sample rate, far above hearing), and
        // sampling it would only fold it down into audible aliases. The
        // generator holds a steady high level instead and its counter stops.
        // This is also how software plays sampled sound on the chip: it sets
        // a tiny period and changes the attenuation at the sample rate, so
        // the steady level follows the attenuation.
        AddLevel(sum, length, level);
        return;
    }
    // Each sample first adds the step, then sounds when bit 16 is set.
    uint32_t phase = PSG.Phase[channel];
    if (step == 0) {
        if (phase & kSquareBit) AddLevel(sum, length, level);
        return;
    }
    for (int i = 0; i < length;) {
        const uint32_t next = phase + step;
        const int32_t run = std::min(SamplesWithSameBit(next, step), length - i);
        if (next & kSquareBit) AddLevel(sum + i, run, level);
        phase += step * static_cast<uint32_t>(run);
        i += run;
    }
    PSG.Phase[channel] = phase;
}

void RenderNoise(int32_t* sum, int length) {
    const uint32_t step = static_cast<uint32_t>(PSG.Phase_Step[3]);
    const int32_t level = PSG.Level[3];
    if (level == 0) {
        PSG.Phase[3] += step * static_cast<uint32_t>(length);
        return;
    }
    uint32_t phase = PSG.Phase[3];
    int32_t shift = PSG.Noise_Shift;
    auto shiftRegister = [&] {
        shift = (shift & 1) ? (shift ^ PSG.Noise_Feedback) >> 1 : shift >> 1;
    };
    if (step == 0 || step > 0xFFFF) {
        // Steps that can pass the shift point more than once in a sample (or
        // never move): one sample at a time, as the hardware counts.
        for (int i = 0; i < length; ++i) {
            phase += step;
            if (shift & 1) sum[i] = chip_math::WrapAdd(sum[i], level);
            if (phase & kSquareBit) {
                phase &= 0xFFFF;
                shiftRegister();
            }
        }
    } else {
        // Each sample adds the step, sounds by the register's output bit as
        // it stands, and then shifts if bit 16 of the phase is set, keeping
        // the phase's low 16 bits. Between two shifts the output stays.
        for (int i = 0; i < length;) {
            const uint32_t next = phase + step;
            // The sample that shifts next: this one when bit 16 is set after
            // its step, else the first whose step carries the low 17 bits
            // past 0x10000 (below 0x20000, since a step is below 0x10000).
            const int32_t untilShift = (next & kSquareBit) ? 1 : 1 + SamplesWithSameBit(next, step);
            const int32_t run = std::min(untilShift, length - i);
            if (shift & 1) AddLevel(sum + i, run, level);
            phase += step * static_cast<uint32_t>(run);
            i += run;
            if (run == untilShift) {
                phase &= 0xFFFF;
                shiftRegister();
            }
        }
    }
    PSG.Phase[3] = phase;
    PSG.Noise_Shift = shift;
}

// Short calls (a few samples, the hardware-style use of one sample per
// call) go sample by sample straight into both sides, which costs less than
// setting up stretches; the stretch tests hold the two ways to each other.
void ShortTone(int channel, int32_t* left, int32_t* right, int length) {
    const uint32_t step = static_cast<uint32_t>(PSG.Phase_Step[channel]);
    const int32_t level = PSG.Level[channel];
    if (level == 0) {
        PSG.Phase[channel] += step * static_cast<uint32_t>(length);
        return;
    }
    const bool steady = PSG.Phase_Step[channel] > kMaxTogglingStep;
    uint32_t phase = PSG.Phase[channel];
    for (int i = 0; i < length; ++i) {
        if (!steady) phase += step;
        if (steady || (phase & kSquareBit)) {
            left[i] = chip_math::WrapAdd(left[i], level);
            right[i] = chip_math::WrapAdd(right[i], level);
        }
    }
    PSG.Phase[channel] = phase;
}

void ShortNoise(int32_t* left, int32_t* right, int length) {
    const uint32_t step = static_cast<uint32_t>(PSG.Phase_Step[3]);
    const int32_t level = PSG.Level[3];
    if (level == 0) {
        PSG.Phase[3] += step * static_cast<uint32_t>(length);
        return;
    }
    uint32_t phase = PSG.Phase[3];
    int32_t shift = PSG.Noise_Shift;
    for (int i = 0; i < length; ++i) {
        phase += step;
        if (shift & 1) {
            left[i] = chip_math::WrapAdd(left[i], level);
            right[i] = chip_math::WrapAdd(right[i], level);
        }
        if (phase & kSquareBit) {
            phase &= 0xFFFF;
            shift = (shift & 1) ? (shift ^ PSG.Noise_Feedback) >> 1 : shift >> 1;
        }
    }
    PSG.Phase[3] = phase;
    PSG.Noise_Shift = shift;
}

constexpr int kShortCall = 8;

// The classic model's four generators: `length` samples into both sides.
void RenderClassic(int32_t* left, int32_t* right, int length) {
    if (length <= kShortCall) {
        for (int channel = 2; channel >= 0; --channel) ShortTone(channel, left, right, length);
        ShortNoise(left, right, length);
        return;
    }
    // The four generators' mono sum, a piece at a time, then added to both
    // sides. (Every addition wraps modulo 2^32, so the order of the sums
    // changes nothing.) With every generator silent nothing is added at all:
    // the counters move on and the buffers are not touched.
    const bool sounding = (PSG.Level[0] | PSG.Level[1] | PSG.Level[2] | PSG.Level[3]) != 0;
    constexpr int kPiece = 256;
    int32_t sum[kPiece];
    for (int done = 0; done < length; done += kPiece) {
        const int n = std::min(kPiece, length - done);
        std::fill(sum, sum + n, 0);
        for (int channel = 2; channel >= 0; --channel) RenderTone(channel, sum, n);
        RenderNoise(sum, n);
        if (!sounding) continue;
        int i = 0;
#if defined(__SSE2__)
        for (; i + 4 <= n; i += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i));
            __m128i* const l = reinterpret_cast<__m128i*>(left + done + i);
            __m128i* const r = reinterpret_cast<__m128i*>(right + done + i);
            _mm_storeu_si128(l, _mm_add_epi32(_mm_loadu_si128(l), s));
            _mm_storeu_si128(r, _mm_add_epi32(_mm_loadu_si128(r), s));
        }
#endif
        for (; i < n; ++i) {
            left[done + i] = chip_math::WrapAdd(left[done + i], sum[i]);
            right[done + i] = chip_math::WrapAdd(right[done + i], sum[i]);
        }
    }
}

}  // namespace

void PSG_Init(int clock, int rate, bool hardware) {
    // Without a positive clock and rate there is no meaningful table; the
    // chip stays as it was.
    if (clock <= 0 || rate <= 0) return;
    // The power-on image below is written as this model writes it; the
    // hardware model takes over afterwards.
    PSG.Hardware = 0;

    // The chip's counter reloads with the period and flips the output each
    // time it runs out; a period of 0 runs out at every count just as a
    // period of 1 does (and the formula would divide by zero), so entry 0
    // copies entry 1.
    for (int n = 1; n < 1024; ++n) PSG_Step_Table[n] = StepFor(clock, 16.0 * n, rate);
    PSG_Step_Table[0] = PSG_Step_Table[1];

    // Noise rates 0-2 shift the register at clock / 512, / 1024 and / 2048;
    // rate 3 borrows tone 2's speed and is filled in at each noise write.
    PSG_Noise_Step_Table[0] = StepFor(clock, 512.0, rate);
    PSG_Noise_Step_Table[1] = StepFor(clock, 1024.0, rate);
    PSG_Noise_Step_Table[2] = StepFor(clock, 2048.0, rate);
    PSG_Noise_Step_Table[3] = 0;

    for (int i = 0; i < 16; ++i) PSG_Volume_Table[i] = kVolumeLevels[i];

    PSG.Latched_Channel = 0;
    PSG.Latched_Register = 0;
    PSG.Noise_Shift = 0;
    PSG.Noise_Feedback = 0;
    // The register writes below rebuild every register from its previous
    // value; starting from zero makes the result the power-on image whatever
    // the record held before.
    for (int r = 0; r < 8; ++r) PSG.Reg[r] = PSG.Song_Reg[r] = 0;
    for (int i = 0; i < 4; ++i) {
        PSG.Level[i] = 0;
        PSG.Phase[i] = 0;
        PSG.Phase_Step[i] = 0;
    }

    for (int r = 0; r < 8; ++r) PSG_Save[r] = kPowerOnRegisters[r];
    for (int r = 0; r < 8; ++r) {
        PSG_Write(0x80 | (r << 4) | (PSG_Save[r] & 0x0F), true);
        PSG_Write((PSG_Save[r] >> 4) & 0x3F, true);
    }
    PSG_HwInit(clock, rate);
    PSG_HwReset(PSG.Hw);
    PSG.Hardware = hardware ? 1 : 0;
}

// The chip has one byte-wide write port. A byte with bit 7 set latches a
// register (channel in bits 5-6, period/attenuation in bit 4) and writes its
// low four bits at once; a byte with bit 7 clear then supplies bits 4-9 of a
// latched tone period. The driver's own pitch writes (fromSong clear) build
// on the live registers, the sound data's writes on the sound data's last
// values, so a transposed note is re-derived from the log every time.
void PSG_Write(int data, bool fromSong) {
    // The port is eight bits wide; anything else is not a byte the chip
    // could receive and is refused.
    if (data < 0 || data > 0xFF) return;
    if (data & 0x80) {
        WriteLatch(data, fromSong);
    } else {
        WriteData(data, fromSong);
    }
}

void PSG_Update(int32_t* const* buffer, int length, uint32_t muted) {
    if (buffer == nullptr || buffer[0] == nullptr || buffer[1] == nullptr || length <= 0) return;
    int32_t* left = buffer[0];
    int32_t* right = buffer[1];
    if (PSG.Hardware) {
        PSG_HwUpdate(PSG.Hw, PSG.Reg, left, right, length, muted);
        return;
    }
    if ((muted & 15) == 0) {
        RenderClassic(left, right, length);
        return;
    }
    // The classic model's muted generators sound at level 0 for the call.
    int32_t levels[4];
    for (int g = 0; g < 4; ++g) {
        levels[g] = PSG.Level[g];
        if ((muted >> g) & 1) PSG.Level[g] = 0;
    }
    RenderClassic(left, right, length);
    std::copy(levels, levels + 4, PSG.Level);
}

// The period is divided by the factor, so a factor above 1 raises the pitch.
// The product is truncated toward zero and saturated first (a factor of 0,
// as with a frozen song, gives an infinite or undefined quotient), then only
// its low ten bits reach the register.
void PSG_MultiplyPitch(uint8_t /*channel*/, float factor) {
    const float scaled = static_cast<float>(PSG.Reg[PSG.Latched_Register]) * (1.0f / factor);
    WriteLatchedValue(chip_math::TruncToInt32(scaled));
}

// A positive offset shortens the period and raises the pitch; the result
// wraps to ten bits.
void PSG_AddPitch(uint8_t /*channel*/, int16_t offset) {
    WriteLatchedValue(chip_math::WrapSub(PSG.Reg[PSG.Latched_Register], offset));
}

unsigned PSG_GetCurrentChannel() { return static_cast<unsigned>(PSG.Latched_Channel); }

// The noise register's form only exists in the hardware model; the classic
// model has one noise of its own.
void PSG_SetNoiseForm(uint32_t taps, int width) {
    if (PSG.Hardware) PSG_HwSetNoiseForm(PSG.Hw, taps, width);
}

// Attenuation 15 on all four generators; periods, phases and the noise
// register keep their state.
void FadeVolumePSG() {
    PSG_Write(0x9F, true);
    PSG_Write(0xBF, true);
    PSG_Write(0xDF, true);
    PSG_Write(0xFF, true);
}
