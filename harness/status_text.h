// What the harness window shows, as lines of text and meter levels: kept free
// of Allegro so that it can be tested without a window.
#pragma once

#include <string>
#include <vector>

#include "driver/tessary.h"
#include "harness/load_report.h"

namespace harness {

// Peak level of each side of the last frame, 0 (silence) to 1 (full scale),
// on a decibel scale that spans kMeterRangeDb.
struct FrameLevels {
    double left = 0.0;
    double right = 0.0;
};
constexpr double kMeterRangeDb = 60.0;

FrameLevels MeasureLevels(const SoundDriver& driver);

// The short name of a media type: "VGM", "VGZ", "GYM", "WAV", "OGG" or "-".
const char* MediaKindName(MediaType type);

// The status lines: the demonstration files with their load state, one line
// per channel (bank entry, kind, age, gain, pitch, tempo, pitch offset).
std::vector<std::string> StatusLines(const SoundDriver& driver);

// The key map, as the window lists it.
std::vector<std::string> KeyHelpLines();

// Characters in a line of the window: 320 pixels of Allegro's 8-pixel font,
// less the margin.
constexpr size_t kTextColumns = 39;

// Why files did not load, as the window shows it: each failed file with the
// loader's reason, then the hint when none of the files was in the working
// folder, wrapped at word boundaries to kTextColumns (continuation lines
// indented).
std::vector<std::string> LoadNoteLines(const DemoLoadReport& report);

}  // namespace harness
