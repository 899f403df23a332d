// The phase generator and the LFO of the hardware FM model.
//
// Phase: a 20-bit accumulator per operator whose top 10 bits index the sine.
// Its increment comes from the F-number (11 bits) and block (3 bits): the
// F-number is doubled to 12 bits (vibrato adds to it there), shifted left by
// the block and two bits dropped; the detune of the key code is added or
// subtracted and 17 bits kept (a negative detune at a very low frequency
// wraps round to a very high increment, as on the chip); the multiple
// (x0.5 for MUL 0, else x MUL) gives the increment, 20 bits kept. A note's
// frequency is F-number x 2^block x fs x MUL / 2^21, fs = clock / 144.
//
// LFO: a 7-bit counter stepping once every N native samples (N = 108, 77,
// 71, 67, 62, 44, 8, 5 for settings 0-7, the die's counts), held at 0 while
// the LFO is off. Tremolo is a triangle from the counter that starts at its
// maximum, so with the LFO off an operator with AM on is attenuated by the
// full depth of its channel's AMS. Vibrato uses the counter's top five bits.
#pragma once

#include <cstdint>

namespace opn2 {

// Detune amounts by key code (0-31) and |DT| (1-3); |DT| 0 adds nothing.
extern const uint8_t kDetune[32][4];
// LFO: native samples per counter step, by the rate setting.
extern const uint8_t kLfoPeriod[8];

// The 5-bit key code: block x 4 plus two bits from F-number bits 10-7.
int KeyCode(int fnum, int block);

// The vibrato added to the doubled F-number for LFO counter `lfo` (0-127)
// and the channel's FMS (0-7): depth from the F-number's top seven bits,
// sign and size from the counter's top five.
int VibratoDelta(int fnum, int fms, int lfo);

// The phase increment per native sample.
uint32_t PhaseIncrement(int fnum, int block, int keyCode, int detune, int multiple, int vibrato);

// Tremolo in attenuation units for LFO counter `lfo` and the channel's AMS
// (0-3): a triangle of 0-126 shifted right by 7, 3, 1 or 0.
inline int Tremolo(int lfo, int ams) {
    static constexpr int kShift[4] = {7, 3, 1, 0};
    const int triangle = lfo < 64 ? 63 - lfo : lfo - 64;
    return (2 * triangle) >> kShift[ams & 3];
}

constexpr uint32_t kPhaseMask = 0xFFFFF;

}  // namespace opn2
