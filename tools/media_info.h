// What a sound file holds, read straight from its bytes for `--info` and for
// error messages: the format and version, where the data starts, the loop
// point, the length, and the GD3 or Vorbis-comment title and author.
#pragma once

#include <string>
#include <vector>

#include "driver/tessary.h"

namespace tools {

// The media type a file name's extension names (.vgm .vgz .gym .wav .ogg, any
// case); failing that, the type its first bytes show; MEDIA_NONE if neither.
MediaType GuessMediaType(const std::string& path);

struct MediaInfo {
    bool readable = false;
    std::string format;                 // "VGM 1.50", "GYM", "WAV 16-bit stereo 44100 Hz", ...
    unsigned vgmVersion = 0;            // binary-coded decimal, 0x150 = 1.50
    long sampleRate = 0;                // WAV, Ogg Vorbis: the file's rate
    std::vector<std::pair<std::string, std::string>> fields;  // label, value, in order
    // The length the file states, in samples at `lengthRate` Hz (VGM: 44100,
    // GYM: 60 frames a second, WAV and Ogg: the file's rate); 0 unknown.
    long long lengthSamples = 0;
    int lengthRate = 0;
};

// The value of the field with `label` ("title", "game", "author", ...), or
// "" when the file has none.
std::string FieldValue(const MediaInfo& info, const std::string& label);

MediaInfo InspectFile(const std::string& path, MediaType type);

// Version 0x150 as "1.50".
std::string VgmVersionText(unsigned bcd);

}  // namespace tools
