/*
 * Turns written lines of music into timed notes, and converts between note names and MIDI numbers.
 * ParseLine first splits the text into words, then walks them with a running position that each
 * word's length moves on, taking pitches from NoteNumber. LineLength reads the same notation but
 * adds up only the lengths.
 */
#include "tools/demo/score.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

namespace demo {

int NoteNumber(const std::string& name) {
    // Counted up from C, where the octave number changes: "a4" is 12 * 5 + 9 = 69.
    static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    if (name.size() < 2 || name[0] < 'a' || name[0] > 'g') throw std::invalid_argument("bad note: " + name);
    int semitone = kSemitones[name[0] - 'a'];
    size_t at = 1;
    if (name[at] == '#') {
        ++semitone;
        ++at;
    } else if (name[at] == 'b' && at + 1 < name.size()) {
        // A 'b' is a flat only when something follows it: "bb3" is 12 * 4 + 11 - 1 = 58.
        --semitone;
        ++at;
    }
    // Exactly one digit must remain, so octaves run from 0 to 9.
    if (at + 1 != name.size() || !std::isdigit(static_cast<unsigned char>(name[at]))) {
        throw std::invalid_argument("bad note: " + name);
    }
    return 12 * (name[at] - '0' + 1) + semitone;
}

std::string NoteName(int note) {
    static const char* kNames[12] = {"c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
    // Flats do not survive a round trip: "bb3" is 58, which comes back as "a#3".
    return std::string(kNames[note % 12]) + std::to_string(note / 12 - 1);
}

std::vector<ScoreNote> ParseLine(const std::string& text, int start) {
    std::vector<ScoreNote> notes;
    std::string word;
    // Chords contain spaces: gather a bracketed group into one word first.
    std::vector<std::string> words;
    std::istringstream in(text);
    while (in >> word) {
        if (word[0] == '[') {
            std::string more;
            while (word.find(']') == std::string::npos && in >> more) word += " " + more;
        }
        words.push_back(word);
    }
    int at = start;
    for (const std::string& w : words) {
        const size_t colon = w.rfind(':');
        if (colon == std::string::npos) throw std::invalid_argument("no length: " + w);
        const int length = std::stoi(w.substr(colon + 1));
        const std::string what = w.substr(0, colon);
        if (what == "r") {
            // a rest
        } else if (what[0] == '[') {
            // Inside the brackets only names are left; they all get the same `at`, which moves on
            // once for the whole chord.
            std::istringstream chord(what.substr(1, what.size() - 2));
            std::string name;
            int voice = 0;
            while (chord >> name) notes.push_back({NoteNumber(name), at, length, voice++});
        } else {
            notes.push_back({NoteNumber(what), at, length, 0});
        }
        at += length;
    }
    return notes;
}

int LineLength(const std::string& text) {
    int length = 0;
    std::istringstream in(text);
    std::string word;
    // A chord falls apart at its spaces here, but only its last piece has a colon, so "[e4 g4
    // c5]:2" still counts 2.
    while (in >> word) {
        const size_t colon = word.rfind(':');
        if (colon != std::string::npos) length += std::stoi(word.substr(colon + 1));
    }
    return length;
}

}  // namespace demo
