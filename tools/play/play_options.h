// tessary-play's command line, parsed into plain settings (tested without a
// terminal or an audio device).
#pragma once

#include <string>
#include <vector>

#include "driver/tessary.h"

namespace play {

struct PlayOptions {
    std::vector<std::string> files;   // played in this order
    int loops = 2;                    // times a log with a loop point plays its loop
    float gainDb = 0.0f;              // the master gain to start with
    int rate = 48000;                 // 48000 or 44100
    ChipModel chipModel = ChipModel::Classic;  // how the chips are emulated
    bool ui = true;                   // the terminal interface (--no-ui: none)
};

// What the command line asks for: to play, to show the help, or nothing but
// an error (`error` says what is wrong).
struct ParsedCommandLine {
    enum class Outcome { kPlay, kHelp, kError } outcome = Outcome::kPlay;
    PlayOptions options;
    std::string error;
};

ParsedCommandLine ParsePlayCommandLine(const std::vector<std::string>& args);

// The --help text.
extern const char* const kPlayHelp;

}  // namespace play
