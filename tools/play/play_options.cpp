/*
 * Turns the command line into PlayOptions, or into a request for help or an error text, and holds
 * the help text itself. Arguments are taken left to right in one pass, and the first error or help
 * request ends it, so whichever comes first wins. Nothing is printed or opened here; the caller
 * acts on the outcome. When an option is repeated, its last value stands.
 */
#include "tools/play/play_options.h"

#include <cmath>
#include <cstdlib>

#include "tools/chip_model_option.h"

namespace play {

// The ranges and defaults named here are plain text, not built from the parser's values, so a
// change to an option has to be made in both places.
const char* const kPlayHelp = R"(Usage: tessary-play [OPTIONS] FILE...

Plays sound files one after another through the Tessary driver, in real time
on the audio device (SDL2: PulseAudio, ALSA, ...), with a terminal interface:
format, title, game and author, elapsed and total time, the loop, a peak
meter per side. Kinds: .vgm (VGM 1.00 to 1.71), .vgz (gzip-compressed VGM), .gym, .wav
(16-bit or 8-bit PCM, mono or stereo, 11025/22050/44100/48000 Hz), .ogg (Ogg
Vorbis). A VGM newer than 1.50 is converted in memory first, as
tessary-convert does (tessary-render --info FILE tells what changes); a file
of another kind, or one the driver refuses, is named with the reason and
skipped.

Options:
      --loops N     a VGM log with a loop point plays its loop N times (as
                    the header's loop base and modifier adjust N), then the
                    next file starts (default 2); other files play once
      --gain DB     master gain in decibels to start with (default 0)
  -r, --rate HZ     output rate: 48000 (default) or 44100
      --chip-model M
                    how the chips are emulated: classic (default), ym2612 or
                    ym3438, as tessary-render --help describes them
      --no-ui       no terminal interface and no keys: one line per file on
                    standard output, for scripts (also when standard input or
                    output is not a terminal)
  -h, --help        this text

Keys:
  space       pause / carry on
  n / p       next / previous file (p on the first file starts it again)
  + / -       master gain up / down by 1 dB
  1 ... 6     mute / unmute FM channel 1 ... 6
  7           mute / unmute the DAC (the sampled drums in place of FM 6)
  8 / 9       mute / unmute PSG tone 1 / tone 2
  0           mute / unmute PSG tone 3 and the noise (the noise can take its
              pitch from tone 3)
  q           quit (Ctrl-C too)

Exit status: 0 every file played (or q); 1 bad command line, or no audio
device; 2 a file could not be played (the others were).
)";

namespace {

// Accepts only text that is a number to its last character: "2x" stops strtod at the x and fails,
// and empty text is refused separately because strtod would leave `end` on its terminator. "nan"
// and "inf" parse but are not finite. `value` is overwritten even when the result is false.
bool ParseNumber(const std::string& text, double low, double high, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

ParsedCommandLine ParsePlayCommandLine(const std::vector<std::string>& args) {
    ParsedCommandLine parsed;
    // Records the error and returns the whole result, so that each check below can leave with a
    // single return.
    auto fail = [&parsed](const std::string& error) {
        parsed.outcome = ParsedCommandLine::Outcome::kError;
        parsed.error = error;
        return parsed;
    };
    bool filesOnly = false;  // after "--" every argument is a file
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as file names. The empty test must come before
        // arg[0] is examined.
        if (filesOnly || arg.empty() || arg[0] != '-' || arg == "-") {
            parsed.options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            filesOnly = true;
        } else if (arg == "-h" || arg == "--help") {
            parsed.outcome = ParsedCommandLine::Outcome::kHelp;
            return parsed;
        } else if (arg == "--no-ui") {
            parsed.options.ui = false;
        } else if (arg == "--loops" || arg == "--gain" || arg == "-r" || arg == "--rate" || arg == "--chip-model") {
            if (i + 1 >= args.size()) return fail(arg + " needs a value");
            // The next argument is taken whatever it looks like, which lets "--gain -6" work
            // although -6 starts with a dash. `arg` still refers to the option's name after i
            // moves on.
            const std::string& text = args[++i];
            double value = 0.0;
            std::string error;
            if (arg == "--chip-model") {
                if (!tools::ParseChipModel(text, parsed.options.chipModel, error)) return fail(error);
            } else if (arg == "--loops") {
                // The floor comparison refuses 2.5, while "1e1" passes as 10. The upper bound also
                // keeps the cast to int in range.
                if (!ParseNumber(text, 1, 1000, value) || value != std::floor(value))
                    return fail("--loops wants a whole number from 1 to 1000, not '" + text + "'");
                parsed.options.loops = static_cast<int>(value);
            } else if (arg == "--gain") {
                if (!ParseNumber(text, -60, 24, value))
                    return fail("--gain wants decibels from -60 to 24, not '" + text + "'");
                parsed.options.gainDb = static_cast<float>(value);
            } else {
                // Both rates are exact in a double, so comparing with != is reliable, and "48e3"
                // is accepted too.
                if (!ParseNumber(text, 0, 1e6, value) || (value != 48000 && value != 44100))
                    return fail("the rate is 48000 or 44100, not '" + text + "'");
                parsed.options.rate = static_cast<int>(value);
            }
        } else {
            return fail("unknown option " + arg);
        }
    }
    // Checked after the loop because files and options may come in any order; --help has already
    // returned by then and needs no file.
    if (parsed.options.files.empty()) return fail("no FILE given");
    return parsed;
}

}  // namespace play
