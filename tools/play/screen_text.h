// What tessary-play's terminal shows, as plain lines of text (tested without
// a terminal): the file, its format (and whether it was converted) and its
// tags, the time and the loop, a peak meter per side, the gain and the muted
// voices, the last file skipped, the keys.
#pragma once

#include <string>
#include <vector>

#include "tools/play/player.h"
#include "tools/play/track_source.h"

namespace play {

struct ScreenState {
    int index = 0;                  // the file's place in the list, from 0
    int count = 0;                  // files in the list
    const Track* track = nullptr;   // null between files
    PlayerStatus status;
    std::string message;            // the last file skipped and why, or ""
};

// The screen, each line at most `columns` characters (a line cut short ends
// with "~"; UTF-8 tags are cut between characters).
std::vector<std::string> ScreenLines(const ScreenState& state, size_t columns);

// "1:05" or "1:02:03"; "-:--" for a negative time.
std::string TimeText(double seconds);

// A peak meter: the side's letter, a bar over the top kMeterRangeDb
// decibels, and the peak in dBFS. `bar` characters wide.
constexpr double kMeterRangeDb = 60.0;
std::string MeterLine(char side, int peak, size_t bar);

}  // namespace play
