#include "tools/play/track_source.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/load_errors.h"
#include "tools/media_info.h"

namespace play {
namespace {

// Larger files are no sound file the driver could hold (a record is at most
// 2 GiB, and no chip log or sampled sound comes near this).
constexpr long long kLargestFile = 512LL << 20;

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return error = std::string("cannot open the file: ") + std::strerror(errno), false;
    if (!S_ISREG(info.st_mode)) return error = "not a regular file", false;
    if (info.st_size > kLargestFile) return error = "larger than any sound file the driver can hold", false;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return error = std::string("cannot open the file: ") + std::strerror(errno), false;
    bytes.resize(static_cast<size_t>(info.st_size));
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool whole = got == bytes.size() && std::fgetc(file) == EOF && !std::ferror(file);
    std::fclose(file);
    if (!whole) return error = "the file changed while it was read", false;
    return true;
}

}  // namespace

bool PrepareTrack(const std::string& path, Track& track, std::string& error) {
    track = Track();
    track.path = path;
    if (!ReadWhole(path, track.bytes, error)) return false;
    track.type = tools::GuessMediaType(path);
    // A chip log plays whether or not it is compressed, whatever its name.
    const bool gzip = track.bytes.size() >= 2 && track.bytes[0] == 0x1F && track.bytes[1] == 0x8B;
    if ((track.type & MEDIA_FAMILY_MASK) == MEDIA_FAMILY_VGM) track.type = gzip ? MEDIA_VGZ : MEDIA_VGM;
    if (track.type == MEDIA_NONE) {
        error = "not a kind of file the player knows (VGM, VGZ, GYM, WAV or Ogg Vorbis)";
        return false;
    }
    const tools::MediaInfo info = tools::InspectFile(path, track.type);
    track.title = tools::FieldValue(info, "title");
    track.game = tools::FieldValue(info, "game");
    track.author = tools::FieldValue(info, "author");
    track.lengthSamples = info.lengthSamples;
    track.loopSamples = info.loopSamples;
    track.lengthRate = info.lengthRate;
    return true;
}

std::string RefusalText(const Track& track, int code) {
    return tools::LoadErrorText(track.path, track.type, code);
}

}  // namespace play
