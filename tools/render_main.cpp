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

#include "driver/tessary.h"
#include "tools/load_errors.h"
#include "tools/media_info.h"
#include "tools/wav_writer.h"

namespace {

constexpr const char* kProgram = "tessary-render";

constexpr const char* kHelp = R"(Usage: tessary-render [OPTIONS] -o OUT.wav FILE [FILE-OPTIONS] [FILE [FILE-OPTIONS]]...
       tessary-render --info FILE...
       tessary-render --help

Renders sound files through the Tessary driver into a 16-bit stereo WAV file.
Each FILE plays on a channel of its own; the options after a FILE apply to it.
Kinds: .vgm (VGM up to 1.50), .vgz (gzip-compressed VGM), .gym, .wav (16-bit
or 8-bit PCM, mono or stereo, 11025/22050/44100/48000 Hz), .ogg (Ogg Vorbis).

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
                      author; nothing is rendered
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

ChipModel ParseChipModel(const std::string& name) {
    const struct { const char* name; ChipModel model; } models[] = {
        {"classic", ChipModel::Classic}, {"ym2612", ChipModel::Ym2612}, {"ym3438", ChipModel::Ym3438}};
    for (const auto& m : models) {
        if (name == m.name) return m.model;
    }
    UsageError("--chip-model is classic, ym2612 or ym3438, not '" + name + "'");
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
            options.chipModel = ParseChipModel(value(i));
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
        if (sound.type == MEDIA_NONE) UsageError(sound.path + ": unknown kind of file; name it or use --type");
    }
    if (!options.info && options.output.empty()) UsageError("no output file (-o OUT.wav)");
    return options;
}

// Loads every sound into its own bank entry; returns the first refusal.
bool LoadAll(SoundDriver& driver, const std::vector<SoundSpec>& sounds, std::string& error) {
    for (size_t i = 0; i < sounds.size(); ++i) {
        const SoundSpec& sound = sounds[i];
        SoundFile& entry = driver.bank[i];
        entry.SetFile(sound.path.c_str(), sound.type, 0, sound.loop);
        const int code = (driver.*LoaderFor(sound.type))(sound.path.c_str(), &entry);
        if (code != 0) {
            error = sound.path + ": " + tools::LoadErrorText(sound.path, sound.type, code);
            return false;
        }
    }
    return true;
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
        std::printf("  %-12s %s\n", "format", info.format.c_str());
        for (const auto& field : info.fields) std::printf("  %-12s %s\n", field.first.c_str(), field.second.c_str());

        SoundDriver driver(1, 1, options.rate);
        driver.bank[0].SetFile(sound.path.c_str(), sound.type, 0, sound.loop);
        const int code = (driver.*LoaderFor(sound.type))(sound.path.c_str(), &driver.bank[0]);
        if (code != 0) {
            std::printf("  %-12s refuses it: %s\n", "loader", tools::LoadErrorText(sound.path, sound.type, code).c_str());
            status = 2;
        } else if ((sound.type & MEDIA_FAMILY_MASK) == MEDIA_FAMILY_PCM) {
            const MediaPCM& pcm = driver.pcmList[0];
            const int frameBytes = (pcm.numChannels == 1 ? 1 : 2) * (pcm.bitsPerSample == 8 ? 1 : 2);
            std::printf("  %-12s accepts it: stored at %d Hz, %d frames\n", "loader", pcm.sampleRate,
                        pcm.length / frameBytes);
        } else {
            std::printf("  %-12s accepts it\n", "loader");
        }
    }
    return status;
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
    if (!LoadAll(driver, options.sounds, error)) {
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
    for (const SoundSpec& sound : options.sounds) startFrame.push_back(std::llround(sound.startSeconds * 60.0));

    long long written = 0;
    long long frame = 0;
    int peak = 0;
    double sumSquares = 0.0;
    bool capped = false;
    while (written < totalSamples) {
        for (size_t i = 0; i < options.sounds.size(); ++i) {
            if (startFrame[i] != frame) continue;
            const SoundSpec& sound = options.sounds[i];
            const int8_t c = driver.PlaySound(static_cast<int16_t>(i), sound.gainDb, static_cast<int8_t>(sound.fade),
                                              static_cast<int8_t>(sound.pan), 0);
            if (c < 0) continue;
            driver.channels[c].pitch = sound.pitch;
            driver.channels[c].tempo = sound.tempo;
            driver.channels[c].pitchOffset = static_cast<int16_t>(sound.pitchOffset);
        }
        driver.Stream();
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
        if (allEnded) {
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
