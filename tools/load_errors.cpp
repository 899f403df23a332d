#include "tools/load_errors.h"

#include "tools/media_info.h"

namespace tools {
namespace {

std::string VgmError(const std::string& path, MediaType type, int code) {
    const bool compressed = type == MEDIA_VGZ;
    switch (code) {
        case 1: return compressed ? "cannot open the file, or it is not gzip-compressed" : "cannot open the file";
        case 2: return compressed ? "the uncompressed stream is shorter than a 64-byte VGM header"
                                  : "the file is shorter than a 64-byte VGM header";
        case 3: return "the header's end-of-file offset does not match the file size";
        case 4: {
            const MediaInfo info = InspectFile(path, type);
            return "VGM version " + VgmVersionText(info.vgmVersion) + " is newer than 1.50";
        }
        case 5: return "the header's data offset is invalid for its version";
        case 6: return "the loop offset points into the header";
        case 7: return compressed ? "the uncompressed stream is not a VGM file (no \"Vgm \" identifier)"
                                  : "not a VGM file (no \"Vgm \" identifier)";
        case 8: return compressed ? "the compressed stream is damaged, ends early or is too large to hold"
                                  : "the file cannot be read in full (it changed or is too large to hold)";
        default: return "";
    }
}

std::string WavError(int code) {
    switch (code) {
        case 1: return "cannot open the file";
        case 2: return "the file is shorter than a 44-byte WAV header";
        case 3: return "not a RIFF file";
        case 4: return "the RIFF size does not match the file size (extra chunks or bytes after the data?)";
        case 5: return "not a WAVE file";
        case 6: return "the \"fmt \" chunk does not follow at offset 12";
        case 7: return "the fmt chunk is not 16 bytes long";
        case 8: return "not integer PCM";
        case 9: return "only mono and stereo are supported";
        case 10: return "the sample rate is not 11025, 22050, 44100 or 48000 Hz";
        case 11: return "the byte rate does not match the sample rate and block alignment";
        case 12: return "the block alignment does not match the sample size and channel count";
        case 13: return "only 8-bit and 16-bit samples are supported";
        case 14: return "the \"data\" chunk does not follow at offset 36 (other chunks before it?)";
        case 15: return "the data chunk claims more bytes than the file holds";
        case 16: return "the file cannot be read in full (it changed while loading)";
        case 17: return "the sound is too large to hold";
        default: return "";
    }
}

std::string OggError(int code) {
    switch (code) {
        case 1: return "cannot open the file";
        case 2: return "the file is shorter than 44 bytes";
        case 3: return "not an Ogg file (no \"OggS\" at the start)";
        case 4: return "the Vorbis stream cannot be decoded (damaged, more than 8 channels, or a chained file "
                       "whose streams differ)";
        case 5: return "the decoded sound is too large to hold";
        default: return "";
    }
}

}  // namespace

std::string LoadErrorText(const std::string& path, MediaType type, int code) {
    std::string text;
    switch (type) {
        case MEDIA_VGM:
        case MEDIA_VGZ: text = VgmError(path, type, code); break;
        case MEDIA_GYM:
            text = code == 1   ? "cannot open the file"
                   : code == 2 ? "the file cannot be read in full (it changed or is too large to hold)"
                               : "";
            break;
        case MEDIA_WAV: text = WavError(code); break;
        case MEDIA_OGG: text = OggError(code); break;
        default: break;
    }
    return text.empty() ? "refused by the loader (code " + std::to_string(code) + ")" : text;
}

}  // namespace tools
