// The files tessary-play plays, made ready for the driver: read whole (the
// driver then loads them from memory, so that reading a file never holds up
// the audio thread), their tags and stated length read for the screen. This
// is the one place a file becomes loader input: a kind the driver does not
// load as it is would be converted here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/tessary.h"

namespace play {

struct Track {
    std::string path;
    MediaType type = MEDIA_NONE;
    std::vector<uint8_t> bytes;   // what the driver's loader takes
    std::string title, game, author;  // from the GD3 tag or the Vorbis comments; "" when none
    // The length the file states, in samples at `lengthRate` Hz, and the part
    // a VGM log repeats from its loop point (0: none); 0 when unknown.
    long long lengthSamples = 0;
    long long loopSamples = 0;
    int lengthRate = 0;
};

// Reads `path` into `track`. False, with the reason in `error`, when the file
// cannot be read, is too large, or is of no kind the player knows.
bool PrepareTrack(const std::string& path, Track& track, std::string& error);

// The loader's refusal of a prepared track in words, with details read from
// the file where they help ("VGM version 1.61 is newer than 1.50").
std::string RefusalText(const Track& track, int code);

}  // namespace play
