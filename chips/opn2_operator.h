// The operator and the channel of the hardware FM model.
//
// Operator output: the phase's top 10 bits plus the modulation pick a sine
// position; bit 9 is the sign, bit 8 mirrors the quarter wave. The chip
// holds -log2(sine) of a quarter wave (256 entries, 1/256-octave units) and
// adds the attenuation (4 x the 10-bit envelope level) in that log domain,
// then converts back through a 256-entry exponent table and a shift: a 14-bit
// signed output of at most +-8168, 0 once the sum reaches 13 octaves.
//
// Channel: operators computed in the die's order 1, 3, 2, 4, which makes
// some connections a sample late (below). Modulation is an output halved
// (two sources summed first); operator 1 feeds back the sum of its last two
// outputs shifted right by 10 - FB, and FB 0 feeds back nothing. Each
// carrier contributes its output >> 5 (9 bits, floored: the chip's 9-bit
// floor), the sum saturating to -256..255 after each addition.
#pragma once

#include <cstdint>

#include "chips/opn2.h"

namespace opn2 {

// The two ROMs, as the die holds them.
extern uint16_t kLogSineRom[256];  // round(-log2(sin((i + 0.5) pi / 512)) x 256): 2137 ... 0
extern uint16_t kExponentRom[256]; // round((2^(i / 256) - 1) x 1024): 0 ... 1018

// The same, arranged for one lookup each: per 10-bit sine position its log
// value, plus kLogRange for the negative half; per log attenuation (up to
// 2137 + 4 x 0x3FF) the output, positive in the first kLogRange entries and
// negated in the next.
constexpr int kLogRange = 2137 + 4 * 0x3FF + 1;
extern int32_t kSinePosition[1024];
extern int16_t kSignedOutput[2 * kLogRange];

// Fills the tables above (OPN2_Init calls it).
void BuildOperatorTables();

// One operator's output for phase accumulator `phase`, modulation (in sine
// positions) and attenuation x 4.
inline int32_t OperatorOutput(uint32_t phase, int32_t modulation, int32_t attenuation4) {
    return kSignedOutput[kSinePosition[((phase >> 10) + static_cast<uint32_t>(modulation)) & 1023] + attenuation4];
}

// The channel sum after one more carrier: saturated to the 9-bit range.
inline int32_t AddCarrier(int32_t sum, int32_t output) {
    const int32_t v = sum + (output >> 5);
    return v < -256 ? -256 : (v > 255 ? 255 : v);
}

// What a channel carries from one sample to the next.
struct ChannelHistory {
    int32_t op1Latest;    // operator 1's last output
    int32_t op1Before;    // the one before
    int32_t op2Previous;  // operator 2's output of the previous sample
};

// One sample of a channel of algorithm `Algorithm`: operator phases and
// attenuations (x 4) in register order (operators 1, 3, 2, 4), feedback as
// a right shift and a mask (0 for FB 0). Returns the 9-bit channel value.
//
// Inputs by the die's order of computation (1, 3, 2, 4):
//   operator 2 <- operator 1 of this sample;
//   operator 3 <- operator 2 of the previous sample (alg 0, 1, 2) and
//                 operator 1 of the previous sample (alg 1, 5);
//   operator 4 <- operator 3 of this sample (alg 0, 1, 2, 3, 4), operator 1
//                 of this sample (alg 2, 5), operator 2 of the previous
//                 sample (alg 3).
// Carriers are summed in that order too (decision: the die's order and its
// -256..255 range; the other description sums operator 4 first into
// -257..256, which differs only when a sum saturates).
template <int Algorithm>
inline int32_t ChannelSample(const uint32_t* phase, const int32_t* attenuation4, ChannelHistory& h,
                             int32_t feedbackShift, int32_t feedbackMask) {
    const int32_t feedback = ((h.op1Latest + h.op1Before) >> feedbackShift) & feedbackMask;
    const int32_t o1 = OperatorOutput(phase[0], feedback, attenuation4[0]);
    const int32_t o1Previous = h.op1Latest;
    h.op1Before = h.op1Latest;
    h.op1Latest = o1;

    int32_t m3 = 0;
    if constexpr (Algorithm == 0 || Algorithm == 2) m3 = h.op2Previous >> 1;
    if constexpr (Algorithm == 1) m3 = (o1Previous + h.op2Previous) >> 1;
    if constexpr (Algorithm == 5) m3 = o1Previous >> 1;
    const int32_t o3 = OperatorOutput(phase[1], m3, attenuation4[1]);

    constexpr bool kOp2FromOp1 = Algorithm == 0 || Algorithm == 3 || Algorithm == 4 || Algorithm == 5 || Algorithm == 6;
    const int32_t o2 = OperatorOutput(phase[2], kOp2FromOp1 ? o1 >> 1 : 0, attenuation4[2]);

    int32_t m4 = 0;
    if constexpr (Algorithm == 0 || Algorithm == 1 || Algorithm == 4) m4 = o3 >> 1;
    if constexpr (Algorithm == 2) m4 = (o1 + o3) >> 1;
    if constexpr (Algorithm == 3) m4 = (h.op2Previous + o3) >> 1;
    if constexpr (Algorithm == 5) m4 = o1 >> 1;
    const int32_t o4 = OperatorOutput(phase[3], m4, attenuation4[3]);
    h.op2Previous = o2;

    // (One carrier alone always lies within the range.)
    if constexpr (Algorithm < 4) return o4 >> 5;
    int32_t sum = 0;
    if constexpr (Algorithm == 7) sum = o1 >> 5;
    if constexpr (Algorithm >= 5) sum = Algorithm == 7 ? AddCarrier(sum, o3) : o3 >> 5;
    sum = Algorithm >= 5 ? AddCarrier(sum, o2) : o2 >> 5;
    return AddCarrier(sum, o4);
}

}  // namespace opn2
