// Reading a sound file with libsndfile from memory, for the sound converter:
// its description, its loops, and its frames mixed down to one or two
// channels as they come. Internal to the converter library.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/sound_convert.h"
#include "driver/downmix.h"

namespace tessary::convert {

// Where libsndfile reads from: a buffer the caller owns.
struct MemoryFile {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t position = 0;
};

// A file open for reading, closed when it goes.
class SoundReader {
public:
    SoundReader(const uint8_t* data, size_t size);
    ~SoundReader();
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;

    bool open() const { return file_ != nullptr; }
    // Why libsndfile could not open it.
    const std::string& error() const { return error_; }
    const SF_INFO& info() const { return info_; }

    // "WAV (Microsoft), Signed 24 bit PCM".
    std::string FormatName() const;
    // Whether every sample is a value of 16 bits or fewer exactly (integer
    // PCM of 8 or 16 bits, or a law-coded 8-bit form of one).
    bool HoldsExact16BitValues() const;
    // The loops of the file's instrument chunk (WAV smpl, AIFF markers), in
    // frames of the file.
    std::vector<SoundLoop> Loops();
    // The speaker of each channel: the file's own channel map, else the
    // usual order of its format (the Vorbis order for Ogg, the WAVE order
    // for everything else). False when some channel has no place to go (a
    // map of ambisonic components, or more than eight channels and no map).
    bool Speakers(std::vector<Speaker>& speakers);
    // Up to `frames` frames as floats (full scale -1 to 1), interleaved in
    // the file's channels; the number read (0 at the end). NaN comes out as
    // 0 and values beyond 1000 times full scale are held there.
    size_t Read(float* samples, size_t frames);

private:
    MemoryFile memory_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    std::string error_;
};

// A speaker's short name ("FL", "C", "LFE", ...).
const char* SpeakerName(Speaker speaker);

}  // namespace tessary::convert
