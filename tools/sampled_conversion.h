// Sampled sound files as the tools take them: loaded as they are when the
// driver's loader takes them, else converted in memory first
// (tessary::convert::LoadSampledSound). These are the words tessary-render
// and tessary-play both say about it.
#pragma once

#include <string>

#include "convert/sampled_loading.h"
#include "driver/tessary.h"

namespace tools {

// Sampled: a WAV or Ogg file, or a file of no type the driver loads, which
// only the converter can read.
bool IsSampledType(MediaType type);

// The line that says a file was converted: "PATH: refused by the loader
// (WHY); converted in memory: 24-bit stereo at 96000 Hz to 16-bit stereo at
// 48000 Hz (resampled, dithered)"; "" when it loaded as it is.
std::string SampledConvertedText(const std::string& path, MediaType type,
                                 const tessary::convert::SampledLoad& load);

// Why the file could not be loaded: the loader's words, with details read
// from the file, or, when a conversion was tried, both the loader's and the
// converter's.
std::string SampledRefusalText(const std::string& path, MediaType type,
                               const tessary::convert::SampledLoad& load);

}  // namespace tools
