// Why demonstration files did not load, in the loaders' own words: for the
// window and for stderr.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "harness/key_map.h"

namespace harness {

// The loader's sentence for a file it refused with `code`, e.g. "the file is
// shorter than a 64-byte VGM header". The harness asks for the words here
// and nowhere else.
std::string LoadFailureText(const char* path, MediaType type, int code);

// A demonstration file that did not load.
struct LoadFailure {
    int entry;
    std::string reason;  // the loader's sentence
};

// What became of the demonstration bank: the files that did not load, and
// whether none of the four is in the working folder (then the harness was
// started from the wrong folder).
struct DemoLoadReport {
    std::vector<LoadFailure> failures;
    bool noneHere = false;
};

// The report for the loader results of LoadDemoBank, read from the working
// folder.
DemoLoadReport ReportDemoLoad(const std::array<int, kDemoFileCount>& codes);

// The hint given when none of the files is in the working folder.
constexpr const char* kStartFolderHint = "run from the folder that holds them, e.g. demo/";

}  // namespace harness
