// The text of the harness's status display.
#include "harness/status_text.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "harness/key_map.h"

namespace harness {
namespace {

// Peak of one side of the frame as a meter fraction: 0 dBFS is 1, and
// kMeterRangeDb below full scale (or silence) is 0.
double MeterFraction(const int16_t* side, int n) {
    int peak = 0;
    // Widened to int first, because the magnitude of -32768 does not fit in 16 bits.
    for (int i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(side[i])));
    // Silence leaves here, since log10(0) is minus infinity.
    if (peak == 0) return 0.0;
    // A peak of 16384 is about -6 dB and gives 1 - 6.02 / 60, about 0.9. A peak of 32 is about
    // -60.2 dB, which falls just below 0 and is clamped.
    const double db = 20.0 * std::log10(peak / 32768.0);
    return std::clamp(1.0 + db / kMeterRangeDb, 0.0, 1.0);
}

// The bank entry whose record the channel plays, or -1.
int EntryOf(const SoundDriver& driver, const SoundChannel& channel) {
    for (int e = 0; e < driver.bankSize; ++e) {
        const SoundFile& entry = driver.bank[e];
        // An index is unique only within a family, as each family numbers its own list, so the
        // families must match too. The mask lets VGM and VGZ, which share a list, count as one.
        if (entry.mediaIndex >= 0 && entry.mediaIndex == channel.mediaIndex &&
            (entry.mediaType & MEDIA_FAMILY_MASK) == (channel.mediaType & MEDIA_FAMILY_MASK))
            return e;
    }
    // A sound can outlast its entry, for instance after SetBankSize, and then no entry matches.
    return -1;
}

// Breaks `text` at spaces into lines of at most kTextColumns characters; a
// word longer than a line is cut.
void AppendWrapped(const std::string& text, std::vector<std::string>& lines) {
    const std::string indent = "  ";
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t next = text.find(' ', at);
        if (next == std::string::npos) next = text.size();
        std::string word = text.substr(at, next - at);
        // Steps over the space. After the last word this is text.size() + 1, which ends the loop.
        at = next + 1;
        const std::string joined = line.empty() ? word : line + " " + word;
        if (joined.size() <= kTextColumns) {
            line = joined;
            continue;
        }
        // The line is empty when the very first word is too long; pushing it would put a blank row
        // on top.
        if (!line.empty()) lines.push_back(line);
        line = indent + word;
        // Each round takes 37 characters of the word, since the indent fills 2 of the 39 columns.
        // A word of 50 characters becomes one line with 37 and another with 13, which stays open
        // for the next word.
        while (line.size() > kTextColumns) {
            lines.push_back(line.substr(0, kTextColumns));
            line = indent + line.substr(kTextColumns);
        }
    }
    if (!line.empty()) lines.push_back(line);
}

// The attribute makes the compiler check the arguments against the format string, which is
// parameter 1, with the values starting at parameter 2.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    // Cuts the text at 127 characters and always terminates it, so a long file name cannot overrun
    // the buffer.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

}  // namespace

FrameLevels MeasureLevels(const SoundDriver& driver) {
    const int n = driver.FrameSamples();
    return {MeterFraction(driver.mix[0], n), MeterFraction(driver.mix[1], n)};
}

const char* MediaKindName(MediaType type) {
    switch (type) {
        case MEDIA_VGM: return "VGM";
        case MEDIA_VGZ: return "VGZ";
        case MEDIA_GYM: return "GYM";
        case MEDIA_WAV: return "WAV";
        case MEDIA_OGG: return "OGG";
        default: return "-";
    }
}

// The bank must have at least kDemoFileCount entries, because the first loop indexes it without
// looking at bankSize.
std::vector<std::string> StatusLines(const SoundDriver& driver) {
    std::vector<std::string> lines;
    for (int e = 0; e < kDemoFileCount; ++e) {
        const bool loaded = driver.bank[e].mediaIndex >= 0;
        // Bank entry, file, load state, and the key that starts it.
        lines.push_back(Format("%d %-13s %-10s key %d", e, kDemoBank[e].fileName, loaded ? "loaded" : "NOT LOADED",
                               (e + 1) % 10));
    }
    lines.push_back("ch ent typ   age  gain  pit  tmp  ofs");
    for (int c = 0; c < driver.channelCount; ++c) {
        const SoundChannel& channel = driver.channels[c];
        if (channel.mediaIndex < 0) {
            lines.push_back(Format("%2d   -  free", c));
            continue;
        }
        // The widths add up to 37 characters and end each column under the end of its heading, so
        // change them together with the heading line and stay within kTextColumns.
        lines.push_back(Format("%2d %3d %-3s %5u %5.1f %4.2f %4.2f %4d", c, EntryOf(driver, channel),
                               MediaKindName(channel.mediaType), static_cast<unsigned>(channel.age),
                               static_cast<double>(channel.gainDb), static_cast<double>(channel.pitch),
                               static_cast<double>(channel.tempo), channel.pitchOffset));
    }
    return lines;
}

// Each failure is wrapped on its own and so starts a new line. A report without failures or hint
// gives no lines.
std::vector<std::string> LoadNoteLines(const DemoLoadReport& report) {
    std::vector<std::string> lines;
    for (const LoadFailure& failure : report.failures) {
        AppendWrapped(std::string(kDemoBank[failure.entry].fileName) + ": " + failure.reason, lines);
    }
    if (report.noneHere) {
        AppendWrapped("None of the files is here: " + std::string(kStartFolderHint), lines);
    }
    return lines;
}

// These lines are drawn unwrapped, so each must fit kTextColumns. They describe what HandleKeys
// and the main loop do and must change with them.
std::vector<std::string> KeyHelpLines() {
    return {
        "keys 1-0 play entries 0-9, Q-P stop",
        "1: -1 semitone, faster  2: faster",
        "F1-F12 play entry 2 transposed",
        ", timing test   Esc quit",
    };
}

}  // namespace harness
