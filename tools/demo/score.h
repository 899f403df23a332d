// A compact way to write down a line of music for the pieces:
//
//     "g4:1 c5:1 e5:1 g5:1 c6:4 r:2 [e4 g4 c5]:2"
//
// Each word is a note name (a-g, then # or b, then the octave; c4 is middle
// C, MIDI 60), "r" for a rest, or a chord in brackets, followed by ":" and
// its length in steps (the piece chooses what a step is, usually a 16th).
// Notes follow one another; a chord's notes start together.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct ScoreNote {
    int note;     // MIDI note number
    int start;    // in steps from the start of the line
    int length;   // in steps
    int voice;    // 0 for single notes; position within a chord
};

// Parses a line; `start` shifts every note. Throws std::invalid_argument on
// a word it cannot read.
std::vector<ScoreNote> ParseLine(const std::string& text, int start = 0);

// Steps that the line covers.
int LineLength(const std::string& text);

// The MIDI number of a note name such as "c#4" or "bb3".
int NoteNumber(const std::string& name);
// The name of a MIDI note number, with sharps: 61 is "c#4".
std::string NoteName(int note);

}  // namespace demo
