// tessary-play's keys: the bytes a terminal sends, turned into actions
// (tested without a terminal).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace play {

enum class Action { kNone, kTogglePause, kNext, kPrevious, kGainUp, kGainDown, kToggleMute, kQuit };

struct KeyAction {
    Action action = Action::kNone;
    uint16_t voices = 0;  // kToggleMute: the VOICE_ bits the key mutes or unmutes
};

// The action of one key, as the terminal sends it in raw mode.
KeyAction ActionForKey(char key);

// Splits what the terminal sent into keys, leaving out the escape sequences
// of keys the player has no use for (arrows, function keys: ESC [ 1 ; 5 C
// must not mute channels 1 and 5). A sequence cut between two reads is
// carried over to the next.
class KeyReader {
public:
    std::vector<char> Keys(const char* bytes, size_t count);

private:
    enum class State { kText, kEscape, kSequence } state_ = State::kText;
};

// The key list, as the screen and --help show it.
std::vector<std::string> KeyHelpLines();

// The short names of the muted voices ("FM1 FM3 DAC PSG3 noise"), or "none".
std::string MutedVoicesText(uint16_t voices);

}  // namespace play
