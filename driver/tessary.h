// Tessary: the sound driver of a game.
//
// A host builds one SoundDriver with a number of channels, a bank size and an
// output rate (48000 Hz, or 44100 Hz for any other request), registers sound
// files in the bank (SoundFile::SetFile), loads them (SoundFile::Load) and
// then calls Stream() once per sixtieth of a second for one frame of 16-bit
// stereo output in `mix`.
//
// Two kinds of material play side by side:
//   - Mega Drive chip logs (VGM up to 1.50, gzip-compressed VGZ, GYM), each
//     rendered on the playing channel's private copy of the YM2612 FM chip and
//     the PSG;
//   - sampled sound (RIFF WAVE, Ogg Vorbis), converted once at load time to a
//     rate that divides the output rate.
// Every channel is mixed into the frame with its own gain in dB, fade and pan.
//
// Everything runs on the host's thread, one operation at a time. The chips
// are global, so only one SoundDriver may exist at a time, and Stream() must
// not overlap any other driver call.
//
// Failures are small integer codes (0 = success). Loading never leaves
// anything half-done: a failed load changes neither the lists nor the entry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "chips/psg.h"
#include "chips/ym2612.h"

// zlib's stream handle, declared as zlib declares it so that this header does
// not need zlib.h.
typedef struct gzFile_s* gzFile;

class SoundDriver;

namespace tessary {
class MixLawCache;
class MixTables;
}  // namespace tessary

// The kind of a bank entry or of a playing channel. The two low bits tell the
// file format; the family (value & 0xFC: 4 chip log VGM, 8 chip log GYM,
// 16 sampled) selects the media list, the priority lookup and the player.
enum MediaType : int32_t {
    MEDIA_NONE = 0,
    MEDIA_VGM = 4,
    MEDIA_VGZ = 5,
    MEDIA_GYM = 8,
    MEDIA_WAV = 17,
    MEDIA_OGG = 18,
};

constexpr int32_t MEDIA_FAMILY_MASK = 0xFC;
constexpr int32_t MEDIA_FAMILY_VGM = 4;
constexpr int32_t MEDIA_FAMILY_GYM = 8;
constexpr int32_t MEDIA_FAMILY_PCM = 16;

// How the driver emulates the chips, chosen when it is built.
//   Classic  the driver's own model: renders at the output rate, cheap; its
//            envelopes, LFO and noise differ in detail from the hardware.
//   Ym2612   the hardware as the first consoles have it: the FM chip stepped
//            at its native rate with its own counters, tables and 9-bit
//            outputs, the discrete chip's DAC crossover offset ("ladder"),
//            the PSG with exact tone frequencies and its 16-bit noise.
//   Ym3438   the same with the later integrated FM chip, whose DAC is clean.
enum class ChipModel { Classic, Ym2612, Ym3438 };

// Samples per side of the largest frame (48000 Hz / 60).
constexpr int MAX_FRAME_SAMPLES = 800;

// ---------------------------------------------------------------------------
// Media records. Each begins with `priority`, owns its `data` and moves with
// it: a record is never copied, so no buffer is ever duplicated or released
// twice when a list grows or shrinks.
// ---------------------------------------------------------------------------

// A VGM or VGZ chip log: the command stream from the data start to the end of
// the file.
struct MediaVGM {
    int8_t priority = 0;
    int32_t length = 0;                  // bytes in data
    double loop = -1.0;                  // data index where playback resumes; < 0 plays once
    std::unique_ptr<uint8_t[]> data;
    uint8_t dacEnable = 0;               // written to FM register 0x2B on a sound's first frame
    int32_t blockStart = 0;              // data index of the latest data block's first sample
    // The PSG's noise shift register as the header describes it (feedback
    // taps, width in bits): the Mega Drive's 0x0009 / 16 unless the log (1.10
    // and later) names another, such as the TI chip's 0x0003 / 15.
    uint16_t psgNoiseTaps = 0x0009;
    uint8_t psgNoiseWidth = 16;

    // Fill the record with `length` bytes read from `start` of an open file.
    // Returns false (leaving the record as it was) if the bytes cannot all be
    // read, for example because the file changed under the loader.
    bool CreateFromFile(FILE* file, long start, long length, long loop);
    bool CreateFromFileGz(gzFile file, long start, long length, long loop);
};

// A GYM register dump: every byte of the file followed by the end marker 4.
struct MediaGYM {
    int8_t priority = 0;
    int32_t length = 0;                  // file size + 1
    double loop = -1.0;                  // 0.0 repeats from the start, -1.0 plays once
    std::unique_ptr<uint8_t[]> data;

    bool CreateFromFile(FILE* file, long start, long length, long loop);
};

