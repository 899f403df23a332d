// tessary-render: renders sound files through the real SoundDriver into a
// 16-bit stereo WAV file, or describes them (--info).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "convert/sampled_loading.h"
#include "convert/sound_convert.h"
#include "driver/rate_converter.h"
#include "driver/resampler.h"
#include "driver/tessary.h"
#include "tools/chip_model_option.h"
#include "tools/load_errors.h"
#include "tools/media_info.h"
#include "tools/sampled_conversion.h"
#include "tools/vgm_conversion.h"
#include "tools/wav_writer.h"

namespace {

constexpr const char* kProgram = "tessary-render";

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

struct SoundSpec {
    std::string path;
    MediaType type = MEDIA_NONE;
    double startSeconds = 0.0;
    float gainDb = 0.0f;
    int fade = 0;
    int pan = 0;
    float pitch = 1.0f;
    float tempo = 1.0f;
    int pitchOffset = 0;
    double loop = -1.0;  // the bank entry's loop setting
    int loops = 0;       // --loops; 0 when not given
    double fadeOutSeconds = 0.0;
};

struct Options {
    std::string output;
    int rate = 48000;
    ChipModel chipModel = ChipModel::Classic;
    double durationSeconds = -1.0;
    double maxSeconds = 300.0;
    bool info = false;
    bool quiet = false;
    std::vector<SoundSpec> sounds;
};

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, message.c_str());
    std::exit(1);
}

double ParseNumber(const std::string& option, const char* text, double low, double high) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (!*text || *end || !std::isfinite(value) || value < low || value > high) {
        UsageError(option + " wants a number from " + std::to_string(low) + " to " + std::to_string(high) +
                   ", not '" + text + "'");
    }
    return value;
}

MediaType ParseKind(const std::string& kind) {
    const struct { const char* name; MediaType type; } kinds[] = {
        {"vgm", MEDIA_VGM}, {"vgz", MEDIA_VGZ}, {"gym", MEDIA_GYM}, {"wav", MEDIA_WAV}, {"ogg", MEDIA_OGG}};
    for (const auto& k : kinds) {
        if (kind == k.name) return k.type;
    }
    UsageError("unknown kind '" + kind + "'");
}

