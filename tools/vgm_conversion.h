// VGM logs as the tools take them: a file newer than 1.50, which the
// driver's loader refuses, is converted in memory and the converted bytes
// are loaded instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/vgm_convert.h"
#include "driver/tessary.h"

namespace tools {

struct VgmInput {
    bool converted = false;                         // newer than 1.50, converted
    tessary::convert::ConversionResult conversion;  // when converted
    // What the driver plays, from its header: samples at 44100 Hz.
    uint64_t totalSamples = 0;
    uint64_t loopSamples = 0;  // 0: no loop point
};

// Reads a .vgm or .vgz file and converts it when it is a VGM newer than
// 1.50. False, with the converter's reason in `error`, when the converter
// refuses it. Anything else (an older log, a file that cannot be read or is
// no VGM at all) is left to the driver's loader and its own codes.
bool PrepareVgm(const std::string& path, VgmInput& input, std::string& error);

// Loads converted VGM 1.50 bytes into `entry`, which SetFile has named and
// typed; returns LoadVGM's code.
int LoadConvertedVgm(SoundDriver& driver, SoundFile& entry, const std::vector<uint8_t>& vgm);

}  // namespace tools