// A sampled sound (from WAV or Ogg Vorbis) at a rate that divides the output
// rate by 1, 2 or 4. Frames keep the file's encoding: 8-bit unsigned (128 is
// silence) or 16-bit signed little-endian, mono or interleaved stereo.
struct MediaPCM {
    int8_t priority = 0;
    int32_t length = 0;                  // bytes in data, a whole number of frames
    double loop = -1.0;                  // loop point in seconds; < 0 plays once
    std::unique_ptr<uint8_t[]> data;
    int8_t numChannels = 1;              // 1 mono; anything else is stereo
    int8_t bitsPerSample = 16;           // 8 or 16
    int32_t sampleRate = 0;              // rate of the stored data
    int32_t holdPhase = 0;               // player state shared by every channel playing it
    int32_t heldLeft = 0;
    int32_t heldRight = 0;

    // Gauss-Jordan reduction of a 3 x 4 augmented matrix, in place.
    static void RREF(double matrix[3][4]);

    // Fills the record from `length` bytes of PCM data at `offset` of an open
    // file (neither closed nor rewound), converted for the driver's rate.
    // Returns 0, or LoadWAV's code 16 (the bytes cannot all be read) or 17
    // (too large to hold); on failure the record is left as it was.
    int CreateFromFile(FILE* file, long offset, long length, double loop, int8_t numChannels,
                       int8_t bitsPerSample, long sampleRate, SoundDriver* driver);
    // Fills the record by decoding a whole Ogg Vorbis file whose first
    // logical stream has `numChannels` channels at `sampleRate`. Returns 0,
    // or LoadOGG's code 4 (cannot be decoded) or 5 (too large to hold); on
    // failure the record is left as it was.
    int CreateFromOggFile(const char* fileName, double loop, int8_t numChannels, long sampleRate,
                          SoundDriver* driver);
};

// ---------------------------------------------------------------------------
// The bank
// ---------------------------------------------------------------------------

// One bank entry: a file, its kind, and the priority and loop setting its
// sound gets. A loaded entry refers to its record by (family, mediaIndex).
class SoundFile {
public:
    std::unique_ptr<char[]> fileName;    // owned copy of the path, or null
    int16_t mediaIndex = -1;             // index in the family's list; -1 = not loaded
    MediaType mediaType = MEDIA_NONE;
    int8_t priority = 0;
    double loop = 0.0;                   // < 0 plays once; >= 0 loops (unit set by the loader)

    // Name the file and its kind. A loaded entry keeps its old record until
    // it is unloaded and loaded again.
    void SetFile(const char* name, MediaType type, int8_t priority, double loop);
    // 0 handed to the loader (which may still have refused the file: then
    // mediaIndex stays -1), 1 no file name, 2 no media type, 3 already loaded.
    int Load(SoundDriver* driver);
    // 0 unloaded, 1 no media type, 2 not loaded.
    uint8_t Unload(SoundDriver* driver);
};

// ---------------------------------------------------------------------------
// Channels
// ---------------------------------------------------------------------------

// One playing voice: a reference to a loaded record, the playback controls,
// the samples its player renders for the current frame and a complete private
// copy of both chips.
class SoundChannel {
public:
    float gainDb = 0.0f;                 // channel gain in decibels
    int8_t fade = 0;                     // fade toward silence, in steps of 1/128
    int8_t pan = 0;                      // 0 centre, < 0 left, > 0 right
    uint8_t spare = 0;                   // kept for the host; not applied
    float speed = 1.0f;                  // multiplies both tempo and pitch of chip logs
    float tempo = 1.0f;                  // chip-log playback rate
    float pitch = 1.0f;                  // chip-log frequency multiplier
    int16_t pitchOffset = 0;             // added to FM F-numbers, subtracted from PSG periods
    int16_t mediaIndex = -1;             // < 0: the channel is free
    MediaType mediaType = MEDIA_NONE;
    uint16_t age = 0;                    // frames mixed since the start (wraps)
    int32_t position = -1;               // player's read position in the record's data
    int32_t dataPosition = 0;            // VGM: next DAC sample byte in the data block
    int32_t renderLeft[MAX_FRAME_SAMPLES] = {};
    int32_t renderRight[MAX_FRAME_SAMPLES] = {};
    int16_t dacSample = 0;               // last VGM DAC byte b as (b + 128) mod 256
    uint8_t restart = 0;                 // set at a start: the player resets on the first frame
    float pendingSamples = 0.0f;         // chip logs: output samples owed before the next command
    // Chip logs: block / F-number high byte of each FM channel (registers
    // 0xA4-0xA6 of both banks) as the log last wrote it, before the
    // channel's pitch controls changed it in the chip.
    uint8_t fmSongFrequencyHigh[6] = {};
    YM2612_State fmState;
    PSG_State psgState;

