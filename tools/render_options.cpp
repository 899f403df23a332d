/*
 * Reads the arguments from left to right in one pass, then checks the result as a whole. A bare
 * argument appends a SoundSpec to the list, and a per-file option changes the last one appended,
 * so order matters: "a.vgm --pan 8 b.vgm" pans a.vgm and leaves b.vgm centred. Kinds are settled
 * after the pass, because --type comes after its FILE. A bad command line ends the process through
 * UsageError, so callers get Options that passed the checks and need no error path.
 */
#include "tools/render_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "convert/sound_convert.h"
#include "tools/chip_model_option.h"
#include "tools/media_info.h"

namespace render {
namespace {

// Printed as it stands. The defaults and ranges in it are written by hand: a change to a default
// in Options or SoundSpec, or to the limits in ParseCommandLine, has to be made here too.
constexpr const char* kHelp = R"(Usage: tessary-render [OPTIONS] -o OUT.wav FILE [FILE-OPTIONS] [FILE [FILE-OPTIONS]]...
       tessary-render --info FILE...
       tessary-render --help

Renders sound files through the Tessary driver into a 16-bit stereo WAV file.
Each FILE plays on a channel of its own; the options after a FILE apply to it.
Kinds: .vgm (VGM 1.00 to 1.71), .vgz (gzip-compressed VGM), .gym, .wav, .ogg
(Ogg Vorbis), and any other sound file libsndfile reads (FLAC, AIFF, MP3, Ogg
Opus, ...). A VGM newer than 1.50, and a sampled file its loader refuses (a WAV
that is not 8- or 16-bit PCM with the canonical 44-byte header at 11025, 22050,
44100 or 48000 Hz, an Ogg file the Vorbis decoder does not take) or that no
loader reads, is converted in memory first, as tessary-convert does; one line
says so.

Options:
  -o, --output FILE   the WAV file to write (needed to render)
  -r, --rate HZ       output rate: 48000 (default) or 44100
      --chip-model M  how the chips are emulated: classic (default; cheapest),
                      ym2612 (the hardware of the first consoles, with the
                      FM chip's DAC crossover distortion) or ym3438 (the
                      later integrated FM chip, clean DAC)
  -d, --duration SEC  render exactly SEC seconds
  -m, --max SEC       without --duration, render until every sound has ended,
                      but no longer than SEC seconds (default 300): a looping
                      sound never ends
      --info          describe each FILE as the loader sees it: format and
                      version, data start, loop point, length, title and
                      author; what the loader does with it (for a sampled
                      sound, how it brings the rate to the output's); and
                      for a file converted first, what converting it
                      changes and drops; nothing is rendered
  -q, --quiet         no progress bar and no summary
  -h, --help          this text

Options for the FILE before them:
  --at SEC        start time in seconds (default 0)
  --gain DB       gain in decibels (default 0; above 0 may clip)
  --fade N        fade toward silence in steps of 1/128, -128..127 (default 0;
                  120 or more is silence)
  --pan N         -128 (left) .. 0 (centre) .. 127 (right); 8 halves the far side
  --pitch F       chip logs: frequency factor (default 1; 0.943875 = a semitone down)
  --tempo F       chip logs: tempo factor (default 1)
  --offset N      chip logs: added to FM F-numbers, taken from PSG periods
  --loop          loop: chip logs at their own loop point, sampled sounds
                  from their start
  --loop-at SEC   sampled sounds: loop from SEC seconds (chip logs: as --loop)
  --loops N       VGM logs: loop, and end after the loop has played N times, as
                  the file's loop base and modifier adjust N (with --loop alone,
                  a log with a loop point ends after 2, adjusted likewise,
                  when the render runs to the end)
  --fade-out SEC  VGM logs: loop, and after the last loop play on for SEC
                  seconds while fading to silence (default 0)
  --type KIND     vgm, vgz, gym, wav or ogg, when the name does not tell

Exit status: 0 done; 1 bad command line, or the output cannot be written;
2 a file was refused by its loader (the reason is printed; nothing is written).
)";

// Callers rely on this not returning: ParseKind has no return after its call, and the lambdas
// below go on to use what they have just checked.
[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, message.c_str());
    std::exit(1);
}

// The whole text must be a number: strtod leaves `end` at the first character it did not use, so
// "12x" is refused at the x, and an empty string by the test of *text. The isfinite test is needed
// for "nan", which would pass both range comparisons. Both limits are allowed values, and callers
// count on the range when they narrow the result.
double ParseNumber(const std::string& option, const char* text, double low, double high) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (!*text || *end || !std::isfinite(value) || value < low || value > high) {
        UsageError(option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) +
                   ", not '" + text + "'");
    }
    return value;
}

// The match is exact and in lower case: "wav" is a kind, "WAV" and ".wav" are not.
MediaType ParseKind(const std::string& kind) {
    const struct { const char* name; MediaType type; } kinds[] = {
        {"vgm", MEDIA_VGM}, {"vgz", MEDIA_VGZ}, {"gym", MEDIA_GYM}, {"wav", MEDIA_WAV}, {"ogg", MEDIA_OGG}};
    for (const auto& k : kinds) {
        if (kind == k.name) return k.type;
    }
    UsageError("unknown kind '" + kind + "'");
}

}  // namespace

