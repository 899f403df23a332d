// Sampled sound files as players take them: loaded as they are when the
// driver's loader takes them, else converted in memory (ConvertSound) to the
// canonical WAV at the driver's rate and loaded from memory. tessary-render
// and any other player load their sampled files through this.
//
// A conversion is tried only where it can help: for a file of no type the
// driver loads (FLAC, AIFF, MP3, Opus ...), and for a WAV or Ogg file that
// its loader refuses for its format (a WAV that is not the canonical
// 44-byte 8- or 16-bit layout at a listed rate, an Ogg file the Vorbis
// decoder does not take, or no Ogg file at all). A file that cannot be
// read, or is too large for the driver's limit, stays refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/sound_convert.h"
#include "driver/tessary.h"

namespace tessary::convert {

struct SampledLoad {
    int code = 0;                 // 0 loaded; else the code of the refusal (see `reason`)
    std::string reason;           // the refusal in words
    int loaderCode = 0;           // the loader's answer to the file as it is (LOAD_NO_LOADER for a type of none)
    MediaType loadedAs = MEDIA_NONE;  // the type the record was loaded as (MEDIA_WAV when converted)
    bool converted = false;       // loaded from the conversion
    bool conversionTried = false;
    SoundConversionResult conversion;  // when tried

    bool ok() const { return code == 0; }
};

// Whether converting mends a refusal `code` of the loader of `type`.
bool ConversionMends(MediaType type, int code);

// Loads the bytes of a sampled sound file of `type` (MEDIA_WAV, MEDIA_OGG,
// or MEDIA_NONE for another format) into `entry`, which must not be loaded:
// as they are, or converted. The conversion keeps the file's rate when the
// WAV loader takes it, else goes to the driver's rate; its output may be no
// larger than the driver's limit for a sampled record.
SampledLoad LoadSampledSound(SoundDriver& driver, SoundFile& entry, MediaType type, const uint8_t* data, size_t size);
// The same for a file: loaded by its path, and read whole only when it is to
// be converted.
SampledLoad LoadSampledSoundFile(SoundDriver& driver, SoundFile& entry, MediaType type, const std::string& path);

// One line on what a conversion made of the file, e.g. "24-bit 6 channels
// at 96000 Hz to 16-bit stereo at 48000 Hz (mixed down, resampled,
// dithered)".
std::string ConversionSummary(const SoundConversionReport& report);

}  // namespace tessary::convert
