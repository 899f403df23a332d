// Converting sampled sound files of the formats people export into the two
// the driver loads.
//
// The driver's WAV loader takes only the canonical 44-byte header of 8- or
// 16-bit integer PCM, mono or stereo, at 11025, 22050, 44100 or 48000 Hz;
// its Ogg loader takes Ogg Vorbis of up to eight channels. What sound tools
// write is mostly something else: WAV with LIST, JUNK, bext or smpl chunks,
// WAVE_FORMAT_EXTENSIBLE, 24- and 32-bit and float samples, AIFF, FLAC, Ogg
// Opus, MP3, rates of 8000 to 96000 Hz and surround layouts. ConvertSound
// takes the bytes of any file libsndfile reads and gives back either the
// canonical 16-bit WAV at a rate the loader plays exactly, or an Ogg Vorbis
// file (libvorbisenc) for a smaller game, with a report of what was done.
//
// On the way: more than two channels are mixed down to stereo by where each
// speaker stands, as the Ogg loader mixes them (driver/downmix.h); --mono
// averages the two sides; a rate is changed with the driver's band-limited
// resampler (libsoxr, high quality); --normalize brings the peak to a level
// in dBFS; --trim drops digital silence (frames of exact zeros) at both
// ends; and samples that do not fit 16 bits exactly (24- and 32-bit, float,
// lossy codecs, or anything the steps above changed) are rounded with TPDF
// dither, a triangular noise of one step either way that turns the rounding
// error into a steady hiss 96 dB down instead of distortion that follows
// the music. The dither comes from a fixed seed: the same file converts to
// the same bytes every time. A 16-bit (or 8-bit) file that needs no change
// keeps its sample values exactly.
//
// Loop points that the file declares (a WAV smpl chunk, AIFF markers) are
// reported in seconds of the converted sound, which is what a bank entry's
// loop setting takes.
//
// Library code: no file is read or written here. Uses libsndfile,
// libvorbisenc and the driver's resampler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessary::convert {

enum SoundConvertCode : int {
    kSoundConverted = 0,
    kSoundUnreadable = 1,    // libsndfile cannot read it (the reason is libsndfile's)
    kSoundNoLayout = 2,      // more than two channels and no known place for some of them
    kSoundTooLarge = 3,      // the sound passes maxOutputBytes
    kSoundBadRate = 4,       // the output rate asked for is one the output cannot hold
    kSoundEncoderRefused = 5,  // libvorbisenc takes no such stream
};

enum class SoundOutput { kWav, kOgg };

struct SoundConvertOptions {
    SoundOutput output = SoundOutput::kWav;
    // Ogg Vorbis quality on oggenc's scale, -1 (smallest) to 10 (best).
    float quality = 3.0f;
    bool mono = false;
    // The output rate. 0 keeps the file's rate when the WAV loader takes it
    // (11025, 22050, 44100, 48000 Hz) and otherwise converts to
    // `driverRate`, where the driver plays it without a further conversion.
    // A WAV output must be at one of those four; an Ogg output may be at any
    // rate from 8000 to 192000 Hz (the Ogg loader resamples it if needed).
    long rate = 0;
    long driverRate = 48000;
    bool normalize = false;
    double normalizeDbfs = -1.0;  // the peak after normalizing
    bool trim = false;
    // The converted sound may be no larger than this as 16-bit samples (the
    // driver's default limit for a sampled record); a longer file is
    // refused, from its declared length where it has one.
    uint64_t maxOutputBytes = uint64_t{256} << 20;
};

// A loop the file declares, in the file's frames and in seconds of the
// converted sound (after --trim).
struct SoundLoop {
    std::string mode;  // "forward", "backward", "alternating"
    uint64_t startFrame = 0;
    uint64_t endFrame = 0;
    uint32_t count = 0;  // 0: for ever
    double startSeconds = 0.0;
    double endSeconds = 0.0;
};

struct SoundConversionReport {
    // The file as libsndfile reads it.
    std::string sourceFormat;  // "WAV (Microsoft), Signed 24 bit PCM"
    int sourceChannels = 0;
    long sourceRate = 0;
    uint64_t sourceFrames = 0;
    std::string sourceLayout;  // the speakers of a file of more than two channels: "FL FR C LFE RL RR"

    // What was done.
    bool mixedDown = false;       // more than two channels to stereo
    bool averagedToMono = false;  // --mono on a stereo sound
    bool resampled = false;
    bool dithered = false;
    bool clipped = false;         // samples beyond full scale were held to it
    double sourcePeakDbfs = 0.0;  // before normalizing; -inf for silence
    double gainDb = 0.0;          // of --normalize
    uint64_t trimmedStart = 0;    // frames of the file dropped by --trim
    uint64_t trimmedEnd = 0;
    std::vector<SoundLoop> loops;

    // The result.
    SoundOutput output = SoundOutput::kWav;
    int channels = 0;
    long rate = 0;
    uint64_t frames = 0;
    float quality = 0.0f;  // Ogg
    size_t bytes = 0;
};

struct SoundConversionResult {
    int code = kSoundConverted;
    std::string reason;          // a sentence, when refused
    std::vector<uint8_t> bytes;  // the WAV or Ogg Vorbis file, when converted
    SoundConversionReport report;

    bool ok() const { return code == kSoundConverted; }
};

// Converts the bytes of a sound file.
SoundConversionResult ConvertSound(const uint8_t* data, size_t size, const SoundConvertOptions& options = {});

// Whether libsndfile reads the bytes (or the file) as a sound file: its
// header at least.
bool IsSoundFile(const uint8_t* data, size_t size);
bool IsSoundFile(const std::string& path);

// The report as labelled lines ("source", "channels", "rate", ...), for
// people to read.
std::vector<std::pair<std::string, std::string>> SoundReportLines(const SoundConversionReport& report);

// The rates the WAV loader takes.
bool IsWavLoaderRate(long rate);

}  // namespace tessary::convert
