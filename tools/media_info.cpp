/*
 * Turns a sound file into a MediaInfo: a format line, labelled fields for display, and a length as
 * a sample count with its rate. InspectFile checks that the path opens, then the given type picks
 * one inspector; VGM, GYM and WAV work on bytes loaded into memory, while Ogg Vorbis goes through
 * the vorbisfile decoder by path. Each inspector checks what signature its kind has and, on a
 * mismatch, leaves only a format text saying so. Offsets taken from a file go through
 * bounds-checked little-endian readers, so a cut file yields zeros instead of a read past the end.
 */
#include "tools/media_info.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <vorbis/vorbisfile.h>
#include <zlib.h>

#include "convert/gd3_tag.h"
#include "tools/file_bytes.h"

namespace tools {
namespace {

// Reading stops here: --info needs headers and tags, not whole songs.
constexpr size_t kReadCap = 64u << 20;

// Past the end the result is 0, which the callers treat like a field that was left unset. The top
// byte is widened before its shift because a value of 0x80 or more shifted by 24 would not fit a
// signed int. Bytes 50 01 00 00 give 0x150.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    if (at + 2 > b.size()) return 0;
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// A file that cannot be opened gives an empty vector, which the signature checks then turn down.
std::vector<uint8_t> ReadPlain(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    char chunk[65536];
    while (in && bytes.size() < kReadCap) {
        in.read(chunk, sizeof chunk);
        // The last read usually comes up short and sets the stream's fail state, yet its gcount
        // bytes are still valid; appending before the loop condition is tested again keeps them.
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    return bytes;
}

// zlib passes a file that is not gzip through unchanged, so the signature check on the result is
// what decides. The cap counts unpacked bytes, which bounds memory even when a small file expands
// enormously.
std::vector<uint8_t> ReadGzip(const std::string& path) {
    std::vector<uint8_t> bytes;
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) return bytes;
    uint8_t chunk[65536];
    int got;
    // Zero means the end and a negative count an error; both stop the loop, and what was unpacked
    // before an error is kept.
    while (bytes.size() < kReadCap && (got = gzread(file, chunk, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    gzclose(file);
    return bytes;
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

std::string Number(long long v) { return std::to_string(v); }

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// `compressed` changes only the wording: the bytes are already unpacked here, and all offsets
// count in the unpacked stream. The 64-byte minimum covers every fixed header field read below.
void InspectVgm(const std::vector<uint8_t>& b, bool compressed, MediaInfo& info) {
    if (b.size() < 64 || std::memcmp(b.data(), "Vgm ", 4) != 0) {
        info.format = compressed ? "gzip stream without a VGM header" : "not a VGM file";
        return;
    }
    const uint32_t version = Le32(b, 0x08);
    info.vgmVersion = version;
    info.format = std::string(compressed ? "VGZ (gzip-compressed VGM) " : "VGM ") + VgmVersionText(version);
    const uint32_t dataOffset = Le32(b, 0x34);
    // Header offsets are relative to the field that holds them. With version 0x150 and 0x0C stored
    // at 0x34, the data starts at 0x34 + 0x0C = 0x40; older versions, or a stored 0, use the fixed
    // 0x40.
    const uint32_t start = version >= 0x150 && dataOffset ? 0x34 + dataOffset : 0x40;
    const uint32_t loopOffset = Le32(b, 0x1C);
    const uint32_t totalSamples = Le32(b, 0x18);
    const uint32_t loopSamples = Le32(b, 0x20);
    info.fields.push_back({"size", Number(static_cast<long long>(b.size())) + " bytes" + (compressed ? " uncompressed" : "")});
    info.fields.push_back({"data start", Hex(start)});
    // The data index counts from the first command byte. A stored offset of 0x124 is file position
    // 0x140, and with data at 0x40 the index is 256. The sum is done in long long so that a loop
    // point before the data start shows as negative instead of wrapping.
    info.fields.push_back({"loop point", loopOffset ? Hex(0x1C + loopOffset) + " (data index " +
                                                          Number(static_cast<long long>(0x1C) + loopOffset - start) + ")"
                                                    : "none (a looping entry repeats the whole stream)"});
    info.fields.push_back({"length", Number(totalSamples) + " samples at 44100 Hz, " + Seconds(totalSamples / 44100.0)});
    info.lengthSamples = totalSamples;
    info.lengthRate = 44100;
    if (loopOffset) {
        info.fields.push_back({"loop length", Number(loopSamples) + " samples, " + Seconds(loopSamples / 44100.0)});
    }
    const uint32_t gd3 = Le32(b, 0x14);
    if (gd3) {
        using tessary::convert::Gd3Field;
        // The tag offset is relative to its own field at 0x14, and widening it to size_t first
        // keeps the addition out of 32-bit arithmetic.
        const std::vector<std::string> tags = tessary::convert::Gd3Strings(b.data(), b.size(), 0x14 + size_t{gd3});
        const struct { const char* label; Gd3Field field; } shown[] = {
            {"title", Gd3Field::kTitle}, {"game", Gd3Field::kGame}, {"author", Gd3Field::kAuthor}};
        for (const auto& s : shown) {
            const std::string text = tessary::convert::Gd3Pick(tags, s.field);
            // Empty tags get no field, so FieldValue gives the same empty answer for a blank tag
            // and a missing one.
            if (!text.empty()) info.fields.push_back({s.label, text});
        }
    }
}

// A GYM log is one-byte commands: 0 waits a frame, 1 and 2 write an FM
// register (two operands), 3 writes the PSG (one operand).
void InspectGym(const std::vector<uint8_t>& b, MediaInfo& info) {
    // The format has no signature, so any bytes are accepted as GYM on the strength of the type
    // passed in.
    info.format = "GYM";
    long long frames = 0;
    for (size_t p = 0; p < b.size();) {
        const uint8_t command = b[p];
        if (command == 0) ++frames;
        // Operands have to be stepped over, since one of value 0 would otherwise count as a wait.
        // Bytes 00 01 28 00 00 move p through 0, 1, 4 and 5 and give two frames. A command cut off
        // at the end just carries p past the size and ends the loop.
        p += command == 1 || command == 2 ? 3 : command == 3 ? 2 : 1;
    }
    info.fields.push_back({"size", Number(static_cast<long long>(b.size())) + " bytes"});
    info.fields.push_back({"data start", "0x0"});
    info.fields.push_back({"loop point", "the start (when the entry loops)"});
    info.fields.push_back({"length", Number(frames) + " frames of 1/60 s, " + Seconds(frames / 60.0)});
    info.lengthSamples = frames;
    info.lengthRate = 60;
}

// The length comes from the data size the header declares, not from the bytes loaded, so the read
// cap does not shorten it.
void InspectWav(const std::vector<uint8_t>& b, MediaInfo& info) {
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVE", 4) != 0) {
        info.format = "not a RIFF WAVE file";
        return;
    }
    // Walk the chunks to describe what is there, canonical or not.
    uint16_t channels = 0, bits = 0, format = 0, blockAlign = 0;
    uint32_t rate = 0, dataBytes = 0;
    size_t dataStart = 0;
    std::string chunks;
    for (size_t p = 12; p + 8 <= b.size();) {
        const std::string id(reinterpret_cast<const char*>(&b[p]), 4);
        const uint32_t size = Le32(b, p + 4);
        chunks += (chunks.empty() ? "" : " ") + id;
        if (id == "fmt ") {
            format = Le16(b, p + 8);
            channels = Le16(b, p + 10);
            rate = Le32(b, p + 12);
            blockAlign = Le16(b, p + 20);
            bits = Le16(b, p + 22);
        } else if (id == "data") {
            dataBytes = size;
            dataStart = p + 8;
        }
        // RIFF pads chunks to an even length without counting the pad byte in the size: a 5-byte
        // chunk at 12 puts the next one at 12 + 8 + 5 + 1 = 26.
        p += 8 + static_cast<size_t>(size) + (size & 1);
    }
    info.sampleRate = rate;
    info.format = "WAV " + Number(bits) + "-bit " + (channels == 1 ? "mono " : channels == 2 ? "stereo " : Number(channels) + "-channel ") +
                  Number(rate) + " Hz" + (format == 1 ? "" : " (format " + Number(format) + ", not integer PCM)");
    info.fields.push_back({"chunks", chunks});
    info.fields.push_back({"data start", Hex(static_cast<uint32_t>(dataStart))});
    info.fields.push_back({"loop point", "set by the bank entry, in seconds"});
    // Both are divisors and stay 0 without a usable "fmt " chunk; the length is then left unknown.
    // With 4-byte blocks, 176400 data bytes make 44100 samples, one second at 44100 Hz.
    if (blockAlign && rate) {
        const uint32_t frames = dataBytes / blockAlign;
        info.fields.push_back({"length", Number(frames) + " samples, " + Seconds(static_cast<double>(frames) / rate)});
        info.lengthSamples = frames;
        info.lengthRate = static_cast<int>(rate);
    }
}

// Once the open succeeds, `vf` owns the file and the info and comment structures, so everything
// needed is copied into `info` before ov_clear at the end.
void InspectOgg(const std::string& path, MediaInfo& info) {
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) {
        info.format = "not an Ogg Vorbis stream the decoder can open";
        return;
    }
    const vorbis_info* vi = ov_info(&vf, -1);
    const ogg_int64_t samples = ov_pcm_total(&vf, -1);
    info.sampleRate = vi ? vi->rate : 0;
    info.format = "Ogg Vorbis " + Number(vi ? vi->channels : 0) + "-channel " + Number(vi ? vi->rate : 0) + " Hz";
    info.fields.push_back({"loop point", "set by the bank entry, in seconds"});
    // ov_pcm_total is negative when the total cannot be told, as for a stream that cannot seek;
    // the length fields then keep their 0.
    if (samples >= 0 && vi && vi->rate > 0) {
        info.fields.push_back({"length", Number(samples) + " samples, " + Seconds(static_cast<double>(samples) / vi->rate)});
        info.lengthSamples = samples;
        info.lengthRate = static_cast<int>(vi->rate);
    }
    if (const vorbis_comment* vc = ov_comment(&vf, -1)) {
        for (const char* tag : {"TITLE", "ARTIST"}) {
            if (const char* value = vorbis_comment_query(const_cast<vorbis_comment*>(vc), tag, 0)) {
                info.fields.push_back({tag == std::string("TITLE") ? "title" : "author", value});
            }
        }
    }
    ov_clear(&vf);
}

std::string Lower(std::string s) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which plain
    // char can give for non-ASCII bytes.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

// Printing binary-coded decimal in hexadecimal shows its digits as they are: 0x171 splits into 0x1
// and 0x71 and reads "1.71".
std::string VgmVersionText(unsigned bcd) {
    char text[16];
    std::snprintf(text, sizeof text, "%X.%02X", bcd >> 8, bcd & 0xFF);
    return text;
}

// A known extension decides without touching the disk, so a missing "song.vgm" is still MEDIA_VGM.
// GYM can be recognised only this way.
MediaType GuessMediaType(const std::string& path) {
    const std::string name = Lower(path);
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    if (ext == ".vgm") return MEDIA_VGM;
    if (ext == ".vgz") return MEDIA_VGZ;
    if (ext == ".gym") return MEDIA_GYM;
    if (ext == ".wav") return MEDIA_WAV;
    if (ext == ".ogg") return MEDIA_OGG;
    if (!IsRegularFile(path)) return MEDIA_NONE;
    std::ifstream in(path, std::ios::binary);
    // Zero-filled so that a file shorter than four bytes still compares against defined values and
    // matches nothing.
    char magic[4] = {};
    in.read(magic, 4);
    if (std::memcmp(magic, "Vgm ", 4) == 0) return MEDIA_VGM;
    if (static_cast<uint8_t>(magic[0]) == 0x1F && static_cast<uint8_t>(magic[1]) == 0x8B) return MEDIA_VGZ;
    if (std::memcmp(magic, "RIFF", 4) == 0) return MEDIA_WAV;
    if (std::memcmp(magic, "OggS", 4) == 0) return MEDIA_OGG;
    return MEDIA_NONE;
}

std::string FieldValue(const MediaInfo& info, const std::string& label) {
    for (const auto& field : info.fields) {
        if (field.first == label) return field.second;
    }
    return "";
}

// `readable` tells a file that could not be opened from one that opened but has the wrong
// contents; the latter is reported in `format`.
MediaInfo InspectFile(const std::string& path, MediaType type) {
    MediaInfo info;
    std::ifstream probe;
    if (IsRegularFile(path)) probe.open(path, std::ios::binary);
    if (!probe.is_open()) return info;
    info.readable = true;
    switch (type) {
        case MEDIA_VGM: InspectVgm(ReadPlain(path), false, info); break;
        case MEDIA_VGZ: InspectVgm(ReadGzip(path), true, info); break;
        case MEDIA_GYM: InspectGym(ReadPlain(path), info); break;
        case MEDIA_WAV: InspectWav(ReadPlain(path), info); break;
        case MEDIA_OGG: InspectOgg(path, info); break;
        default: info.format = "unknown kind of file"; break;
    }
    return info;
}

}  // namespace tools
