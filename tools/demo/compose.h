// Writing the demonstration folder.
#pragma once

#include <string>
#include <vector>

#include "tools/demo/chip_log.h"

namespace demo {

// A file of the demonstration folder and its bytes.
struct DemoOutput {
    std::string name;  // relative to the folder, e.g. "VAV.VGM" or "extras/SAMPLE.GYM"
    Bytes bytes;
};

// Every file whose bytes the program alone decides: the chip logs and the
// WAV example (not the Ogg Vorbis file, whose bytes depend on the encoder).
std::vector<DemoOutput> ComposeFixedFiles();

// Writes the fixed files and encodes "QTXEDIT.OGG" with `oggenc` into
// `folder`. Returns an empty string, or what went wrong.
std::string WriteDemoFolder(const std::string& folder, const std::string& oggenc = "oggenc");

}  // namespace demo
