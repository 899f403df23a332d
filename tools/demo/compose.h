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

// Each function below writes into `folder` (made if missing, with its
// extras/ subfolder) and returns an empty string, or what went wrong.

// The files of ComposeFixedFiles().
std::string WriteFixedFiles(const std::string& folder);
// "QTXEDIT.OGG": the synthesized audio encoded by the program `oggenc`.
std::string EncodeQtxEdit(const std::string& folder, const std::string& oggenc = "oggenc");
// Both: the whole demonstration folder.
std::string WriteDemoFolder(const std::string& folder, const std::string& oggenc = "oggenc");

}  // namespace demo
