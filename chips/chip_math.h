// Integer helpers shared by the two chip models.
//
// The chips are modelled in 32-bit two's-complement arithmetic that wraps,
// as the original hardware counters do. C++17 leaves signed overflow and left
// shifts of negative values undefined, so every operation that may wrap goes
// through these helpers: they compute in unsigned arithmetic and convert back,
// which GCC and Clang define as the two's-complement result.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace chip_math {

// a + b modulo 2^32.
inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// a - b modulo 2^32.
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// a * b modulo 2^32.
inline int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// a << s for any sign of a, modulo 2^32 (a plain << of a negative value is
// undefined in C++17).
inline int32_t ShiftLeft(int32_t a, int s) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << s);
}

// Truncation toward zero of a double into int32, saturating where the value
// does not fit (a plain cast would be undefined). NaN gives 0.
inline int32_t TruncToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Truncation toward zero of a double into uint32, saturating at both ends.
// NaN and negative values give 0.
inline uint32_t TruncToUint32(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

}  // namespace chip_math
