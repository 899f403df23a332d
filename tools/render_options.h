// tessary-render's command line: the options, the files with the options
// that follow each, and the checks made before anything is loaded.
#pragma once

#include <string>
#include <vector>

#include "driver/tessary.h"

namespace render {

constexpr const char* kProgram = "tessary-render";

// One FILE and the options that follow it.
struct SoundSpec {
    std::string path;
    MediaType type = MEDIA_NONE;
    double startSeconds = 0.0;
    float gainDb = 0.0f;
    int fade = 0;
    int pan = 0;
    float pitch = 1.0f;
    float tempo = 1.0f;
    int pitchOffset = 0;
    double loop = -1.0;  // the bank entry's loop setting
    int loops = 0;       // --loops; 0 when not given
    double fadeOutSeconds = 0.0;
};

// The whole command line.
struct Options {
    std::string output;
    int rate = 48000;
    ChipModel chipModel = ChipModel::Classic;
    double durationSeconds = -1.0;
    double maxSeconds = 300.0;
    bool info = false;
    bool quiet = false;
    std::vector<SoundSpec> sounds;
};

// The options, or a line on stderr and exit status 1 for a bad command line
// (exit 0 after --help). A FILE of no kind the name or the bytes tell, and
// that libsndfile cannot read either, is a bad command line.
Options ParseCommandLine(int argc, char** argv);

}  // namespace render
