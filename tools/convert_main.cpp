// tessary-convert: turns a sound file the driver does not load into one it
// does. The kind of the input picks the converter: each entry of kConverters
// recognises its inputs and writes its outputs, so another kind of input is
// one more entry.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/gzip_bytes.h"
#include "convert/sound_convert.h"
#include "convert/vgm_convert.h"
#include "tools/file_bytes.h"

namespace {

constexpr const char* kProgram = "tessary-convert";

// The ranges given here for --quality, --rate and --normalize are text, so a change to the limits
// in ParseCommandLine has to be repeated here.
constexpr const char* kHelp = R"(Usage: tessary-convert [OPTIONS] IN OUT
       tessary-convert --help

Converts the sound file IN into a file the Tessary driver loads, and prints
what was changed or dropped. The kind of IN decides the conversion:

  VGM or VGZ, versions 1.00 to 1.71   to VGM 1.50; OUT ends in .vgm, or .vgz
                                      for a gzip-compressed file. Files of
                                      1.50 and older are copied unchanged.
  a sampled sound file libsndfile     to the canonical 16-bit WAV the WAV
  reads: WAV of any layout (24/32-bit, loader takes (OUT.wav), or to Ogg
  float, extensible, extra chunks),   Vorbis (OUT.ogg or --ogg). Loop points
  AIFF, FLAC, Ogg Vorbis or Opus,     of a smpl chunk are printed in seconds,
  MP3, ...                            as a bank entry's loop setting takes them.

Options:
  -q, --quiet         print nothing but errors
  -h, --help          this text

Options for sampled sound files:
      --ogg           write Ogg Vorbis (also when OUT ends in .ogg)
      --quality Q     Ogg Vorbis quality, -1 (smallest) to 10 (best), as
                      oggenc's -q (default 3)
      --mono          mix to one channel (the mean of the two sides)
      --rate HZ       the output rate; a WAV file takes 11025, 22050, 44100 or
                      48000, an Ogg file 8000 to 192000. Default: the file's
                      own when it is one of those four, else 48000 (what a
                      48000 Hz driver plays as it is)
      --normalize DBFS  bring the peak to DBFS (e.g. -1)
      --trim          drop digital silence (exact zeros) at the start and end
More than two channels are mixed down to stereo as the Ogg loader does
(centres to both sides at -3 dB, surrounds to their side at -3 dB, LFE
dropped). A rate is changed with libsoxr (high quality). Samples that do not
fit 16 bits exactly (24-bit, float, or changed by the steps above) get TPDF
dither; the same file always converts to the same bytes.

OUT is written whole or not at all (a temporary file beside it is renamed
into place).

Exit status: 0 converted; 1 bad command line, IN cannot be read or OUT cannot
be written; 2 IN was refused (the reason is printed; nothing is written).
)";

// The largest input read: a chip log with all its samples is a few MB.
constexpr size_t kLargestInput = size_t{256} << 20;

// Everything a converter needs. ParseCommandLine fills all but `bytes`, which main reads
// afterwards; converters get it const.
struct Job {
    std::string in;
    std::string out;
    bool quiet = false;
    tessary::convert::SoundConvertOptions sound;
    std::vector<std::string> soundOptions;  // the sampled-sound options given, for the other kinds' refusal
    std::vector<uint8_t> bytes;  // of IN
};

// Exits with status 1 and does not return, so callers need no return after it. The converters use
// it too, for mistakes that show once the kind of IN is known.
[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, message.c_str());
    std::exit(1);
}

// The extension in lower case with its dot, or an empty string: "A.VGM" gives ".vgm".
std::string Extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder name: "out.d/song" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Returns a number within low to high, both included, or ends the program with a usage error.
double ParseNumber(const std::string& option, const char* text, double low, double high) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Refuses empty text and trailing characters such as "3x". The range test is written as a
    // negation so that NaN, which fails both comparisons, is refused as well.
    if (!*text || *end || !(value >= low && value <= high)) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        UsageError(option + " wants a number from " + range + ", not '" + text + "'");
    }
    return value;
}

// Called after OUT has been written, so a report on stdout means the file is in place.
void PrintReport(const Job& job, const std::vector<std::pair<std::string, std::string>>& lines) {
    if (job.quiet) return;
    std::printf("%s -> %s\n", job.in.c_str(), job.out.c_str());
    for (const auto& line : lines) std::printf("  %-12s %s\n", line.first.c_str(), line.second.c_str());
}

// Prints the reason itself on failure; callers just turn false into exit status 1.
bool Write(const Job& job, const std::vector<uint8_t>& bytes) {
    std::string error;
    if (tools::WriteFileAtomically(job.out, bytes, error)) return true;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, job.out.c_str(), error.c_str());
    return false;
}

// --- VGM chip logs ----------------------------------------------------------

bool IsChipLog(const Job& job) {
    // The name is enough: a .vgm file with other contents is still taken here, so the VGM
    // converter decides whether to refuse it.
    const std::string extension = Extension(job.in);
    if (extension == ".vgm" || extension == ".vgz") return true;
    const std::vector<uint8_t>& b = job.bytes;
    // The size is tested first so that memcmp does not read past a file shorter than four bytes.
    // Gzip data counts as a chip log under whatever name it has.
    return (b.size() >= 4 && std::memcmp(b.data(), "Vgm ", 4) == 0) || tessary::convert::IsGzip(b.data(), b.size());
}

