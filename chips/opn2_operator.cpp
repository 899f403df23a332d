// The operator tables of the hardware FM model, from the formulas that
// reproduce the die's ROMs entry for entry.
#include "chips/opn2_operator.h"

#include <cmath>

namespace opn2 {

uint16_t kLogSineRom[256];
uint16_t kExponentRom[256];
int32_t kSinePosition[1024];
int16_t kSignedOutput[2 * kLogRange];

void BuildOperatorTables() {
    constexpr double kPi = 3.14159265358979323846;
    for (int i = 0; i < 256; ++i) {
        kLogSineRom[i] = static_cast<uint16_t>(std::lround(-std::log2(std::sin((i + 0.5) * kPi / 512.0)) * 256.0));
        kExponentRom[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
    }
    for (int p = 0; p < 1024; ++p) {
        // Bit 8 mirrors the quarter (its low eight bits complemented), bit 9
        // is the sign.
        const int quarter = (p & 0x100) ? 255 - (p & 0xFF) : (p & 0xFF);
        kSinePosition[p] = kLogSineRom[quarter] + ((p & 0x200) ? kLogRange : 0);
    }
    for (int a = 0; a < kLogRange; ++a) {
        const int shift = a >> 8;
        const int mantissa = (kExponentRom[255 - (a & 255)] + 1024) << 2;
        const int magnitude = shift < 31 ? mantissa >> shift : 0;
        kSignedOutput[a] = static_cast<int16_t>(magnitude);
        kSignedOutput[kLogRange + a] = static_cast<int16_t>(-magnitude);
    }
}

}  // namespace opn2
