// The sound converter's pipeline: read and mix down, trim, resample,
// normalize, write. Frames are mixed down to the output's one or two
// channels as they are read and go through the resampler block by block, so
// the converter holds the output once, as floats, and never the file's
// wider form.
#include "convert/sound_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "convert/sound_reader.h"
#include "convert/sound_writers.h"
#include "driver/downmix.h"
#include "driver/resampler.h"

namespace tessary::convert {
namespace {

// Frames read from the file at a time.
constexpr size_t kReadPiece = 4096;
// The rates a file may have: below and above these nothing is a sound
// effect or music, and the resampler's filters would be absurd.
constexpr long kLowestSourceRate = 1000;
constexpr long kHighestSourceRate = 384000;
constexpr long kLowestOggRate = 8000;
constexpr long kHighestOggRate = 192000;

// Empties the bytes so that a refused result never carries a partial file, and returns a copy of
// `result`. The report keeps what was filled in up to the refusal, so a caller can still see the
// source's format and rate.
SoundConversionResult Refuse(SoundConversionResult& result, int code, const std::string& reason) {
    result.code = code;
    result.reason = reason;
    result.bytes.clear();
    return result;
}

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

std::string Decibels(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dB", db);
    return text;
}

// The peak of a silent sound is stored as minus infinity, which would print badly as a number, so
// it becomes a word here.
std::string Dbfs(double db) {
    if (!std::isfinite(db)) return "silence";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", db);
    return text;
}

const char* ChannelWord(int channels) { return channels == 1 ? "mono" : "stereo"; }

// Mixes frames of the file's channels into one or two: by the speakers'
// places for more than two channels, then to mono as the mean of the sides.
class Mixer {
public:
    // Keeps one pair of weights per channel, in the file's channel order. For a file of one or two
    // channels ConvertSound passes no speakers, so the list stays empty, and Mix looks at it only
    // above two channels.
    Mixer(int sourceChannels, int outChannels, const std::vector<Speaker>& speakers)
        : sourceChannels_(sourceChannels), outChannels_(outChannels) {
        for (const Speaker speaker : speakers) weights_.push_back(WeightsOf(speaker));
    }

