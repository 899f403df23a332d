// The files tessary-play plays, made ready for the driver: read whole (the
// driver then loads them from memory, so that reading a file never holds up
// the audio thread), converted where the driver's loader does not take
// them as they are (a VGM newer than 1.50), their format, tags and stated
// length read for the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/tessary.h"
#include "tools/vgm_conversion.h"

namespace play {

struct Track {
    std::string path;
    MediaType type = MEDIA_NONE;  // of `bytes`: a converted log is MEDIA_VGM
    std::vector<uint8_t> bytes;   // what the driver's loader takes
    std::string format;           // "VGM 1.50", "WAV 16-bit stereo 44100 Hz", ... and whether it was converted
    std::string title, game, author;  // from the GD3 tag or the Vorbis comments; "" when none
    // GYM logs and sampled sounds: the length the file states, in samples
    // at `lengthRate` Hz; 0 when unknown.
    long long lengthSamples = 0;
    int lengthRate = 0;
    // VGM and VGZ logs, as the driver plays them: the lengths their header
    // states (a converted log's, worked out again from its commands), and
    // the header fields 1.50 has no room for, which the player applies (the
    // volume modifier, the loop base and modifier). Its converted bytes are
    // in `bytes`.
    tools::VgmInput vgm;
};

// Reads `path` into `track`. False, with the reason in `error`, when the file
// cannot be read, is too large, is of no kind the player knows, or the
// converter refuses it.
bool PrepareTrack(const std::string& path, Track& track, std::string& error);

// The loader's refusal of a prepared track in words, with details read from
// the file where they help ("VGM version 1.61 is newer than 1.50").
std::string RefusalText(const Track& track, int code);

}  // namespace play
