// VGM logs as the tools take them: a file newer than 1.50, which the
// driver's loader refuses, is converted in memory and the converted bytes
// are loaded instead; the header fields 1.50 has no room for (the volume
// modifier, the loop base and modifier) are applied by the tool that plays
// it. tessary-render and tessary-play both go through here, so a log sounds
// and ends the same in both.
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

    // The header's volume modifier as a gain in decibels (0 for a log of
    // 1.50 or older, which has none).
    float GainDb() const;
};

// Takes the bytes of a .vgm or .vgz file and converts them when they are a
// VGM newer than 1.50. False, with the converter's reason in `error`, when
// the converter refuses them. Anything else (an older log, damaged gzip,
// bytes that are no VGM at all) is left to the driver's loader and its own
// codes.
bool PrepareVgmBytes(const std::vector<uint8_t>& bytes, VgmInput& input, std::string& error);

// Loads a .vgm or .vgz file of `type` into `entry`, which SetFile has named
// and typed, reading it once: its bytes converted first when it is newer
// than 1.50 (`input` keeps what the conversion found), else loaded as they
// are. A file that cannot be read whole is left to the path loader, which
// says why. False, with the converter's or the loader's reason in words,
// when the file is refused.
bool LoadVgmFile(SoundDriver& driver, SoundFile& entry, const std::string& path, MediaType type, VgmInput& input,
                 std::string& error);

// The line that says a log was converted: "PATH: VGM 1.61 converted to 1.50
// in memory".
std::string ConvertedText(const std::string& path, const VgmInput& input);

// The loader's refusal of converted bytes in words (the converter wrote
// them, so the file itself is not to blame).
std::string ConvertedRefusalText(int code);

// How a VGM log plays when it loops, in output samples at `rate` from its
// start, at `tempo`.
struct LogLoops {
    int loops = 0;              // times the loop plays; 0: the log does not loop
    long long passSamples = 0;  // the stream once through (0: the header states no length)
    long long loopSamples = 0;  // the part that repeats
    long long endSample = -1;   // where the last loop ends
};

// A log whose header states a loop point within its length plays its loop
// `wanted` times as the header's loop base and modifier adjust that number,
// and ends where the header's sample counts put that end. A log without one
// does not loop, unless `wholeStreamLoops`: then its whole stream is the
// loop.
LogLoops PlanLogLoops(const VgmInput& input, int wanted, bool wholeStreamLoops, int rate, double tempo = 1.0);

}  // namespace tools
