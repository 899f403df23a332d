// A step of a game's asset pipeline: whatever sound file an artist exported
// (WAV of any layout, AIFF, FLAC, Ogg, MP3 ...) becomes the 16-bit WAV the
// driver's WAV loader takes, at a rate it plays exactly, or Ogg Vorbis for a
// smaller game. Links the package's component `convert`.
//
//     convert_asset IN OUT.wav|OUT.ogg
//
// Prints what the conversion did; a file it cannot convert is named with the
// reason, nothing is written, and the program exits with status 2.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/sound_convert.h"

namespace {

bool ReadAll(const char* path, std::vector<uint8_t>& bytes) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    uint8_t piece[65536];
    for (size_t got; (got = std::fread(piece, 1, sizeof piece, in)) > 0;) bytes.insert(bytes.end(), piece, piece + got);
    const bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: convert_asset IN OUT.wav|OUT.ogg\n");
        return 1;
    }
    std::vector<uint8_t> bytes;
    if (!ReadAll(argv[1], bytes)) {
        std::fprintf(stderr, "%s: cannot read it\n", argv[1]);
        return 2;
    }
    tessary::convert::SoundConvertOptions options;
    if (EndsWith(argv[2], ".ogg")) options.output = tessary::convert::SoundOutput::kOgg;
    const tessary::convert::SoundConversionResult result =
        tessary::convert::ConvertSound(bytes.data(), bytes.size(), options);
    if (!result.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], result.reason.c_str());
        return 2;
    }
    for (const auto& [label, text] : tessary::convert::SoundReportLines(result.report)) {
        std::printf("%-10s %s\n", label.c_str(), text.c_str());
    }
    // A real pipeline writes to a temporary name and renames it.
    std::FILE* out = std::fopen(argv[2], "wb");
    const bool written = out && std::fwrite(result.bytes.data(), 1, result.bytes.size(), out) == result.bytes.size();
    if (out && std::fclose(out) != 0) return 2;
    if (!written) {
        std::fprintf(stderr, "%s: cannot write it\n", argv[2]);
        return 2;
    }
    return 0;
}
