// Drum sounds for the FM chip's DAC: 8-bit unsigned samples (128 is
// silence) at 14700 Hz, the rate of a DAC byte every third log sample.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/demo/chip_log.h"

namespace demo {

constexpr int kDacRate = 14700;
// Log samples per DAC byte.
constexpr uint32_t kDacStep = kLogRate / kDacRate;

enum class Drum { kKick, kSnare, kHat, kOpenHat, kKickHat, kSnareHat, kCount };

// All drums one after the other, as one data block, with where each starts.
struct DrumKit {
    Bytes block;
    uint32_t offset[static_cast<int>(Drum::kCount)];
    uint32_t length[static_cast<int>(Drum::kCount)];
};

DrumKit MakeDrumKit();

// One drum hit on the log's DAC: a seek to the drum, then its bytes one per
// kDacStep samples, cut short at `until` (the next hit).
void PlayDrum(ChipLog& log, const DrumKit& kit, Drum drum, uint32_t time, uint32_t until);

}  // namespace demo