// Command-line mistakes are checked before the conversion and exit with 1; a refused input returns
// 2.
int ConvertChipLog(const Job& job) {
    const std::string extension = Extension(job.out);
    if (extension != ".vgm" && extension != ".vgz") UsageError("a VGM log converts to OUT.vgm or OUT.vgz");
    if (!job.soundOptions.empty()) UsageError(job.soundOptions.front() + " is for sampled sound files, not VGM logs");

    const tessary::convert::ConversionResult result = tessary::convert::ConvertVgm(job.bytes.data(), job.bytes.size());
    if (!result.ok()) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, job.in.c_str(), result.reason.c_str());
        return 2;
    }
    // The extension of OUT decides the compression, whatever IN was: a .vgz input can become a
    // plain .vgm.
    if (!Write(job, extension == ".vgz" ? tessary::convert::Gzip(result.vgm) : result.vgm)) return 1;
    PrintReport(job, tessary::convert::ReportLines(result.report));
    return 0;
}

// --- sampled sound files ----------------------------------------------------

bool IsSampledSound(const Job& job) { return tessary::convert::IsSoundFile(job.bytes.data(), job.bytes.size()); }

int ConvertSampledSound(const Job& job) {
    // A copy, because the job is const and the output kind may still change with the name of OUT.
    tessary::convert::SoundConvertOptions options = job.sound;
    const std::string extension = Extension(job.out);
    if (extension == ".ogg") options.output = tessary::convert::SoundOutput::kOgg;
    const bool ogg = options.output == tessary::convert::SoundOutput::kOgg;
    // Looked up among the options given, since the quality value alone cannot tell the default
    // from an explicit 3.
    const bool qualityGiven =
        std::find(job.soundOptions.begin(), job.soundOptions.end(), "--quality") != job.soundOptions.end();
    if (qualityGiven && !ogg) UsageError("--quality is for Ogg Vorbis output (--ogg or OUT.ogg)");
    // OUT.ogg has already selected Ogg above, so the Ogg message is for --ogg with another
    // extension, such as OUT.wav.
    if (extension != (ogg ? ".ogg" : ".wav")) {
        UsageError(ogg ? "an Ogg Vorbis file is written to OUT.ogg" : "a sampled sound converts to OUT.wav or OUT.ogg");
    }
    const tessary::convert::SoundConversionResult result =
        tessary::convert::ConvertSound(job.bytes.data(), job.bytes.size(), options);
    if (!result.ok()) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, job.in.c_str(), result.reason.c_str());
        return 2;
    }
    if (!Write(job, result.bytes)) return 1;
    PrintReport(job, tessary::convert::SoundReportLines(result.report));
    return 0;
}

// --- the kinds of input -----------------------------------------------------

struct Converter {
    const char* kind;
    // Judges by the name and the bytes already read, so main must load IN before asking.
    bool (*recognises)(const Job&);
    int (*convert)(const Job&);  // the exit status
};

// Order matters, as the first entry that recognises the input takes it: a file named .vgm does not
// reach the sampled-sound test.
const Converter kConverters[] = {
    {"VGM chip log", IsChipLog, ConvertChipLog},
    {"sampled sound file", IsSampledSound, ConvertSampledSound},
};

// Reads the arguments from left to right. A repeated option takes its last value, and --help ends
// the program at once with status 0 unless an earlier argument was wrong.
Job ParseCommandLine(int argc, char** argv) {
    Job job;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            std::exit(0);
        } else if (arg == "-q" || arg == "--quiet") {
            job.quiet = true;
        } else if (arg == "--ogg" || arg == "--mono" || arg == "--trim") {
            // Recorded by name as well as applied, so that ConvertChipLog can refuse it by name.
            job.soundOptions.push_back(arg);
            if (arg == "--ogg") job.sound.output = tessary::convert::SoundOutput::kOgg;
            if (arg == "--mono") job.sound.mono = true;
            if (arg == "--trim") job.sound.trim = true;
        } else if (arg == "--quality" || arg == "--rate" || arg == "--normalize") {
            if (i + 1 >= argc) UsageError(arg + " needs a value");
            job.soundOptions.push_back(arg);
            // The next argument is taken as the value whatever it starts with, so "--normalize -1"
            // is not mistaken for an option.
            const char* value = argv[++i];
            if (arg == "--quality") job.sound.quality = static_cast<float>(ParseNumber(arg, value, -1, 10));
            // A fraction is cut off: 44100.7 becomes 44100. The narrower list of WAV rates is not
            // checked at this point.
            if (arg == "--rate") job.sound.rate = static_cast<long>(ParseNumber(arg, value, 8000, 192000));
            if (arg == "--normalize") {
                job.sound.normalize = true;
                job.sound.normalizeDbfs = ParseNumber(arg, value, -96, 0);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            UsageError("unknown option " + arg);
        } else {
            // A lone "-" also lands here and counts as a file name.
            files.push_back(arg);
        }
    }
    if (files.size() != 2) UsageError("give the file to convert and the file to write");
    job.in = files[0];
    job.out = files[1];
    return job;
}

}  // namespace

// Parses, reads IN whole up to the size limit, then hands the job to the first matching converter,
// whose result is the exit status.
int main(int argc, char** argv) {
    Job job = ParseCommandLine(argc, argv);
    std::string error;
    if (!tools::ReadFileBytes(job.in, kLargestInput, job.bytes, error)) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, job.in.c_str(), error.c_str());
        return 1;
    }
    for (const Converter& converter : kConverters) {
        if (converter.recognises(job)) return converter.convert(job);
    }
    std::fprintf(stderr, "%s: %s: not a kind of file this program converts (", kProgram, job.in.c_str());
    // The kinds are listed from the table, so a new entry appears in this message without further
    // changes.
    for (size_t i = 0; i < sizeof kConverters / sizeof kConverters[0]; ++i) {
        std::fprintf(stderr, "%s%s", i ? ", " : "", kConverters[i].kind);
    }
    std::fprintf(stderr, ")\n");
    return 2;
}
