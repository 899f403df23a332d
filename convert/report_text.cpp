// The conversion report in words, and the two header fields that players
// apply on their own (the loop count and the volume).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "convert/vgm_convert.h"
#include "convert/vgm_format.h"

namespace tessary::convert {
namespace {

constexpr double kSampleRate = 44100.0;

// The format must hold exactly one conversion for a double; text beyond 63 characters is cut off.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// 66150 samples give "1.500 s".
std::string Seconds(uint64_t samples) { return Format("%.3f s", static_cast<double>(samples) / kSampleRate); }

std::string Hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// Joins the tallies as "3 x, 2 y". The word for an empty list keeps the report's line from ending
// in a blank.
std::string Counted(const std::vector<Tally>& tallies) {
    std::string text;
    for (const Tally& tally : tallies) {
        text += (text.empty() ? "" : ", ") + std::to_string(tally.count) + " " + tally.what;
    }
    return text.empty() ? "nothing" : text;
}

// A clock of 0 means that the chip is not listed. Dropped chips are gathered in a string of their
// own, so that "; dropped: " appears only when there is one to name.
std::string Chips(const ConversionReport& report) {
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (report.fmClock) add("YM2612 at " + std::to_string(report.fmClock) + " Hz");
    if (report.psgClock) add("SN76489 at " + std::to_string(report.psgClock) + " Hz");
    std::string dropped;
    auto drop = [&dropped](const std::string& chip) { dropped += (dropped.empty() ? "" : ", ") + chip; };
    if (report.secondFm) drop("second YM2612");
    if (report.secondPsg) drop("second SN76489");
    for (const std::string& chip : report.otherChips) drop(chip);
    return dropped.empty() ? text : text + "; dropped: " + dropped;
}

std::string Stream(const StreamReport& stream) {
    std::string target;
    // Bit 7 of the chip type marks the second chip of its kind and the low 7 bits select the chip,
    // so 0x82 is the second chip of type 0x02. A type for which ChipName gives null is shown by
    // its number.
    const char* chip = ChipName(stream.chipType & 0x7F);
    target = (stream.chipType & 0x80 ? "second " : "") +
             std::string(chip ? chip : "chip type " + Hex(stream.chipType & 0x7F));
    // Only a carried stream to the FM DAC register gets the short name; a dropped one shows port
    // and register even for that same target.
    if (stream.carried && stream.port == 0 && stream.reg == kFmDacRegister) {
        target += " DAC";
    } else {
        target += " port " + std::to_string(stream.port) + " register " + Hex(stream.reg);
    }
    std::string text = "stream " + std::to_string(stream.id) + ": " + target + " at " +
                       std::to_string(stream.frequency) + " Hz, " + std::to_string(stream.starts) +
                       (stream.starts == 1 ? " start" : " starts");
    if (!stream.carried) return text + ", dropped";
    text += ", " + std::to_string(stream.writes) + " bytes written";
    if (stream.writes) {
        // plainWrites is the part of `writes` sent as register writes, so it must not exceed it or
        // this unsigned difference would wrap. With 1000 writes, 40 of them plain, the text says
        // 960 as 0x80-0x8F and 40 as register writes. When all went one way, the split is left
        // out.
        const uint64_t fromBlock = stream.writes - stream.plainWrites;
        if (fromBlock && stream.plainWrites) {
            text += " (" + std::to_string(fromBlock) + " as 0x80-0x8F, " + std::to_string(stream.plainWrites) +
                    " as register writes)";
        } else {
            text += stream.plainWrites ? " as register writes" : " as 0x80-0x8F";
        }
    }
    if (stream.ranPastEnd) text += "; " + std::to_string(stream.ranPastEnd) + " ran to the end of the data";
    return text;
}

// Lists only fields that differ from their neutral values: 0 for most, but 16 for the loop
// modifier, which is a factor of 16/16. An empty result tells ReportLines to leave the line out.
std::string Header(const ConversionReport& report) {
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (report.volumeModifier) add("volume modifier " + Format("%+.1f dB", VolumeModifierDb(report)));
    if (report.loopBase) add("loop base " + std::to_string(report.loopBase));
    if (report.loopModifier != 16) add("loop modifier " + std::to_string(report.loopModifier) + "/16");
    if (report.psgFlags) add("PSG flags " + Hex(report.psgFlags));
    if (text.empty()) return "";
    return text + " (1.50 has no room for them; the tools apply the volume and the loop count)";
}

// Title, game and author are each optional, giving for example "untitled by X" when only the
// author is known.
std::string Gd3(const ConversionReport& report) {
    if (!report.gd3Kept) return "none";
    std::string text = report.title.empty() ? "untitled" : "\"" + report.title + "\"";
    if (!report.game.empty()) text += " from " + report.game;
    if (!report.author.empty()) text += " by " + report.author;
    return text + " (kept)";
}

}  // namespace

// Builds label and text pairs in display order. An empty label means that the line continues the
// one above it, as with the second and later streams and notes.
std::vector<std::pair<std::string, std::string>> ReportLines(const ConversionReport& report) {
    std::vector<std::pair<std::string, std::string>> lines;
    const std::string source = "VGM " + VersionText(report.sourceVersion) + (report.gzipInput ? ", gzip-compressed" : "");
    // An unchanged file has nothing converted to describe, so this single line is the whole
    // report.
    if (report.unchanged) {
        lines.push_back({"conversion", source + ": already a form the driver loads, kept byte for byte"});
        return lines;
    }
    lines.push_back({"conversion", source + ", " + std::to_string(report.inputBytes) + " bytes -> VGM 1.50, " +
                                       std::to_string(report.outputBytes) + " bytes"});
    lines.push_back({"chips", Chips(report)});
    lines.push_back({"carried", Counted(report.carried)});
    lines.push_back({"dropped", Counted(report.dropped)});
    std::string pcm = "none";
    if (report.pcmBlocks) {
        pcm = std::to_string(report.pcmBlocks) + " YM2612 PCM block" + (report.pcmBlocks == 1 ? "" : "s");
        if (report.compressedBlocks) pcm += " (" + std::to_string(report.compressedBlocks) + " decompressed)";
        pcm += ", " + std::to_string(report.pcmBytes) + " bytes, in one block";
    }
    // Appended outside the test above, so dropped blocks are named even when no PCM was kept:
    // "none; dropped: ...".
    if (!report.droppedBlocks.empty()) pcm += "; dropped: " + Counted(report.droppedBlocks);
    lines.push_back({"PCM", pcm});
    if (report.streams.empty()) {
        lines.push_back({"streams", "none"});
    } else {
        for (size_t i = 0; i < report.streams.size(); ++i)
            lines.push_back({i ? "" : "streams", Stream(report.streams[i])});
        if (report.streamsCapped) lines.push_back({"", "the streams stop early: see the notes"});
    }
    lines.push_back(
        {"length", Seconds(report.totalSamples) + " (" + std::to_string(report.totalSamples) + " samples)"});
    lines.push_back(
        {"loop", report.loops ? "from " + Seconds(report.loopStartSample) + ", " + Seconds(report.loopSamples) + " long"
                              : "none"});
    lines.push_back({"GD3", Gd3(report)});
    const std::string header = Header(report);
    if (!header.empty()) lines.push_back({"header", header});
    for (size_t i = 0; i < report.notes.size(); ++i) lines.push_back({i ? "" : "notes", report.notes[i]});
    return lines;
}

int LoopsToPlay(int wanted, const ConversionReport& report) {
    // Worked in 64 bits so that the product cannot overflow an int. Wanting 3 with a base of 1 and
    // a modifier of 24 gives 2 * 24 / 16 = 3; fractions are cut off.
    const long long loops = (static_cast<long long>(wanted) - report.loopBase) * report.loopModifier / 16;
    // A base at or above the wanted count would give zero or less, so at least one pass is played.
    // The upper bound of 1048576 makes the cast to int lossless.
    return static_cast<int>(std::clamp<long long>(loops, 1, 1 << 20));
}

// A modifier of 32 doubles the volume, about +6.02 dB, and -32 halves it; 0 gives 0 dB.
double VolumeModifierDb(const ConversionReport& report) {
    // volume x 2^(v/32): 20 log10(2) / 32 dB per step.
    return report.volumeModifier * 20.0 * std::log10(2.0) / 32.0;
}

}  // namespace tessary::convert