Options ParseCommandLine(int argc, char** argv) {
    Options options;
    auto value = [&](int& i) -> const char* {
        if (i + 1 >= argc) UsageError(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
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
            const int rate = static_cast<int>(ParseNumber(arg, value(i), 0, 1e6));
            if (rate != 48000 && rate != 44100) UsageError("the rate is 48000 or 44100");
            options.rate = rate;
        } else if (arg == "--chip-model") {
            std::string error;
            if (!tools::ParseChipModel(value(i), options.chipModel, error)) UsageError(error);
        } else if (arg == "-d" || arg == "--duration") {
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
            current(arg).loops = static_cast<int>(ParseNumber(arg, value(i), 1, 1000));
            current(arg).loop = std::max(current(arg).loop, 0.0);
        } else if (arg == "--fade-out") {
            current(arg).fadeOutSeconds = ParseNumber(arg, value(i), 0, 3600);
            current(arg).loop = std::max(current(arg).loop, 0.0);
        } else if (arg == "--type") {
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
    if (options.sounds.size() > 127) UsageError("at most 127 files play at once");
    for (SoundSpec& sound : options.sounds) {
        if (sound.type == MEDIA_NONE) sound.type = tools::GuessMediaType(sound.path);
        // A sound file of another format stays of no type: it is converted.
        if (sound.type == MEDIA_NONE && !tessary::convert::IsSoundFile(sound.path)) {
            UsageError(sound.path + ": unknown kind of file; name it or use --type");
        }
        if ((sound.loops || sound.fadeOutSeconds > 0) && (sound.type & MEDIA_FAMILY_MASK) != MEDIA_FAMILY_VGM) {
            UsageError(sound.path + ": --loops and --fade-out apply to VGM logs");
        }
    }
    if (!options.info && options.output.empty()) UsageError("no output file (-o OUT.wav)");
    return options;
}

// What loading a sound found: a VGM log's conversion, or a sampled file's.
struct SoundInput {
    tools::VgmInput vgm;
    tessary::convert::SampledLoad sampled;
};

// Loads one sound into `entry`. A VGM log newer than 1.50, and a sampled
// file that its loader refuses for its format or that no loader reads, is
// converted in memory first; `input` keeps what the conversion found. False,
// with the reason, when the converter or the loader refuses the file.
bool LoadSound(SoundDriver& driver, SoundFile& entry, const SoundSpec& sound, SoundInput& input,
               std::string& error) {
    entry.SetFile(sound.path.c_str(), sound.type, 0, sound.loop);
    if ((sound.type & MEDIA_FAMILY_MASK) == MEDIA_FAMILY_VGM) {
        tools::VgmInput& vgm = input.vgm;
        if (!tools::PrepareVgm(sound.path, vgm, error)) return false;
        if (vgm.converted) {
            const int code = tools::LoadConvertedVgm(driver, entry, vgm.conversion.vgm);
            if (code != 0) error = tools::ConvertedRefusalText(code);
            return code == 0;
        }
    }
    if (tools::IsSampledType(sound.type)) {
        tessary::convert::SampledLoad& load = input.sampled;
        load = tessary::convert::LoadSampledSoundFile(driver, entry, sound.type, sound.path);
        if (!load.ok()) error = tools::SampledRefusalText(sound.path, sound.type, load);
        return load.ok();
    }
    const int code = (driver.*LoaderFor(sound.type))(sound.path.c_str(), &entry);
    if (code != 0) error = tools::LoadErrorText(sound.path, sound.type, code);
    return code == 0;
}

// The line that says a file was converted in memory, or "".
std::string ConvertedLine(const SoundSpec& sound, const SoundInput& input) {
    if (input.vgm.converted) {
        return tools::ConvertedText(sound.path, input.vgm) + " (--info tells what changed)";
    }
    return tools::SampledConvertedText(sound.path, sound.type, input.sampled);
}

// Loads every sound into its own bank entry; returns the first refusal.
bool LoadAll(SoundDriver& driver, const Options& options, std::vector<SoundInput>& inputs, std::string& error) {
    for (size_t i = 0; i < options.sounds.size(); ++i) {
        const SoundSpec& sound = options.sounds[i];
        if (!LoadSound(driver, driver.bank[i], sound, inputs[i], error)) {
            error = sound.path + ": " + error;
            return false;
        }
        const std::string converted = ConvertedLine(sound, inputs[i]);
        if (!converted.empty() && !options.quiet) std::printf("%s\n", converted.c_str());
    }
    return true;
}

// How the loader brings a sampled sound at `fileRate` to a rate the player
// repeats frames of.
std::string LoaderRateText(long fileRate, int driverRate) {
    const tessary::RateConversion conversion = tessary::ChooseConversion(driverRate, fileRate);
    const std::string from = " from " + std::to_string(fileRate) + " Hz";
    if (conversion.resamples) return "resampled" + from + " with " + tessary::Resampler::Settings();
    if (conversion.Converts()) {
        return std::string(conversion.up > conversion.down ? "raised" : "lowered") + from + " by " +
               std::to_string(conversion.up) + "/" + std::to_string(conversion.down) + " (parabolic interpolation)";
    }
    return "kept at its rate";
}

void PrintField(const std::string& label, const std::string& value) {
    std::printf("  %-12s %s\n", label.c_str(), value.c_str());
}

int Describe(const Options& options) {
    int status = 0;
    for (const SoundSpec& sound : options.sounds) {
        const tools::MediaInfo info = tools::InspectFile(sound.path, sound.type);
        std::printf("%s\n", sound.path.c_str());
        if (!info.readable) {
            std::printf("  cannot open the file\n");
            status = 2;
            continue;
        }
        if (sound.type != MEDIA_NONE) {
            PrintField("format", info.format);
            for (const auto& field : info.fields) PrintField(field.first, field.second);
        }

        SoundDriver driver(1, 1, options.rate, options.chipModel);
        SoundInput input;
        std::string error;
        const bool loaded = LoadSound(driver, driver.bank[0], sound, input, error);
        const tessary::convert::SampledLoad& sampled = input.sampled;
        if (input.vgm.converted) {
            for (const auto& line : tessary::convert::ReportLines(input.vgm.conversion.report)) {
                PrintField(line.first, line.second);
            }
        }
        if (sampled.conversionTried) {
            PrintField("loader", sound.type == MEDIA_NONE ? "reads no such file"
                                                          : "refuses it: " + tools::LoadErrorText(sound.path, sound.type,
                                                                                                  sampled.loaderCode));
            if (sampled.conversion.ok()) {
                PrintField("converter", "makes it playable, as tessary-convert does:");
                for (const auto& line : tessary::convert::SoundReportLines(sampled.conversion.report)) {
                    PrintField(line.first, line.second);
                }
            }
        }
        if (!loaded) {
            const bool converterRefused = !input.vgm.conversion.ok() || (sampled.conversionTried && !sampled.conversion.ok());
            PrintField(converterRefused ? "converter" : "loader", "refuses it: " + error);
            status = 2;
        } else if (tools::IsSampledType(sound.type)) {
            const MediaPCM& pcm = driver.pcmList[0];
            const int frameBytes = (pcm.numChannels == 1 ? 1 : 2) * (pcm.bitsPerSample == 8 ? 1 : 2);
            const long fileRate = sampled.converted ? sampled.conversion.report.rate : info.sampleRate;
            PrintField("loader", std::string("accepts it") + (sampled.converted ? " once converted" : "") +
                                     ": stored at " + std::to_string(pcm.sampleRate) + " Hz, " +
                                     std::to_string(pcm.length / frameBytes) + " frames, " +
                                     LoaderRateText(fileRate, driver.rate));
        } else {
            PrintField("loader", std::string("accepts it") + (input.vgm.converted ? " once converted to 1.50" : ""));
        }
    }
    return status;
}

// Where a looping VGM log ends: after the loops it is to play, and after the
// fade-out that follows them, counted in output samples from its start.
struct Ending {
    bool active = false;
    long long fadeStart = 0;
    long long fadeLength = 0;
    bool done = false;
};

// Rendering to the end, a log that loops at a loop point of its own plays
// its loops (2, or --loops, as the header's loop base and modifier adjust
// them) and ends. --loops and --fade-out ask for that at any length, and for
// a log without a loop point count its whole stream as the loop.
Ending PlanEnding(const SoundSpec& sound, const tools::VgmInput& vgm, bool fixedLength, int rate) {
    Ending ending;
    if ((sound.type & MEDIA_FAMILY_MASK) != MEDIA_FAMILY_VGM || sound.loop < 0.0) return ending;
    const bool asked = sound.loops > 0 || sound.fadeOutSeconds > 0.0;
    if (fixedLength && !asked) return ending;
    const tools::LogLoops loops = tools::PlanLogLoops(vgm, sound.loops ? sound.loops : 2, asked, rate, sound.tempo);
    if (loops.loops == 0) return ending;
    ending.fadeStart = loops.endSample;
    ending.fadeLength = std::llround(sound.fadeOutSeconds * rate);
    ending.active = true;
    return ending;
}

// The gain in dB of a fade to silence that is `progress` (0 to 1) done.
float FadeOutDb(double progress) {
    const double factor = 1.0 - std::min(1.0, std::max(0.0, progress));
    return factor > 1e-10 ? static_cast<float>(20.0 * std::log10(factor)) : -200.0f;
}

double ToDbfs(double value) { return value > 0.0 ? 20.0 * std::log10(value / 32768.0) : -INFINITY; }

void ShowProgress(double done, double total, bool bounded) {
    constexpr int kWidth = 30;
    if (bounded && total > 0) {
        const int filled = static_cast<int>(kWidth * std::min(1.0, done / total));
        std::fprintf(stderr, "\r[%.*s%*s] %6.1f / %.1f s", filled, "##############################", kWidth - filled,
                     "", done, total);
    } else {
        std::fprintf(stderr, "\r%6.1f s", done);
    }
    std::fflush(stderr);
}

int Render(const Options& options) {
    SoundDriver driver(static_cast<int8_t>(options.sounds.size()), static_cast<int16_t>(options.sounds.size()),
                       options.rate, options.chipModel);
    std::string error;
    std::vector<SoundInput> inputs(options.sounds.size());
    if (!LoadAll(driver, options, inputs, error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 2;
    }

    WavWriter wav;
    if (!wav.Open(options.output, driver.rate)) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, options.output.c_str(), std::strerror(errno));
        return 1;
    }

    const int n = driver.FrameSamples();
    const bool fixedLength = options.durationSeconds >= 0.0;
    const double limitSeconds = fixedLength ? options.durationSeconds : options.maxSeconds;
    const long long totalSamples = std::llround(limitSeconds * driver.rate);
    const bool progress = !options.quiet && isatty(STDERR_FILENO);

    std::vector<long long> startFrame;
    std::vector<Ending> endings;
    std::vector<float> baseGain;  // the sound's gain and the header's volume modifier
    std::vector<int> channelOf(options.sounds.size(), -1);
    for (size_t i = 0; i < options.sounds.size(); ++i) {
        const SoundSpec& sound = options.sounds[i];
        startFrame.push_back(std::llround(sound.startSeconds * 60.0));
        endings.push_back(PlanEnding(sound, inputs[i].vgm, fixedLength, driver.rate));
        baseGain.push_back(sound.gainDb + inputs[i].vgm.GainDb());
    }

    long long written = 0;
    long long frame = 0;
    int peak = 0;
    double sumSquares = 0.0;
    bool capped = false;
    while (written < totalSamples) {
        for (size_t i = 0; i < options.sounds.size(); ++i) {
            if (startFrame[i] != frame) continue;
            const SoundSpec& sound = options.sounds[i];
            const int8_t c = driver.PlaySound(static_cast<int16_t>(i), baseGain[i], static_cast<int8_t>(sound.fade),
                                              static_cast<int8_t>(sound.pan), 0);
            channelOf[i] = c;
            if (c < 0) continue;
            driver.channels[c].pitch = sound.pitch;
            driver.channels[c].tempo = sound.tempo;
            driver.channels[c].pitchOffset = static_cast<int16_t>(sound.pitchOffset);
        }
        // Sounds past their last loop fade, frame by frame, and stop.
        const long long frameStart = frame * n;
        for (size_t i = 0; i < endings.size(); ++i) {
            Ending& ending = endings[i];
            if (!ending.active || ending.done || channelOf[i] < 0 || frame < startFrame[i]) continue;
            const long long middle = frameStart - startFrame[i] * n + n / 2;
            if (ending.fadeLength > 0 && middle > ending.fadeStart) {
                const double progress = static_cast<double>(middle - ending.fadeStart) / ending.fadeLength;
                driver.channels[channelOf[i]].gainDb = baseGain[i] + FadeOutDb(progress);
            }
        }
        driver.Stream();
        int endsInFrame = -1;  // where the last sound that stops in this frame stops
        for (size_t i = 0; i < endings.size(); ++i) {
            Ending& ending = endings[i];
            if (!ending.active || ending.done || channelOf[i] < 0 || frame < startFrame[i]) continue;
            const long long end = startFrame[i] * n + ending.fadeStart + ending.fadeLength - frameStart;
            if (end > n) continue;
            driver.StopSound(static_cast<int16_t>(i));
            ending.done = true;
            endsInFrame = std::max(endsInFrame, static_cast<int>(std::max(0LL, end)));
        }
        ++frame;
        bool allEnded = false;
        if (!fixedLength) {
            bool allStarted = true;
            for (long long start : startFrame) allStarted = allStarted && start < frame;
            bool anyPlaying = false;
            for (int c = 0; c < driver.channelCount; ++c) anyPlaying = anyPlaying || driver.channels[c].mediaIndex >= 0;
            allEnded = allStarted && !anyPlaying;
        }
        int take = static_cast<int>(std::min<long long>(n, totalSamples - written));
        if (allEnded && endsInFrame >= 0) {
            // The last sound was stopped after its loops: the file ends there.
            take = std::min(take, endsInFrame);
        } else if (allEnded) {
            // The last sound ended during this frame and left the rest of it
            // silent: the file ends with the sound.
            while (take > 0 && driver.mix[0][take - 1] == 0 && driver.mix[1][take - 1] == 0) --take;
        }
        for (int side = 0; side < 2; ++side) {
            for (int s = 0; s < take; ++s) {
                const int v = driver.mix[side][s];
                peak = std::max(peak, std::abs(v));
                sumSquares += static_cast<double>(v) * v;
            }
        }
        if (!wav.Append(driver.mix[0], driver.mix[1], take)) {
            std::fprintf(stderr, "\n%s: cannot write %s: %s\n", kProgram, options.output.c_str(), std::strerror(errno));
            return 1;
        }
        written += take;
        if (progress && frame % 15 == 0) ShowProgress(static_cast<double>(written) / driver.rate, limitSeconds, fixedLength);
        if (allEnded) break;
        capped = !fixedLength && written >= totalSamples;
    }
    if (progress) std::fprintf(stderr, "\r%*s\r", 60, "");

    if (!wav.Close()) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, options.output.c_str(), std::strerror(errno));
        return 1;
    }
    if (!options.quiet) {
        const double seconds = static_cast<double>(written) / driver.rate;
        const double rms = written ? std::sqrt(sumSquares / (2.0 * written)) : 0.0;
        std::printf("%s: %.2f s at %d Hz, peak %.1f dBFS, RMS %.1f dBFS, %llu samples wrapped%s\n",
                    options.output.c_str(), seconds, driver.rate, ToDbfs(peak), ToDbfs(rms),
                    static_cast<unsigned long long>(driver.wrappedSamples),
                    capped ? " (stopped at --max: a sound still plays)" : "");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseCommandLine(argc, argv);
    return options.info ? Describe(options) : Render(options);
}
