// The phase generator and the LFO of the hardware FM model: key code,
// detune, vibrato and the increment.
#include "chips/opn2_phase.h"

namespace opn2 {

// The column is the low two bits of the detune field, so settings 0 and 4 both add nothing; bit 2
// picks the sign in PhaseIncrement.
const uint8_t kDetune[32][4] = {
    {0, 0, 1, 2},  {0, 0, 1, 2},  {0, 0, 1, 2},  {0, 0, 1, 2},  {0, 1, 2, 2},  {0, 1, 2, 3},  {0, 1, 2, 3},
    {0, 1, 2, 3},  {0, 1, 2, 4},  {0, 1, 3, 4},  {0, 1, 3, 4},  {0, 1, 3, 5},  {0, 2, 4, 5},  {0, 2, 4, 6},
    {0, 2, 4, 6},  {0, 2, 5, 7},  {0, 2, 5, 8},  {0, 3, 6, 8},  {0, 3, 6, 9},  {0, 3, 7, 10}, {0, 4, 8, 11},
    {0, 4, 8, 12}, {0, 4, 9, 13}, {0, 5, 10, 14}, {0, 5, 11, 16}, {0, 6, 12, 17}, {0, 6, 13, 19}, {0, 7, 14, 20},
    {0, 8, 16, 22}, {0, 8, 16, 22}, {0, 8, 16, 22}, {0, 8, 16, 22},
};

// No entry may be 0: the render reloads its countdown from here and also divides by it.
const uint8_t kLfoPeriod[8] = {108, 77, 71, 67, 62, 44, 8, 5};

int KeyCode(int fnum, int block) {
    const int f11 = (fnum >> 10) & 1;
    const int f10 = (fnum >> 9) & 1;
    const int f9 = (fnum >> 8) & 1;
    const int f8 = (fnum >> 7) & 1;
    // With f11 set, one of the next three bits is enough; with it clear, all three are needed.
    // F-number 0x480 in block 4 gives 16 + 2 + 1 = 19.
    const int n3 = (f11 & (f10 | f9 | f8)) | ((f11 ^ 1) & f10 & f9 & f8);
    return ((block & 7) << 2) | (f11 << 1) | n3;
}

namespace {

// Vibrato depth as two shifts of the F-number's top seven bits, summed, by
// FMS (1-7, rows) and the step 0-7 of the counter's quarter wave. 8 stands
// for a term that is not there.
constexpr uint8_t kNone = 8;
struct ShiftPair {
    uint8_t a, b;
};
// Rows 5 to 7 are alike; VibratoDelta doubles the sum for FMS 6 and again for 7. A shift of 8
// clears a seven-bit value, so an absent term needs no branch.
constexpr ShiftPair kVibratoShifts[8][8] = {
    {{kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}},
    {{kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, 2}, {kNone, 2}, {kNone, 2}, {kNone, 2}},
    {{kNone, kNone}, {kNone, kNone}, {kNone, kNone}, {kNone, 2}, {kNone, 2}, {kNone, 2}, {1, kNone}, {1, kNone}},
    {{kNone, kNone}, {kNone, kNone}, {kNone, 2}, {kNone, 2}, {1, kNone}, {1, kNone}, {1, 2}, {1, 2}},
    {{kNone, kNone}, {kNone, kNone}, {kNone, 2}, {1, kNone}, {1, kNone}, {1, kNone}, {1, 2}, {0, kNone}},
    {{kNone, kNone}, {kNone, kNone}, {1, kNone}, {1, 2}, {0, kNone}, {0, kNone}, {0, 2}, {0, 1}},
    {{kNone, kNone}, {kNone, kNone}, {1, kNone}, {1, 2}, {0, kNone}, {0, kNone}, {0, 2}, {0, 1}},
    {{kNone, kNone}, {kNone, kNone}, {1, kNone}, {1, 2}, {0, kNone}, {0, kNone}, {0, 2}, {0, 1}},
};

}  // namespace

int VibratoDelta(int fnum, int fms, int lfo) {
    fms &= 7;
    if (fms == 0) return 0;
    const int position = (lfo >> 2) & 31;
    // Positions 0-7 climb and 8-15 come back down; bit 4 then repeats the shape negated.
    const int step = (position & 8) ? 7 - (position & 7) : position & 7;
    const ShiftPair shifts = kVibratoShifts[fms][step];
    const int top = (fnum >> 4) & 0x7F;
    const int sum = (top >> shifts.a) + (top >> shifts.b);
    // F-number 0x400 at step 7 sums 64 + 32 = 96, giving 24 for FMS 5 and 96 for FMS 7.
    const int delta = (sum << (fms > 5 ? fms - 5 : 0)) >> 2;
    return (position & 16) ? -delta : delta;
}

uint32_t PhaseIncrement(int fnum, int block, int keyCode, int detune, int multiple, int vibrato) {
    // Upward vibrato on a high F-number can pass 12 bits and wrap low: 4094 + 190 becomes 188.
    const int doubled = ((fnum << 1) + vibrato) & 0xFFF;
    int base = (doubled << (block & 7)) >> 2;
    const int amount = kDetune[keyCode & 31][detune & 3];
    base = (detune & 4) ? base - amount : base + amount;
    const uint32_t value = static_cast<uint32_t>(base) & 0x1FFFF;
    // The factor is twice the multiple, so that MUL 0 can halve in integers after the final shift.
    const uint32_t factor = (multiple & 15) ? 2u * (multiple & 15) : 1u;
    return ((value * factor) >> 1) & kPhaseMask;
}

}  // namespace opn2
