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
#include "convert/vgm_convert.h"
#include "tools/file_bytes.h"

namespace {

constexpr const char* kProgram = "tessary-convert";

constexpr const char* kHelp = R"(Usage: tessary-convert [-q] IN OUT
       tessary-convert --help

Converts the sound file IN into a file the Tessary driver loads, and prints
what was changed or dropped. The kind of IN decides the conversion:

  VGM or VGZ, versions 1.00 to 1.71   to VGM 1.50; OUT ends in .vgm, or .vgz
                                      for a gzip-compressed file. Files of
                                      1.50 and older are copied unchanged.

Options:
  -q, --quiet   print nothing but errors
  -h, --help    this text

OUT is written whole or not at all (a temporary file beside it is renamed
into place).

Exit status: 0 converted; 1 bad command line, IN cannot be read or OUT cannot
be written; 2 IN was refused (the reason is printed; nothing is written).
)";

// The largest input read: a chip log with all its samples is a few MB.
constexpr size_t kLargestInput = size_t{256} << 20;

struct Job {
    std::string in;
    std::string out;
    bool quiet = false;
    std::vector<uint8_t> bytes;  // of IN
};

[[noreturn]] void UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, message.c_str());
    std::exit(1);
}

std::string Extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool Write(const Job& job, const std::vector<uint8_t>& bytes) {
    std::string error;
    if (tools::WriteFileAtomically(job.out, bytes, error)) return true;
    std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, job.out.c_str(), error.c_str());
    return false;
}

// --- VGM chip logs ----------------------------------------------------------

bool IsChipLog(const Job& job) {
    const std::string extension = Extension(job.in);
    if (extension == ".vgm" || extension == ".vgz") return true;
    const std::vector<uint8_t>& b = job.bytes;
    return (b.size() >= 4 && std::memcmp(b.data(), "Vgm ", 4) == 0) || tessary::convert::IsGzip(b.data(), b.size());
}

int ConvertChipLog(const Job& job) {
    const std::string extension = Extension(job.out);
    if (extension != ".vgm" && extension != ".vgz") UsageError("a VGM log converts to OUT.vgm or OUT.vgz");

    const tessary::convert::ConversionResult result = tessary::convert::ConvertVgm(job.bytes.data(), job.bytes.size());
    if (!result.ok()) {
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, job.in.c_str(), result.reason.c_str());
        return 2;
    }
    if (!Write(job, extension == ".vgz" ? tessary::convert::Gzip(result.vgm) : result.vgm)) return 1;
    if (!job.quiet) {
        std::printf("%s -> %s\n", job.in.c_str(), job.out.c_str());
        for (const auto& line : tessary::convert::ReportLines(result.report)) {
            std::printf("  %-12s %s\n", line.first.c_str(), line.second.c_str());
        }
    }
    return 0;
}

// --- the kinds of input -----------------------------------------------------

struct Converter {
    const char* kind;
    bool (*recognises)(const Job&);
    int (*convert)(const Job&);  // the exit status
};

const Converter kConverters[] = {
    {"VGM chip log", IsChipLog, ConvertChipLog},
};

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
        } else if (arg.size() > 1 && arg[0] == '-') {
            UsageError("unknown option " + arg);
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) UsageError("give the file to convert and the file to write");
    job.in = files[0];
    job.out = files[1];
    return job;
}

}  // namespace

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
    for (size_t i = 0; i < sizeof kConverters / sizeof kConverters[0]; ++i) {
        std::fprintf(stderr, "%s%s", i ? ", " : "", kConverters[i].kind);
    }
    std::fprintf(stderr, ")\n");
    return 2;
}
