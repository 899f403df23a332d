// The output stage of the hardware FM model: the chip's one 9-bit DAC,
// time-shared by the six channels, and the console's path after it.
//
// The chip has no digital mixer: each channel's 9-bit value reaches the DAC
// in its own slots and the analog path averages them, so the model sums the
// six values and scales afterwards. On the discrete YM2612 the DAC's
// crossover ("ladder") effect is heard as an offset: a channel value v
// sounds as v + 4 when v >= 0 and v - 3 when v < 0, silent channels
// included, so the chip's idle output sits at +4 per channel. The console
// couples the output through a capacitor, which removes that steady offset;
// the model removes it as a constant (the idle level is 0), which keeps the
// offset's signal-dependent part: a note fading toward silence toggles
// between 0 and -1, heard as an 8-step square wave at its pitch. The
// integrated YM3438 has a clean DAC: v as it is.
//
// Decision (panned-off side): a channel whose pan bit is off for a side puts
// the idle level there (+4, nothing after the coupling), not the sign of its
// value; the die-level description marks its own figure as unverified.
#pragma once

#include <cstdint>

namespace opn2 {

constexpr int32_t kLadderIdle = 4;

// The level a channel value is heard at on the discrete YM2612's DAC.
inline int32_t LadderLevel(int32_t v) { return v >= 0 ? v + kLadderIdle : v - 3; }

// Added to a negative channel value after the coupling: -7 on the YM2612
// (v - 3 - 4), 0 on the YM3438.
constexpr int32_t kLadderNegativeStep = -3 - kLadderIdle;

// A channel's contribution to one side, after the coupling.
inline int32_t CoupledLevel(int32_t v, int32_t negativeStep, int32_t panMask) {
    return (v + ((v >> 31) & negativeStep)) & panMask;
}

// The DAC channel's 9-bit value for the byte written to 0x2A: 2 (d - 128),
// its lowest bit from test register 0x2C bit 3.
inline int32_t DacLevel(uint8_t data, uint8_t testBit) { return 2 * (data - 128) + (testBit & 1); }

// Output scale: one 9-bit unit of the sum becomes 64 units of the driver's
// samples, so a channel at full level (+-255) reaches +-16320, the range of
// a full carrier in the classic model.
constexpr float kOutputGain = 64.0f;

}  // namespace opn2
