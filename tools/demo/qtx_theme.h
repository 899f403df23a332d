// The theme that "QTX" plays on the chips and "QTXEDIT" arranges as sampled
// sound: eight bars in A minor on a grid of 16ths.
#pragma once

namespace demo::qtx_theme {

constexpr int kStepsPerBar = 16;

// One chord a bar: the bass root and three middle voices.
struct Chord {
    const char* root;
    const char* voices[3];
};

constexpr Chord kChords[16] = {
    // The first half: the theme.
    {"a2", {"c4", "e4", "a4"}}, {"f2", {"c4", "f4", "a4"}}, {"c3", {"c4", "e4", "g4"}}, {"g2", {"b3", "d4", "g4"}},
    {"a2", {"c4", "e4", "a4"}}, {"f2", {"c4", "f4", "a4"}}, {"g2", {"b3", "d4", "g4"}}, {"e2", {"b3", "e4", "g#4"}},
    // The second half: the bridge back to it.
    {"f2", {"c4", "f4", "a4"}}, {"g2", {"b3", "d4", "g4"}}, {"e2", {"b3", "e4", "g4"}}, {"a2", {"c4", "e4", "a4"}},
    {"d3", {"d4", "f4", "a4"}}, {"g2", {"b3", "d4", "g4"}}, {"e2", {"b3", "e4", "g#4"}}, {"e2", {"b3", "d4", "g#4"}},
};

// The tune of the first half, a bar a line.
constexpr const char* kTheme[8] = {
    "e5:2 a5:2 b5:2 c6:4 b5:2 a5:2 e5:2",
    "f5:3 a5:3 c6:2 d6:4 c6:2 a5:2",
    "g5:6 e5:2 g5:2 c6:4 d6:2",
    "b5:8 a5:2 g5:2 d5:4",
    "e5:2 a5:2 b5:2 c6:4 b5:2 a5:2 c6:2",
    "d6:4 c6:2 a5:2 f5:4 a5:4",
    "b5:3 d6:3 g6:2 f6:4 d6:2 b5:2",
    "g#5:8 b5:2 e6:2 d6:2 b5:2",
};

// The tune of the second half.
constexpr const char* kBridge[8] = {
    "a5:6 c6:6 a5:4", "b5:6 d6:6 b5:4", "e6:8 d6:4 b5:4", "c6:12 r:4",
    "d6:4 f6:4 e6:4 d6:4", "b5:4 d6:4 c6:4 b5:4", "g#5:4 b5:4 e6:8", "d6:4 c6:2 b5:2 g#5:4 b5:4",
};

}  // namespace demo::qtx_theme