    // Copies the global chip states in and leaves the channel free.
    SoundChannel();

    void PlaySound(int16_t entry, float gain, int8_t fade, int8_t pan, uint8_t spare,
                   SoundDriver* driver);
    void StopSound();

    // Players: render one frame of the record into renderLeft/renderRight.
    void StreamVGM(MediaVGM* record, SoundDriver* driver);
    void StreamGYM(MediaGYM* record, SoundDriver* driver);
    void StreamPCM(MediaPCM* record, SoundDriver* driver);

    // Mixes this frame into driver->mix, then counts the frame in `age`.
    void MixSound(SoundDriver* driver);
};

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

class SoundDriver {
public:
    std::unique_ptr<SoundChannel[]> channels;
    std::unique_ptr<SoundFile[]> bank;
    std::vector<MediaVGM> vgmList;
    std::vector<MediaGYM> gymList;
    std::vector<MediaPCM> pcmList;
    int16_t bankSize = 0;
    int16_t vgmCount = 0;                // always vgmList.size()
    int16_t gymCount = 0;
    int16_t pcmCount = 0;
    float masterGainDb = 0.0f;           // added to every channel's gain
    int8_t masterFade = 0;               // added to every channel's fade
    int8_t channelCount = 0;
    int32_t rate = 48000;
    ChipModel chipModel = ChipModel::Classic;  // as built; fixed for the driver's life
    int16_t mix[2][MAX_FRAME_SAMPLES] = {};  // the frame: left side, then right side
    // Diagnostics: how many samples wrapped around 16 bits since
    // construction, within a chip-log channel (its chips together beyond the
    // range of a sample) or in the additions into `mix` (the mix has no
    // clipping stage). A wrap is heard as a click.
    uint64_t wrappedSamples = 0;
    // The mixing law's results remembered per setting (made at the first mix).
    std::unique_ptr<tessary::MixLawCache> mixLawCache;

    // rate: 48000, or 44100 for any other value. Initialises both chips as
    // `model` emulates them; every channel gets its own copy.
    SoundDriver(int8_t channelCount, int16_t bankSize, int32_t rate, ChipModel model = ChipModel::Classic);
    ~SoundDriver();
    SoundDriver(const SoundDriver&) = delete;
    SoundDriver& operator=(const SoundDriver&) = delete;

    // Samples per side in one frame: 800 at 48000 Hz, 735 at 44100 Hz.
    int FrameSamples() const { return rate / 60; }

    void CreateChannels(int8_t count);
    void SetBankSize(int16_t count);

    // Starts bank entry `entry` on a channel: a free one first, else the
    // oldest sound of the lowest priority not above the entry's. Returns the
    // channel index, or -1 when no channel could be taken.
    int8_t PlaySound(int16_t entry, float gain, int8_t fade, int8_t pan, uint8_t spare);
    // Stops every channel that plays the entry's record.
    void StopSound(int16_t entry);

    // Renders and mixes one frame into `mix`.
    void Stream();
    // Mixes one stereo sample into slot `index` of both sides of `mix`
    // through the decibel law.
    void MixSample(int16_t left, int16_t right, float gainDb, int8_t fade, int8_t pan,
                   uint8_t spare, uint16_t index);
    // The law's tables for a channel setting under the current master
    // settings.
    tessary::MixTables& MixLawTables(float gainDb, int8_t fade, int8_t pan);

    // Loaders: 0 on success, else the loader's code. On failure nothing is
    // appended and the entry is untouched.
    int LoadVGM(const char* path, SoundFile* entry);
    int LoadVGZ(const char* path, SoundFile* entry);
    int LoadGYM(const char* path, SoundFile* entry);
    int LoadWAV(const char* path, SoundFile* entry);
    int LoadOGG(const char* path, SoundFile* entry);
    int LoadPCM(const char* path, SoundFile* entry);

    // Remove the entry's record from its list, stopping the channels that
    // play it and renumbering the references behind it. Return 0.
    int UnloadVGM(SoundFile* entry);
    int UnloadGYM(SoundFile* entry);
    int UnloadPCM(SoundFile* entry);

    // The priority of the sound a busy channel plays.
    int8_t ChannelPriority(const SoundChannel& channel) const;
};

// The loader of a media type (LoadVGM, LoadVGZ, ...), or null for a type that
// has none. SoundFile::Load dispatches through it and hides the loader's
// code; a host that wants the code calls the loader itself:
//     if (auto load = LoaderFor(entry.mediaType)) code = (driver.*load)(path, &entry);
using MediaLoader = int (SoundDriver::*)(const char* path, SoundFile* entry);
MediaLoader LoaderFor(MediaType type);
