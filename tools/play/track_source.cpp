#include "tools/play/track_source.h"

#include <utility>

#include "convert/gzip_bytes.h"
#include "convert/sound_convert.h"
#include "tools/file_bytes.h"
#include "tools/load_errors.h"
#include "tools/media_info.h"
#include "tools/sampled_conversion.h"

namespace play {
namespace {

// Larger files are no sound file the driver could hold (a record is at most
// 2 GiB, and no chip log or sampled sound comes near this).
constexpr size_t kLargestFile = size_t{512} << 20;

// A VGM newer than 1.50 becomes the 1.50 log the converter makes of it.
bool PrepareChipLog(Track& track, std::string& error) {
    if (!tools::PrepareVgmBytes(track.bytes, track.vgm, error)) return false;
    if (track.vgm.converted) {
        track.bytes = std::move(track.vgm.conversion.vgm);
        track.vgm.conversion.vgm.clear();
        track.type = MEDIA_VGM;
        track.format += ", converted to 1.50 in memory";
    }
    return true;
}

// Makes the file's bytes into what the driver's loaders take, by kind: the
// one place a converter joins in.
bool MakeLoadable(Track& track, std::string& error) {
    switch (track.type & MEDIA_FAMILY_MASK) {
        case MEDIA_FAMILY_VGM:
            return PrepareChipLog(track, error);
        case MEDIA_FAMILY_GYM:
            return true;
        case MEDIA_FAMILY_PCM:
            // To the WAV or Ogg loader as it is; converted by LoadTrack if
            // the loader refuses it.
            return true;
        default:
            // FLAC, AIFF, MP3, Opus ...: no loader reads them, the sampled
            // converter may (LoadTrack).
            if (tessary::convert::IsSoundFile(track.bytes.data(), track.bytes.size())) {
                track.type = MEDIA_NONE;
                track.format = "a sound file the converter reads";
                return true;
            }
            error = "not a kind of file the player knows (VGM, VGZ, GYM, or a sound file: WAV, Ogg, FLAC, AIFF, ...)";
            return false;
    }
}

}  // namespace

bool PrepareTrack(const std::string& path, Track& track, std::string& error) {
    track = Track();
    track.path = path;
    if (!tools::ReadFileBytes(path, kLargestFile, track.bytes, error)) return false;
    track.type = tools::GuessMediaType(path);
    // A chip log plays whether or not it is compressed, whatever its name.
    const bool gzip = tessary::convert::IsGzip(track.bytes.data(), track.bytes.size());
    if ((track.type & MEDIA_FAMILY_MASK) == MEDIA_FAMILY_VGM) track.type = gzip ? MEDIA_VGZ : MEDIA_VGM;
    const tools::MediaInfo info = tools::InspectFile(path, track.type);
    track.format = info.format;
    track.title = tools::FieldValue(info, "title");
    track.game = tools::FieldValue(info, "game");
    track.author = tools::FieldValue(info, "author");
    track.lengthSamples = info.lengthSamples;
    track.lengthRate = info.lengthRate;
    return MakeLoadable(track, error);
}

LoadResult LoadTrack(SoundDriver& driver, SoundFile& entry, Track& track) {
    if (!tools::IsSampledType(track.type)) return entry.LoadFromMemory(&driver, track.bytes.data(), track.bytes.size());
    track.sampled = tessary::convert::LoadSampledSound(driver, entry, track.type, track.bytes.data(), track.bytes.size());
    const tessary::convert::SampledLoad& load = track.sampled;
    if (!load.ok()) return {load.code, LoadErrorText(load.loadedAs, load.code)};  // RefusalText says more
    if (load.converted) {
        const tessary::convert::SoundConversionReport& report = load.conversion.report;
        track.format = "converted in memory: " + tessary::convert::ConversionSummary(report);
        track.lengthSamples = static_cast<long long>(report.frames);
        track.lengthRate = static_cast<int>(report.rate);
    }
    return {};
}

std::string RefusalText(const Track& track, int code) {
    if (track.vgm.converted) return tools::ConvertedRefusalText(code);
    if (track.sampled.conversionTried) return tools::SampledRefusalText(track.path, track.type, track.sampled);
    return tools::LoadErrorText(track.path, track.type, code);
}

std::string ConvertedText(const Track& track) {
    if (track.vgm.converted) return tools::ConvertedText(track.path, track.vgm);
    return tools::SampledConvertedText(track.path, track.type, track.sampled);
}

}  // namespace play
