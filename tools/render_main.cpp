// tessary-render: renders sound files through the real SoundDriver into a
// 16-bit stereo WAV file, or describes them (--info). The command line is
// read in render_options.cpp.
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
#include "tools/load_errors.h"
#include "tools/media_info.h"
#include "tools/render_options.h"
#include "tools/sampled_conversion.h"
#include "tools/vgm_conversion.h"
#include "tools/wav_writer.h"

namespace {

using render::kProgram;
using render::Options;
using render::SoundSpec;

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
        return tools::LoadVgmFile(driver, entry, sound.path, sound.type, input.vgm, error);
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
    const Options options = render::ParseCommandLine(argc, argv);
    return options.info ? Describe(options) : Render(options);
}
