#include "tools/load_errors.h"

#include <cstring>
#include <fstream>

#include "tools/file_bytes.h"
#include "tools/media_info.h"

namespace tools {
namespace {

// The first bytes of a file, or fewer when it is shorter or cannot be read.
std::string FileStart(const std::string& path, size_t count) {
    if (!IsRegularFile(path)) return "";
    std::ifstream in(path, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(count));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// A chip log given as the wrong one of its two forms: which form it is, in
// words that name the option that loads it.
std::string WrongChipLogForm(const std::string& path, MediaType type, int code) {
    const std::string start = FileStart(path, 4);
    const bool gzip = start.size() >= 2 && static_cast<unsigned char>(start[0]) == 0x1F &&
                      static_cast<unsigned char>(start[1]) == 0x8B;
    const bool plainVgm = start == "Vgm ";
    if (type == MEDIA_VGZ && code == 1 && !gzip && !start.empty()) {
        return plainVgm ? "not gzip-compressed; it looks like a plain VGM (try --type vgm)" : "not gzip-compressed";
    }
    // Compressed bytes read as a plain log fail whichever header check meets
    // them first (too short, the size, the identifier).
    if (type == MEDIA_VGM && code != 0 && gzip) {
        return "not a plain VGM file; it looks gzip-compressed (try --type vgz)";
    }
    return "";
}

}  // namespace

std::string LoadErrorText(const std::string& path, MediaType type, int code) {
    // The library's sentence, with the version the file holds where the
    // version is what it refuses.
    const bool chipLog = type == MEDIA_VGM || type == MEDIA_VGZ;
    if (chipLog) {
        const std::string wrongForm = WrongChipLogForm(path, type, code);
        if (!wrongForm.empty()) return wrongForm;
    }
    if (chipLog && code == 4) {
        const MediaInfo info = InspectFile(path, type);
        return "VGM version " + VgmVersionText(info.vgmVersion) + " is newer than 1.50";
    }
    const std::string text = ::LoadErrorText(type, code);
    if (text == ::LoadErrorText(MEDIA_NONE, -1)) return text + " (code " + std::to_string(code) + ")";
    return text;
}

}  // namespace tools