    // Appends one frame to `out`.
    void Mix(const float* frame, std::vector<float>& out) const {
        // A mono frame gives one sample whatever `outChannels_` is. This fits because ConvertSound
        // sets one output channel for every mono file.
        if (sourceChannels_ == 1) {
            out.push_back(frame[0]);
            return;
        }
        double left = frame[0];
        double right = frame[1];
        if (sourceChannels_ > 2) {
            // The first two channels were taken as the sides only for a stereo file. With more
            // channels they are weighted like the rest, so the sums start again from zero.
            left = right = 0.0;
            for (int c = 0; c < sourceChannels_; ++c) {
                left += weights_[static_cast<size_t>(c)].left * frame[c];
                right += weights_[static_cast<size_t>(c)].right * frame[c];
            }
        }
        if (outChannels_ == 1) {
            // Left 0.5 and right 0.25 give 0.375. A weighted sum may pass 1.0 and is not held
            // here, so that normalizing can still bring it down without loss.
            out.push_back(static_cast<float>((left + right) / 2.0));
        } else {
            out.push_back(static_cast<float>(left));
            out.push_back(static_cast<float>(right));
        }
    }

private:
    int sourceChannels_;
    int outChannels_;
    std::vector<SideWeights> weights_;
};

bool IsSilent(const float* frame, int channels) {
    for (int c = 0; c < channels; ++c) {
        if (frame[c] != 0.0f) return false;
    }
    return true;
}

// Gives 0.0 for an empty sound as well as for a silent one, so callers test for a peak above zero
// before they divide by it or take its logarithm.
double PeakOf(const std::vector<float>& samples) {
    double peak = 0.0;
    for (const float s : samples) peak = std::max(peak, std::fabs(static_cast<double>(s)));
    return peak;
}

std::string LayoutText(const std::vector<Speaker>& speakers) {
    std::string text;
    for (const Speaker speaker : speakers) text += (text.empty() ? "" : " ") + std::string(SpeakerName(speaker));
    return text;
}

}  // namespace

bool IsWavLoaderRate(long rate) { return rate == 11025 || rate == 22050 || rate == 44100 || rate == 48000; }

// The temporary reader closes the file again at the end of the statement, and no samples are read.
bool IsSoundFile(const uint8_t* data, size_t size) { return SoundReader(data, size).open(); }

bool IsSoundFile(const std::string& path) {
    // libsndfile wants the format field to be zero when it opens a file for reading, hence the
    // braces.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file) sf_close(file);
    return file != nullptr;
}

// Every setting is checked before the first frame is read, so a bad rate or layout costs no
// decoding. After that the order matters: trimming looks at the file's exact zeros, which
// filtering would blur, and the gain needs the peak of the finished samples.
SoundConversionResult ConvertSound(const uint8_t* data, size_t size, const SoundConvertOptions& options) {
    SoundConversionResult result;
    SoundConversionReport& report = result.report;
    SoundReader reader(data, size);
    if (!reader.open()) return Refuse(result, kSoundUnreadable, "not a sound file libsndfile reads (" + reader.error() + ")");
    const SF_INFO& info = reader.info();
    // libsndfile gives the largest count when it cannot tell the length. Such a file is reported
    // with 0 frames, and its size is checked while it is read.
    const bool lengthKnown = info.frames < std::numeric_limits<sf_count_t>::max();
    report.sourceFormat = reader.FormatName();
    report.sourceChannels = info.channels;
    report.sourceRate = info.samplerate;
    report.sourceFrames = lengthKnown ? static_cast<uint64_t>(info.frames) : 0;
    if (info.samplerate < kLowestSourceRate || info.samplerate > kHighestSourceRate) {
        return Refuse(result, kSoundBadRate,
                      "its rate, " + std::to_string(info.samplerate) + " Hz, is outside " +
                          std::to_string(kLowestSourceRate) + " to " + std::to_string(kHighestSourceRate) + " Hz");
    }

    std::vector<Speaker> speakers;
    if (info.channels > 2) {
        if (!reader.Speakers(speakers)) {
            return Refuse(result, kSoundNoLayout,
                          "its " + std::to_string(info.channels) +
                              " channels have no defined speaker layout to mix down to stereo");
        }
        report.mixedDown = true;
        report.sourceLayout = LayoutText(speakers);
    }
    // The condition groups as (mono or one channel) ? 1 : 2. A file of six channels with `mono`
    // set is therefore both mixed down and averaged, and both flags are set in the report.
    const int channels = options.mono || info.channels == 1 ? 1 : 2;
    report.averagedToMono = options.mono && info.channels > 1;

    // The output rate.
    const long sourceRate = info.samplerate;
    // With no rate asked for, 44100 stays 44100, while 96000 goes to `driverRate`. The same choice
    // is made for Ogg output.
    const long rate = options.rate > 0 ? options.rate : IsWavLoaderRate(sourceRate) ? sourceRate : options.driverRate;
    // This also catches a `driverRate` outside the four rates when the choice above falls back to
    // it.
    if (options.output == SoundOutput::kWav && !IsWavLoaderRate(rate)) {
        return Refuse(result, kSoundBadRate,
                      "a WAV file for the driver is at 11025, 22050, 44100 or 48000 Hz, not " + std::to_string(rate));
    }
    if (options.output == SoundOutput::kOgg && (rate < kLowestOggRate || rate > kHighestOggRate)) {
        return Refuse(result, kSoundBadRate, "an Ogg Vorbis file is at 8000 to 192000 Hz, not " + std::to_string(rate));
    }
    report.resampled = rate != sourceRate;
    // Turns a count of source frames into output frames. The size checks and the final length both
    // use it, so they agree on how a fraction is rounded.
    auto outputFrames = [&](uint64_t inputFrames) {
        return report.resampled ? Resampler::OutputFrames(inputFrames, static_cast<uint64_t>(sourceRate),
                                                          static_cast<uint64_t>(rate))
                                : inputFrames;
    };
    // Two bytes per sample, for Ogg output too, since the limit is on the sound as 16-bit samples
    // and not on the compressed file. The default 256 MiB allows 268435456 / 4 = 67108864 stereo
    // frames, about 1398 seconds at 48000 Hz.
    const uint64_t frameBytes = static_cast<uint64_t>(channels) * 2;
    const uint64_t mostFrames = options.maxOutputBytes / frameBytes;
    const std::string tooLarge = "the converted sound would pass " +
                                 std::to_string(options.maxOutputBytes >> 20) + " MiB (the driver's load limit)";
    // Uses the declared length, which still includes any silence that trimming would drop.
    if (lengthKnown && outputFrames(report.sourceFrames) > mostFrames) return Refuse(result, kSoundTooLarge, tooLarge);

    // Read, mix down, drop leading silence, resample.
    FloatSound sound;
    sound.channels = channels;
    sound.rate = rate;
    // Stays null when the rate does not change. The loop below takes that as the sign to copy the
    // mixed samples straight through, which lets 16-bit values survive exactly.
    std::unique_ptr<Resampler> resampler;
    if (report.resampled) {
        resampler = std::make_unique<Resampler>(static_cast<double>(sourceRate), static_cast<double>(rate), channels);
        if (!resampler->ok()) return Refuse(result, kSoundTooLarge, "the resampler cannot be set up");
    }
    const Mixer mixer(info.channels, channels, speakers);
    // Sized by the file's channels, not the output's: six channels need 4096 * 6 = 24576 floats.
    std::vector<float> piece(kReadPiece * static_cast<size_t>(info.channels));
    std::vector<float> mixed;
    uint64_t kept = 0;       // frames after the leading silence
    uint64_t lastSound = 0;  // of them, up to the last that is not silent
    // Without trimming the sound counts as started from the first frame, so no leading frame is
    // dropped.
    bool started = !options.trim;
    for (size_t got; (got = reader.Read(piece.data(), kReadPiece)) > 0;) {
        mixed.clear();
        for (size_t f = 0; f < got; ++f) {
            const float* frame = piece.data() + f * static_cast<size_t>(info.channels);
            const bool silent = IsSilent(frame, info.channels);
            // Silence is skipped only until the first sound; later silent frames are kept, as they
            // may be pauses. Leading frames never reach the resampler, so its output begins with
            // the first sound.
            if (!started && silent) {
                ++report.trimmedStart;
                continue;
            }
            started = true;
            mixer.Mix(frame, mixed);
            ++kept;
            // Set after `kept` has grown, so it is a count and not an index. For the frames 0 0 x
            // y 0 with trimming, `trimmedStart` is 2, `kept` is 3, `lastSound` is 2 and
            // `trimmedEnd` becomes 1.
            if (!silent) lastSound = kept;
        }
        // The guard for a file of unknown or wrongly declared length. It runs for each piece
        // before the samples are stored, so memory stays bounded by the limit and not by the file.
        if (outputFrames(kept) > mostFrames) return Refuse(result, kSoundTooLarge, tooLarge);
        if (!resampler) {
            sound.samples.insert(sound.samples.end(), mixed.begin(), mixed.end());
        } else if (!resampler->Push(mixed.data(), mixed.size() / static_cast<size_t>(channels), sound.samples)) {
            return Refuse(result, kSoundTooLarge, "the resampler failed");
        }
    }
    // Finish may still append samples, so it must run before the length is fixed below.
    if (resampler && !resampler->Finish(sound.samples)) return Refuse(result, kSoundTooLarge, "the resampler failed");
    // Exactly the frames the length promises, then the trailing silence cut.
    const uint64_t keep = options.trim ? lastSound : kept;
    report.trimmedEnd = kept - keep;
    // The first resize pads with zeros or cuts until the length matches `kept`; the second can
    // then only shorten it. A wholly silent file with trimming has `kept` at 0 and ends as a sound
    // of no frames.
    sound.samples.resize(static_cast<size_t>(outputFrames(kept)) * static_cast<size_t>(channels), 0.0f);
    sound.samples.resize(static_cast<size_t>(outputFrames(keep)) * static_cast<size_t>(channels));

    // The file's loops, in seconds of the converted sound.
    for (SoundLoop loop : reader.Loops()) {
        // Resampling keeps time, so source frames are divided by the source rate. At 48000 Hz with
        // 4800 frames trimmed, a loop start at frame 48000 becomes 43200 / 48000 = 0.9 s. The
        // comparison keeps the unsigned subtraction from wrapping for a loop that starts inside
        // the trimmed silence; it gives 0.
        const auto seconds = [&](uint64_t frame) {
            return static_cast<double>(frame > report.trimmedStart ? frame - report.trimmedStart : 0) / sourceRate;
        };
        loop.startSeconds = seconds(loop.startFrame);
        loop.endSeconds = seconds(loop.endFrame);
        report.loops.push_back(loop);
    }

    // Normalize.
    const double peak = PeakOf(sound.samples);
    report.sourcePeakDbfs = peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
    if (options.normalize && peak > 0.0) {
        // For a target of -1 dBFS and a peak of 0.5 the gain is 0.891 / 0.5 = 1.78, reported as
        // +5.0 dB. Silence is left alone, as it would divide by zero.
        const double gain = std::pow(10.0, options.normalizeDbfs / 20.0) / peak;
        report.gainDb = 20.0 * std::log10(gain);
        for (float& s : sound.samples) s = static_cast<float>(s * gain);
    }

    // Write.
    report.output = options.output;
    report.channels = channels;
    report.rate = rate;
    report.frames = sound.frames();
    if (options.output == SoundOutput::kWav) {
        // Trimming is not in the list because it drops frames without changing values. Averaging
        // is, because the mean of two 16-bit values can fall between steps: 1 and 2 give 1.5. The
        // flag must be settled before the writer is called with it.
        report.dithered = !reader.HoldsExact16BitValues() || report.mixedDown || report.averagedToMono ||
                          report.resampled || report.gainDb != 0.0;
        result.bytes = WriteWav16(sound, report.dithered, report.clipped);
    } else {
        report.quality = std::clamp(options.quality, -1.0f, 10.0f);
        // There is no rounding to 16 bits on this path, so the flag comes from the floats after
        // any gain.
        report.clipped = PeakOf(sound.samples) > 1.0;
        std::string reason;
        if (!WriteOggVorbis(sound, report.quality, result.bytes, reason)) {
            return Refuse(result, kSoundEncoderRefused, reason);
        }
    }
    report.bytes = result.bytes.size();
    return result;
}

// Steps that did not happen get no line, except that the peak is given even without a gain. The
// lines follow the order of the report and not quite that of the work: trimming comes late.
std::vector<std::pair<std::string, std::string>> SoundReportLines(const SoundConversionReport& r) {
    std::vector<std::pair<std::string, std::string>> lines;
    std::string source = r.sourceFormat + ", " +
                         (r.sourceChannels <= 2 ? std::string(ChannelWord(r.sourceChannels))
                                                : std::to_string(r.sourceChannels) + " channels") +
                         ", " + std::to_string(r.sourceRate) + " Hz";
    // The duration is left out when the length is unknown, which the report stores as 0 frames.
    if (r.sourceFrames > 0 && r.sourceRate > 0) source += ", " + Seconds(static_cast<double>(r.sourceFrames) / r.sourceRate);
    lines.push_back({"source", source});
    // Tested before the mono case, as both flags can be set. The line then ends in "mono" through
    // the output's channel count, so one line covers both steps.
    if (r.mixedDown) {
        lines.push_back({"channels", r.sourceLayout + " mixed down to " + ChannelWord(r.channels) +
                                         " (centres at -3 dB to both sides, surrounds at -3 dB to their own, LFE dropped)"});
    } else if (r.averagedToMono) {
        lines.push_back({"channels", "stereo averaged to mono"});
    }
    if (r.resampled) {
        lines.push_back({"rate", std::to_string(r.sourceRate) + " -> " + std::to_string(r.rate) + " Hz with " +
                                     Resampler::Settings()});
    }
    if (r.output == SoundOutput::kWav) {
        lines.push_back({"samples", r.dithered ? "rounded to 16 bits with TPDF dither (digital silence stays silent)"
                                               : "16-bit values kept exactly"});
    }
    // A gain of exactly 0 dB reads the same as no normalizing. Otherwise the sum gives the new
    // level: -6.0 dBFS and +5.0 dB make -1.0 dBFS.
    if (r.gainDb != 0.0) {
        lines.push_back({"normalize", "peak " + Dbfs(r.sourcePeakDbfs) + ", " + Decibels(r.gainDb) + " to " +
                                          Dbfs(r.sourcePeakDbfs + r.gainDb)});
    } else {
        lines.push_back({"peak", Dbfs(r.sourcePeakDbfs)});
    }
    if (r.clipped) lines.push_back({"clipped", "samples beyond full scale were held to it (--normalize avoids it)"});
    if (r.trimmedStart > 0 || r.trimmedEnd > 0) {
        // Trimmed frames are counted before resampling, so the source rate turns them into
        // seconds.
        lines.push_back({"trim", Seconds(static_cast<double>(r.trimmedStart) / r.sourceRate) + " of silence at the start, " +
                                     Seconds(static_cast<double>(r.trimmedEnd) / r.sourceRate) + " at the end"});
    }
    for (size_t i = 0; i < r.loops.size(); ++i) {
        const SoundLoop& loop = r.loops[i];
        char text[256];
        std::snprintf(text, sizeof text,
                      "%s, frames %llu to %llu of the file: %.6f s to %.6f s; give %.6f as the entry's loop "
                      "(the driver loops from there to the end of the sound)",
                      loop.mode.c_str(), static_cast<unsigned long long>(loop.startFrame),
                      static_cast<unsigned long long>(loop.endFrame), loop.startSeconds, loop.endSeconds,
                      loop.startSeconds);
        lines.push_back({"loop " + std::to_string(i + 1), text});
    }
    char quality[32];
    // Prints the quality without needless zeros: 3 for 3.0, 4.5 for 4.5.
    std::snprintf(quality, sizeof quality, "%g", static_cast<double>(r.quality));
    std::string output = r.output == SoundOutput::kWav ? "WAV, 16-bit " : "Ogg Vorbis quality " + std::string(quality) + ", ";
    output += std::string(ChannelWord(r.channels)) + ", " + std::to_string(r.rate) + " Hz, " +
              Seconds(r.rate > 0 ? static_cast<double>(r.frames) / r.rate : 0.0) + ", " + std::to_string(r.bytes) + " bytes";
    lines.push_back({"output", output});
    return lines;
}

}  // namespace tessary::convert
