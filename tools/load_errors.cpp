#include "tools/load_errors.h"

#include "tools/media_info.h"

namespace tools {

std::string LoadErrorText(const std::string& path, MediaType type, int code) {
    // The library's sentence, with the version the file holds where the
    // version is what it refuses.
    const bool chipLog = type == MEDIA_VGM || type == MEDIA_VGZ;
    if (chipLog && code == 4) {
        const MediaInfo info = InspectFile(path, type);
        return "VGM version " + VgmVersionText(info.vgmVersion) + " is newer than 1.50";
    }
    const std::string text = ::LoadErrorText(type, code);
    if (text == ::LoadErrorText(MEDIA_NONE, -1)) return text + " (code " + std::to_string(code) + ")";
    return text;
}

}  // namespace tools
