// The files tessary-play plays, made ready for the driver: read whole (the
// driver then loads them from memory, so that reading a file never holds up
// the audio thread), converted where the driver's loader does not take
// them as they are, their format, tags and stated length read for the
// screen. A VGM newer than 1.50 is converted as it is read; a sampled file
// when it is loaded, since only its loader can tell whether it takes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/tessary.h"
#include "convert/sampled_loading.h"
#include "tools/vgm_conversion.h"

namespace play {

struct Track {
    std::string path;
    MediaType type = MEDIA_NONE;  // of `bytes`: a converted log is MEDIA_VGM; none: a sound file only the converter reads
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
    // Sampled sounds, once LoadTrack has loaded them: what the converter
    // made of a file the loaders do not take (its `format` and length are
    // then the converted sound's).
    tessary::convert::SampledLoad sampled;
};

// Reads `path` into `track`. False, with the reason in `error`, when the file
// cannot be read, is too large, is of no kind the player knows, or the
// converter refuses it.
bool PrepareTrack(const std::string& path, Track& track, std::string& error);

// Loads a prepared track into `entry`, which SetFile has named and typed
// (with the track's type). A sampled file that its loader refuses for its
// format, or of a format no loader reads, is converted in memory to the
// canonical WAV at the driver's rate and loaded from that; `track` then
// tells what the conversion did. What the loader (or the converter) said.
LoadResult LoadTrack(SoundDriver& driver, SoundFile& entry, Track& track);

// The refusal of a prepared track in words, with details read from the file
// where they help ("VGM version 1.61 is newer than 1.50"), the converter's
// where it was tried.
std::string RefusalText(const Track& track, int code);

// The line that says a file was converted in memory, or "".
std::string ConvertedText(const Track& track);

}  // namespace play
