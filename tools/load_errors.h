// A loader's refusal in words, for command-line programs: the library's
// sentence (LoadErrorText in driver/tessary.h) with details read from the
// file where they help.
#pragma once

#include <string>

#include "driver/tessary.h"

namespace tools {

// The reason loader `code` gives for refusing `path` (a file of `type`),
// e.g. "VGM version 1.61 is newer than 1.50".
std::string LoadErrorText(const std::string& path, MediaType type, int code);

}  // namespace tools