Options ParseCommandLine(int argc, char** argv) {
    Options options;
    // Takes the argument after the option and moves `i` onto it, so that the loop's own ++i then
    // steps past it. The value is not tested for a leading dash, which lets "--pan -16" work.
    auto value = [&](int& i) -> const char* {
        if (i + 1 >= argc) UsageError(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    // The reference points into the vector and holds only until the next FILE is appended, so each
    // branch asks for it anew.
    auto current = [&](const std::string& option) -> SoundSpec& {
        if (options.sounds.empty()) UsageError(option + " must follow the FILE it applies to");
        return options.sounds.back();
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (arg == "-o" || arg == "--output") {
            options.output = value(i);
        } else if (arg == "-r" || arg == "--rate") {
            // The wide range lets a wrong rate such as 22050 reach the plainer message below.
            const int rate = static_cast<int>(ParseNumber(arg, value(i), 0, 1e6));
            if (rate != 48000 && rate != 44100) UsageError("the rate is 48000 or 44100");
            options.rate = rate;
        } else if (arg == "--chip-model") {
            std::string error;
            if (!tools::ParseChipModel(value(i), options.chipModel, error)) UsageError(error);
        } else if (arg == "-d" || arg == "--duration") {
            // Zero is a valid length. The default of -1, which cannot be entered here, is what
            // tells Render that no length was asked for.
            options.durationSeconds = ParseNumber(arg, value(i), 0, 86400);
        } else if (arg == "-m" || arg == "--max") {
            options.maxSeconds = ParseNumber(arg, value(i), 0, 86400);
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--at") {
            current(arg).startSeconds = ParseNumber(arg, value(i), 0, 86400);
        } else if (arg == "--gain") {
            current(arg).gainDb = static_cast<float>(ParseNumber(arg, value(i), -200, 60));
        } else if (arg == "--fade") {
            // Fractions are cut toward zero, 3.7 to 3. The limits are those of int8_t, to which
            // Render narrows fade and pan.
            current(arg).fade = static_cast<int>(ParseNumber(arg, value(i), -128, 127));
        } else if (arg == "--pan") {
            current(arg).pan = static_cast<int>(ParseNumber(arg, value(i), -128, 127));
        } else if (arg == "--pitch") {
            current(arg).pitch = static_cast<float>(ParseNumber(arg, value(i), 0, 16));
        } else if (arg == "--tempo") {
            current(arg).tempo = static_cast<float>(ParseNumber(arg, value(i), 0, 16));
        } else if (arg == "--offset") {
            current(arg).pitchOffset = static_cast<int>(ParseNumber(arg, value(i), -32768, 32767));
        } else if (arg == "--loop") {
            current(arg).loop = 0.0;
        } else if (arg == "--loop-at") {
            current(arg).loop = ParseNumber(arg, value(i), 0, 86400);
        } else if (arg == "--loops") {
            // Starting at 1 keeps 0 free to mean that --loops was not given.
            current(arg).loops = static_cast<int>(ParseNumber(arg, value(i), 1, 1000));
            // Turns looping on without losing an earlier --loop-at: the default -1 becomes 0,
            // while 5 stays 5.
            current(arg).loop = std::max(current(arg).loop, 0.0);
        } else if (arg == "--fade-out") {
            current(arg).fadeOutSeconds = ParseNumber(arg, value(i), 0, 3600);
            current(arg).loop = std::max(current(arg).loop, 0.0);
        } else if (arg == "--type") {
            // A lone "-" is not taken for an option; it falls through and becomes a FILE path.
            current(arg).type = ParseKind(value(i));
        } else if (arg.size() > 1 && arg[0] == '-') {
            UsageError("unknown option " + arg);
        } else {
            SoundSpec sound;
            sound.path = arg;
            options.sounds.push_back(sound);
        }
    }
    if (options.sounds.empty()) UsageError("no FILE given");
    // Render passes the number of sounds to the driver as an int8_t, which holds no more than 127.
    if (options.sounds.size() > 127) UsageError("at most 127 files play at once");
    for (SoundSpec& sound : options.sounds) {
        // A kind given with --type wins; the guess is made only where none was given.
        if (sound.type == MEDIA_NONE) sound.type = tools::GuessMediaType(sound.path);
        // A sound file of another format stays of no type: it is converted.
        if (sound.type == MEDIA_NONE && !tessary::convert::IsSoundFile(sound.path)) {
            UsageError(sound.path + ": unknown kind of file; name it or use --type");
        }
        // This has to follow the guess above, since until then a log named without --type still
        // has no type.
        if ((sound.loops || sound.fadeOutSeconds > 0) && (sound.type & MEDIA_FAMILY_MASK) != MEDIA_FAMILY_VGM) {
            UsageError(sound.path + ": --loops and --fade-out apply to VGM logs");
        }
    }
    if (!options.info && options.output.empty()) UsageError("no output file (-o OUT.wav)");
    return options;
}

}  // namespace render
