#include "tools/play/key_map.h"

#include "driver/tessary.h"

namespace play {
namespace {

// The voices of the number keys 1 ... 9, 0. The noise goes with tone 3: it
// can take its pitch from tone 3, and logs often use the two together.
constexpr uint16_t kNumberKeyVoices[10] = {
    VOICE_FM1, VOICE_FM2, VOICE_FM3, VOICE_FM4, VOICE_FM5, VOICE_FM6, VOICE_DAC, VOICE_PSG1, VOICE_PSG2,
    VOICE_PSG3 | VOICE_NOISE,
};

constexpr struct {
    uint16_t voice;
    const char* name;
} kVoiceNames[] = {
    {VOICE_FM1, "FM1"}, {VOICE_FM2, "FM2"}, {VOICE_FM3, "FM3"}, {VOICE_FM4, "FM4"},
    {VOICE_FM5, "FM5"}, {VOICE_FM6, "FM6"}, {VOICE_DAC, "DAC"}, {VOICE_PSG1, "PSG1"},
    {VOICE_PSG2, "PSG2"}, {VOICE_PSG3, "PSG3"}, {VOICE_NOISE, "noise"},
};

constexpr char kEscape = '\x1b';

}  // namespace

KeyAction ActionForKey(char key) {
    if (key >= '1' && key <= '9') return {Action::kToggleMute, kNumberKeyVoices[key - '1']};
    switch (key) {
        case '0': return {Action::kToggleMute, kNumberKeyVoices[9]};
        case ' ': return {Action::kTogglePause, 0};
        case 'n': case 'N': return {Action::kNext, 0};
        case 'p': case 'P': return {Action::kPrevious, 0};
        case '+': case '=': return {Action::kGainUp, 0};   // '=' is '+' without shift
        case '-': case '_': return {Action::kGainDown, 0};
        case 'q': case 'Q': return {Action::kQuit, 0};
        default: return {};
    }
}

// An escape sequence is ESC, then '[' or 'O' and, for '[', parameter bytes
// (0x20-0x3F) up to a final byte (0x40-0x7E); 'O' takes one final byte. An
// ESC followed by anything else was a key of its own (Escape, or Alt with
// the key that follows): the byte after it counts as a key.
std::vector<char> KeyReader::Keys(const char* bytes, size_t count) {
    std::vector<char> keys;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (state_ == State::kEscape) {
            state_ = State::kText;
            if (c == '[' || c == 'O') {
                state_ = State::kSequence;
                continue;
            }
        } else if (state_ == State::kSequence) {
            if (c < 0x20 || c > 0x3F) state_ = State::kText;
            continue;
        }
        if (c == kEscape) state_ = State::kEscape;
        else keys.push_back(static_cast<char>(c));
    }
    return keys;
}

std::vector<std::string> KeyHelpLines() {
    return {
        "space pause   n/p next/previous   +/- gain   q quit",
        "mute: 1-6 FM1-6   7 DAC   8 PSG1   9 PSG2   0 PSG3+noise",
    };
}

std::string MutedVoicesText(uint16_t voices) {
    std::string text;
    for (const auto& v : kVoiceNames) {
        if (voices & v.voice) text += (text.empty() ? "" : " ") + std::string(v.name);
    }
    return text.empty() ? "none" : text;
}

}  // namespace play
