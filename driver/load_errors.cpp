// The loaders' result codes in words, for a host's log or error box.
//
// Every format numbers its refusals from 1 in the order of its checks (the
// lists are at the top of vgm.cpp, gym.cpp, wav.cpp and ogg.cpp); a sentence
// here says what the check found and, where it is not obvious, why the
// driver cannot play such a file.
#include "driver/tessary.h"

namespace {

struct CodeText {
    int code;
    const char* text;
};

// VGM and VGZ share their checks; a compressed file words a few of them for
// the stream inside it. The VGZ table is searched first.
constexpr CodeText kVgzTexts[] = {
    {1, "cannot open the file, or it is not gzip-compressed"},
    {2, "the uncompressed stream is shorter than a 64-byte VGM header"},
    {7, "the uncompressed stream is not a VGM file (no \"Vgm \" identifier)"},
    {8, "the compressed stream is damaged, ends early or is too large to hold"},
};
constexpr CodeText kVgmTexts[] = {
    {1, "cannot open the file"},
    {2, "the file is shorter than a 64-byte VGM header"},
    {3, "the header's end-of-file offset does not match the file size"},
    {4, "the VGM version is newer than 1.50"},
    {5, "the header's data offset is invalid for its version"},
    {6, "the loop offset points into the header"},
    {7, "not a VGM file (no \"Vgm \" identifier)"},
    {8, "the file cannot be read in full (it changed or is too large to hold)"},
};
constexpr CodeText kGymTexts[] = {
    {1, "cannot open the file"},
    {2, "the file cannot be read in full (it changed or is too large to hold)"},
};
constexpr CodeText kWavTexts[] = {
    {1, "cannot open the file"},
    {2, "the file is shorter than a 44-byte WAV header"},
    {3, "not a RIFF file"},
    {4, "the RIFF size does not match the file size (extra chunks or bytes after the data?)"},
    {5, "not a WAVE file"},
    {6, "the \"fmt \" chunk does not follow at offset 12"},
    {7, "the fmt chunk is not 16 bytes long"},
    {8, "not integer PCM"},
    {9, "only mono and stereo are supported"},
    {10, "the sample rate is not 11025, 22050, 44100 or 48000 Hz"},
    {11, "the byte rate does not match the sample rate and block alignment"},
    {12, "the block alignment does not match the sample size and channel count"},
    {13, "only 8-bit and 16-bit samples are supported"},
    {14, "the \"data\" chunk does not follow at offset 36 (other chunks before it?)"},
    {15, "the data chunk claims more bytes than the file holds"},
    {16, "the file cannot be read in full (it changed while loading)"},
    {17, "the sound is too large to hold"},
};
constexpr CodeText kOggTexts[] = {
    {1, "cannot open the file"},
    {2, "the file is shorter than 44 bytes"},
    {3, "not an Ogg file (no \"OggS\" at the start)"},
    {4, "the Vorbis stream cannot be decoded (damaged, more than 8 channels, or a chained file whose "
        "streams differ)"},
    {5, "the decoded sound is too large to hold"},
};

template <size_t N>
const char* Find(const CodeText (&table)[N], int code) {
    for (const CodeText& row : table) {
        if (row.code == code) return row.text;
    }
    return nullptr;
}

const char* FormatText(MediaType type, int code) {
    switch (type) {
        case MEDIA_VGZ:
            if (const char* text = Find(kVgzTexts, code)) return text;
            return Find(kVgmTexts, code);
        case MEDIA_VGM: return Find(kVgmTexts, code);
        case MEDIA_GYM: return Find(kGymTexts, code);
        case MEDIA_WAV: return Find(kWavTexts, code);
        case MEDIA_OGG: return Find(kOggTexts, code);
        default: return nullptr;
    }
}

}  // namespace

const char* LoadErrorText(MediaType type, int code) {
    if (code == 0) return "loaded";
    if (code == LOAD_ENTRY_LOADED) return "the bank entry already holds a sound: unload it first";
    if (code == LOAD_NO_LOADER) return "no loader reads this media type";
    if (code == LOAD_NO_FILE_NAME) return "the bank entry names no file";
    if (code == LOAD_OVER_LIMIT) return "the sound is larger than the driver's load limit (loadLimits)";
    const char* text = FormatText(type, code);
    return text ? text : "refused by the loader";
}
