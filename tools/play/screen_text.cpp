/*
 * Turns a snapshot of the player's state into the lines of text the terminal shows. ScreenLines
 * builds the whole screen from top to bottom, using TimeLine, MeterLine and the key help for their
 * parts, and cuts every line to the width at the end. Nothing is kept between calls, so the same
 * state and width give the same text.
 */
#include "tools/play/screen_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/play/key_map.h"

namespace play {
namespace {

constexpr const char* kUnknown = "-";

// Whole UTF-8 characters of `text` (continuation bytes are 10xxxxxx).
size_t CharacterCount(const std::string& text) {
    // Counts the bytes that begin a character: a two-byte letter such as C3 A9 counts once, for
    // its C3.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Fit(const std::string& text, size_t columns) {
    if (CharacterCount(text) <= columns) return text;
    // Without this, columns - 1 below would wrap around and nothing would be cut.
    if (columns == 0) return "";
    size_t characters = 0, at = 0;
    for (; at < text.size(); ++at) {
        // Stops at the first byte of the character that has to make room for the "~": "abcdef" in
        // 4 columns stops at "d" and gives "abc~". Continuation bytes never stop it, so the last
        // character kept is whole.
        if ((text[at] & 0xC0) != 0x80 && characters++ == columns - 1) break;
    }
    return text.substr(0, at) + "~";
}

std::string Format(const char* format, double a, double b = 0.0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

std::string TimeLine(const ScreenState& state) {
    const PlayerStatus& s = state.status;
    const long long total = s.plan.TotalSamples();
    std::string line = "  time    " + TimeText(static_cast<double>(s.elapsedSamples) / s.rate) + " / " +
                       (total > 0 ? TimeText(static_cast<double>(total) / s.rate) : std::string("-:--"));
    if (const int loop = s.plan.LoopAt(s.elapsedSamples)) {
        line += "   loop " + std::to_string(loop) + " of " + std::to_string(s.plan.loops);
    }
    if (!s.playing) line += "   [ended]";
    else if (s.paused) line += "   [paused]";
    return line;
}

}  // namespace

std::string TimeText(double seconds) {
    if (seconds < 0) return "-:--";
    // Fractions are dropped: 65.9 shows as 1:05, and 3723 as 1:02:03.
    const long long whole = static_cast<long long>(seconds);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}

// (A peak within 0.05 dB of full scale shows as 0.0, not -0.0.)
std::string MeterLine(char side, int peak, size_t bar) {
    // Silence has no logarithm; minus infinity is clamped to an empty bar below. A peak of 16384
    // is about -6.0 dB, a fraction of 0.90, and fills 45 of 50 characters.
    const double db = peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -INFINITY;
    const double fraction = std::clamp(1.0 + db / kMeterRangeDb, 0.0, 1.0);
    const size_t filled = static_cast<size_t>(std::lround(fraction * static_cast<double>(bar)));
    return std::string("  ") + side + " [" + std::string(filled, '#') + std::string(bar - filled, '.') + "] " +
           (peak > 0 ? Format("%6.1f dB", db > -0.05 ? 0.0 : db) : std::string("  -inf dB"));
}

std::vector<std::string> ScreenLines(const ScreenState& state, size_t columns) {
    std::vector<std::string> lines;
    lines.push_back("tessary-play   file " + std::to_string(state.index + 1) + " of " + std::to_string(state.count) +
                    (state.track ? ": " + state.track->path : std::string()));
    if (state.track) {
        for (const auto& tag : {std::make_pair("format", &state.track->format),
                                std::make_pair("title ", &state.track->title),
                                std::make_pair("game  ", &state.track->game),
                                std::make_pair("author", &state.track->author)}) {
            lines.push_back(std::string("  ") + tag.first + "  " + (tag.second->empty() ? kUnknown : *tag.second));
        }
        lines.push_back(TimeLine(state));
    } else {
        lines.push_back("  loading ...");
    }
    // The bar takes what the line has to spare, within reason.
    const size_t bar = std::clamp<size_t>(columns > 20 ? columns - 20 : 10, 10, 50);
    lines.push_back(MeterLine('L', state.status.peak[0], bar));
    lines.push_back(MeterLine('R', state.status.peak[1], bar));
    lines.push_back(Format("  gain    %+.1f dB", state.status.gainDb) + "   muted: " +
                    MutedVoicesText(state.status.mutedVoices));
    // An empty message still takes a line, so the keys below stay put when one appears.
    lines.push_back(state.message.empty() ? "" : "  " + state.message);
    lines.push_back("");
    for (const std::string& line : KeyHelpLines()) lines.push_back(line);
    // Cut last, so that long paths, tags and messages are covered too; a line too wide would wrap
    // and push the rest down.
    for (std::string& line : lines) line = Fit(line, columns);
    return lines;
}

}  // namespace play
