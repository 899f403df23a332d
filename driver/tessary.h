// Tessary: the sound driver of a game.
//
// A host builds one SoundDriver with a number of channels, a bank size and an
// output rate (48000 Hz, or 44100 Hz for any other request), registers sound
// files in the bank (SoundFile::SetFile), loads them (SoundFile::Load, or
// LoadWithResult for the code and its words, or LoadFromMemory from a buffer
// it owns), starts them (SoundDriver::PlaySound) and then calls Stream() once
// per sixtieth of a second for one frame of 16-bit stereo output in `mix`.
// docs/library.md is the guide; this header documents every call.
//
// Two kinds of material play side by side:
//   - Mega Drive chip logs (VGM up to 1.50, gzip-compressed VGZ, GYM), each
//     rendered on the playing channel's private copy of the YM2612 FM chip and
//     the PSG;
//   - sampled sound (RIFF WAVE, Ogg Vorbis), converted once at load time to a
//     rate that divides the output rate (by 1, 2 or 4).
// Every channel is mixed into the frame with its own gain in dB, fade and pan.
//
// Everything runs on one thread of the host's, one operation at a time:
// nothing is locked inside. The chips are global, so only one SoundDriver may
// exist at a time, and Stream() must not overlap any other driver call. (An
// audio callback on another thread takes finished frames from a queue, or
// every driver call is made under one lock: docs/library.md shows both.)
//
// Failures are small integer codes (0 = success), LoadErrorText puts a
// loader's code in words. Loading never leaves anything half-done: a failed
// load changes neither the lists nor the entry. Public fields may be read at
// any time between calls; the ones a host is meant to write are the
// channel controls (gain to mutedVoices) and the master gain and fade.
#pragma once

#include <cstddef>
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

// The family of a type is `type & MEDIA_FAMILY_MASK`.
constexpr int32_t MEDIA_FAMILY_MASK = 0xFC;
constexpr int32_t MEDIA_FAMILY_VGM = 4;
constexpr int32_t MEDIA_FAMILY_GYM = 8;
constexpr int32_t MEDIA_FAMILY_PCM = 16;

// Result codes every loader shares. A format's own codes run from 1 (the
// file cannot be opened) up to at most 31 (see LoadErrorText); these lie
// above all of them.
constexpr int LOAD_ENTRY_LOADED = 32;   // the entry already holds a record: unload it first
constexpr int LOAD_NO_LOADER = 33;      // the media type has no loader (MEDIA_NONE or an unknown value)
constexpr int LOAD_NO_FILE_NAME = 34;   // SoundFile::LoadWithResult: the entry names no file
constexpr int LOAD_OVER_LIMIT = 35;     // the record would pass SoundDriver::loadLimits

// How large one loaded record may be, in the bytes it keeps: a sampled sound
// after its conversion to the stored rate, a chip log's command data. A load
// that would pass its limit is refused with LOAD_OVER_LIMIT before the memory
// is spent: at once where the file tells its length (a WAV data size, the
// packets of an Ogg Vorbis stream, a VGM file's size, a gzip trailer), else
// as soon as the bytes decoded pass it. The defaults lie far above any real
// game asset (256 MiB holds 23 minutes of 48000 Hz stereo, 64 MiB an hour and
// a half of a chip log that plays DAC samples throughout) and far below what would stall or starve a game: a crafted
// file of a few hundred kilobytes can expand to gigabytes. A host may raise
// or lower them between loads; a record never passes 2 GiB whatever they say.
struct LoadLimits {
    uint64_t sampledBytes = uint64_t{256} << 20;  // WAV, Ogg Vorbis: stored sample bytes
    uint64_t chipLogBytes = uint64_t{64} << 20;   // VGM, VGZ (uncompressed), GYM
};

// The voices of a chip-log channel, as bits of SoundChannel::mutedVoices:
// the six FM channels, the DAC (which sounds in place of FM channel 6 while
// it is on), the three PSG tones and the PSG noise.
constexpr uint16_t VOICE_FM1 = 1u << 0;
constexpr uint16_t VOICE_FM2 = 1u << 1;
constexpr uint16_t VOICE_FM3 = 1u << 2;
constexpr uint16_t VOICE_FM4 = 1u << 3;
constexpr uint16_t VOICE_FM5 = 1u << 4;
constexpr uint16_t VOICE_FM6 = 1u << 5;
constexpr uint16_t VOICE_DAC = 1u << 6;
constexpr uint16_t VOICE_PSG1 = 1u << 7;
constexpr uint16_t VOICE_PSG2 = 1u << 8;
constexpr uint16_t VOICE_PSG3 = 1u << 9;
constexpr uint16_t VOICE_NOISE = 1u << 10;
constexpr uint16_t VOICE_ALL = (1u << 11) - 1;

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
// the file. The loader makes it; a host only reads it.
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
    // The same from an open zlib stream: `start` and `length` count
    // uncompressed bytes, and the buffer grows only with what really
    // decompresses.
    bool CreateFromFileGz(gzFile file, long start, long length, long loop);
};

// A GYM register dump: every byte of the file followed by the end marker 4.
struct MediaGYM {
    int8_t priority = 0;
    int32_t length = 0;                  // file size + 1
    double loop = -1.0;                  // 0.0 repeats from the start, -1.0 plays once
    std::unique_ptr<uint8_t[]> data;

    // Fill the record with `length` - 1 bytes from `start` of an open file
    // and the end marker. False (the record as it was) when they cannot all
    // be read.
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
    int32_t holdPhase = 0;               // player state shared by every channel playing it:
    int32_t heldLeft = 0;                //   the slot of the hold pattern and the frame
    int32_t heldRight = 0;               //   repeated (see pcm_player.cpp)

    // Gauss-Jordan reduction of a 3 x 4 augmented matrix, in place.
    static void RREF(double matrix[3][4]);

    // Fills the record from `length` bytes of PCM data at `offset` of an open
    // file (neither closed nor rewound), converted for the driver's rate.
    // Returns 0, or LoadWAV's code 16 (the bytes cannot all be read), 17
    // (too large to hold) or LOAD_OVER_LIMIT; on failure the record is left
    // as it was.
    int CreateFromFile(FILE* file, long offset, long length, double loop, int8_t numChannels,
                       int8_t bitsPerSample, long sampleRate, SoundDriver* driver);
    // Fills the record by decoding a whole Ogg Vorbis file whose first
    // logical stream has `numChannels` channels at `sampleRate`. Returns 0,
    // or LoadOGG's code 4 (cannot be decoded), 5 (too large to hold) or
    // LOAD_OVER_LIMIT; on failure the record is left as it was.
    int CreateFromOggFile(const char* fileName, double loop, int8_t numChannels, long sampleRate,
                          SoundDriver* driver);
};

// ---------------------------------------------------------------------------
// The bank
// ---------------------------------------------------------------------------

// What a load came to: the code and the same in words (LoadErrorText).
struct LoadResult {
    int code = 0;                        // 0 loaded; else the loader's code or a LOAD_ code
    const char* text = "loaded";         // static text, never null
    explicit operator bool() const { return code == 0; }
};

// One bank entry: a file, its kind, and the priority and loop setting its
// sound gets. A loaded entry refers to its record by (family, mediaIndex),
// the family being that of the type it was loaded as (RecordType).
class SoundFile {
public:
    std::unique_ptr<char[]> fileName;    // owned copy of the path, or null
    int16_t mediaIndex = -1;             // index in the family's list; -1 = not loaded
    MediaType mediaType = MEDIA_NONE;    // the kind to load (SetFile)
    int8_t priority = 0;
    double loop = 0.0;                   // < 0 plays once; >= 0 loops (unit set by the loader)
    MediaType loadedType = MEDIA_NONE;   // the kind the record was loaded as; MEDIA_NONE while not loaded

    // Name the file and its kind. A loaded entry keeps its old record, and
    // the type it was loaded as, until it is unloaded and loaded again: it
    // plays, stops and unloads that record even when `type` names another
    // family.
    void SetFile(const char* name, MediaType type, int8_t priority, double loop);
    // The type through which the entry's record is found: loadedType, or
    // mediaType for an entry linked to a record by hand (loadedType unset).
    MediaType RecordType() const { return loadedType != MEDIA_NONE ? loadedType : mediaType; }
    // 0 handed to the loader (which may still have refused the file: then
    // mediaIndex stays -1), 1 no file name, 2 no media type, 3 already loaded.
    int Load(SoundDriver* driver);
    // Loads the named file as Load does and tells what came of it: 0, the
    // loader's own code, LOAD_NO_FILE_NAME, LOAD_NO_LOADER (no media type,
    // or one no loader reads) or LOAD_ENTRY_LOADED; with the words for it.
    LoadResult LoadWithResult(SoundDriver* driver);
    // Loads the entry's media type from `size` bytes at `bytes` (see
    // SoundDriver::LoadFromMemory); the entry needs no file name. The codes
    // of LoadWithResult; code 1 with no bytes given (null with a size) says so.
    LoadResult LoadFromMemory(SoundDriver* driver, const void* bytes, size_t size);
    // Removes the entry's record (the channels playing it stop) and leaves
    // the entry set, ready to load again. 0 unloaded, 1 no media type,
    // 2 not loaded.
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
    // Controls a host writes at any time between frames (PlaySound sets
    // them; pitch, tempo and pitchOffset act on chip logs only, at the log's
    // next frequency write, and sampled sounds ignore them).
    float gainDb = 0.0f;                 // channel gain in decibels
    int8_t fade = 0;                     // fade toward silence, in steps of 1/128
    int8_t pan = 0;                      // 0 centre, < 0 left, > 0 right (8 halves the far side)
    uint8_t spare = 0;                   // kept for the host; not applied
    float speed = 1.0f;                  // multiplies both tempo and pitch of chip logs
    float tempo = 1.0f;                  // chip-log playback rate
    float pitch = 1.0f;                  // chip-log frequency multiplier
    int16_t pitchOffset = 0;             // added to FM F-numbers, subtracted from PSG periods

    // The sound and the player's state: the driver's, for a host to read.
    int16_t mediaIndex = -1;             // < 0: the channel is free
    MediaType mediaType = MEDIA_NONE;    // the type the playing record was loaded as
    uint16_t age = 0;                    // frames mixed since the start (wraps)
    int32_t position = -1;               // player's read position in the record's data
    int32_t dataPosition = 0;            // VGM: next DAC sample byte in the data block
    int32_t renderLeft[MAX_FRAME_SAMPLES] = {};   // the player's samples of this frame (low 16 bits)
    int32_t renderRight[MAX_FRAME_SAMPLES] = {};
    int16_t dacSample = 0;               // last VGM DAC byte b as (b + 128) mod 256
    uint8_t restart = 0;                 // set at a start: the player resets on the first frame
    uint8_t paused = 0;                  // Stream skips the channel: nothing renders, age stands
    // Chip logs: VOICE_ bits of the voices kept silent, in every chip model.
    // Only their output is held back: they play on unheard, so unmuting
    // brings each back where it would be (in the classic model the PSG noise
    // register stands still while muted; in the hardware models the output
    // filter smooths a mute or an unmute over 0.6 ms). With none muted the
    // render is exactly the plain one. PlaySound clears it.
    uint16_t mutedVoices = 0;
    float pendingSamples = 0.0f;         // chip logs: output samples owed before the next command
    // Chip logs: block / F-number high byte of each FM channel (registers
    // 0xA4-0xA6 of both banks) as the log last wrote it, before the
    // channel's pitch controls changed it in the chip.
    uint8_t fmSongFrequencyHigh[6] = {};
    YM2612_State fmState;                // the channel's private chips, swapped in for its frame
    PSG_State psgState;

    // Copies the global chip states in and leaves the channel free.
    SoundChannel();

    // Sets this channel up for bank entry `entry` of `driver` (the step of
    // SoundDriver::PlaySound after a channel is chosen): the entry's record,
    // the given gain, fade, pan and spare, every other control at its start
    // value. An entry outside the bank (or no driver) changes nothing; an
    // entry without a record leaves the channel free.
    void PlaySound(int16_t entry, float gain, int8_t fade, int8_t pan, uint8_t spare,
                   SoundDriver* driver);
    // Frees the channel (mediaIndex -1, mediaType MEDIA_NONE, position -1).
    void StopSound();
    // Whether the channel holds a sound (paused or not).
    bool IsPlaying() const { return mediaIndex >= 0; }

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

// The one object a host holds: the bank, the three media lists, the channels
// and the frame. The array sizes (channelCount, bankSize, the counts) and the
// lists are the driver's to change; a host reads them.
class SoundDriver {
public:
    std::unique_ptr<SoundChannel[]> channels;  // channelCount channels
    std::unique_ptr<SoundFile[]> bank;         // bankSize entries
    std::vector<MediaVGM> vgmList;       // loaded VGM and VGZ logs
    std::vector<MediaGYM> gymList;       // loaded GYM logs
    std::vector<MediaPCM> pcmList;       // loaded WAV and Ogg Vorbis sounds
    int16_t bankSize = 0;
    int16_t vgmCount = 0;                // always vgmList.size()
    int16_t gymCount = 0;
    int16_t pcmCount = 0;
    float masterGainDb = 0.0f;           // added to every channel's gain
    int8_t masterFade = 0;               // added to every channel's fade
    int8_t channelCount = 0;
    int32_t rate = 48000;                // output rate: 48000 or 44100 (frames never pass 800 samples)
    ChipModel chipModel = ChipModel::Classic;  // as built; fixed for the driver's life
    LoadLimits loadLimits;               // the largest record a load may make (a host may change them)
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

    // Samples per side in one frame: 800 at 48000 Hz, 735 at 44100 Hz. Held
    // to 0 ... MAX_FRAME_SAMPLES whatever a host writes into `rate`, so no
    // frame ever passes the end of `mix` or of a channel's render slots.
    int FrameSamples() const {
        const int32_t samples = rate / 60;
        return samples < 0 ? 0 : samples > MAX_FRAME_SAMPLES ? MAX_FRAME_SAMPLES : samples;
    }

    // Replaces the channels by `count` free ones (their sounds are gone).
    void CreateChannels(int8_t count);
    // Replaces the bank by `count` empty entries. Records loaded through the
    // old entries stay in their lists, and their sounds play on; they are
    // released with the driver.
    void SetBankSize(int16_t count);

    // Starts bank entry `entry` on a channel: a free one first, else the
    // oldest sound of the lowest priority not above the entry's. Returns the
    // channel index, or -1 when no channel could be taken or the entry holds
    // no sound (outside the bank, not loaded, or its load was refused): then
    // no channel is touched.
    int8_t PlaySound(int16_t entry, float gain, int8_t fade, int8_t pan, uint8_t spare);
    // Stops every channel that plays the entry's record.
    void StopSound(int16_t entry);

    // Whether channel `channel` holds a sound, paused or not (false for an
    // index outside the channels).
    bool IsChannelPlaying(int channel) const;
    // Whether any channel holds the entry's sound, paused or not (false for
    // an entry outside the bank or without a sound).
    bool IsEntryPlaying(int16_t entry) const;
    // Pause holds a channel where it is: Stream renders and mixes nothing for
    // it and its age stands, while its chips, its read position and its
    // controls stay as they are, so Resume carries on with exactly the
    // samples that would have come next. A paused channel still holds its
    // sound (it counts as busy when PlaySound picks a channel, and a stop or
    // an unload ends it). Starting a sound on the channel clears the pause.
    // Indices outside the channels are ignored.
    void PauseChannel(int channel);
    void ResumeChannel(int channel);

    // Renders and mixes one frame into `mix`: FrameSamples() samples per
    // side, every playing channel that is not paused. Call it once per
    // sixtieth of a second (or as fast as needed when rendering ahead).
    void Stream();
    // Mixes one stereo sample into slot `index` of both sides of `mix`
    // through the decibel law.
    void MixSample(int16_t left, int16_t right, float gainDb, int8_t fade, int8_t pan,
                   uint8_t spare, uint16_t index);
    // The law's tables for a channel setting under the current master
    // settings.
    tessary::MixTables& MixLawTables(float gainDb, int8_t fade, int8_t pan);

    // Loaders: 0 on success, else the loader's code. On failure nothing is
    // appended and the entry is untouched. An entry that already holds a
    // record is refused with LOAD_ENTRY_LOADED before the file is opened.
    int LoadVGM(const char* path, SoundFile* entry);
    int LoadVGZ(const char* path, SoundFile* entry);
    int LoadGYM(const char* path, SoundFile* entry);
    int LoadWAV(const char* path, SoundFile* entry);
    int LoadOGG(const char* path, SoundFile* entry);
    // Reads nothing and returns 0: no media type leads to it.
    int LoadPCM(const char* path, SoundFile* entry);
    // Loads a file of `type` from `size` bytes at `bytes`, a buffer the host
    // owns (an entry of an asset archive, say) and may release as soon as
    // the call returns: the record keeps its own copy of what it needs. The
    // same checks, codes and all-or-nothing rule as the file loaders, which
    // read their files through the same code: the same bytes give the same
    // record. Code 1 is also given for no bytes (null with a size);
    // LOAD_NO_LOADER a type with no loader.
    int LoadFromMemory(MediaType type, const void* bytes, size_t size, SoundFile* entry);

    // Remove the entry's record from its list, stopping the channels that
    // play it and renumbering the references behind it. Return 0.
    int UnloadVGM(SoundFile* entry);
    int UnloadGYM(SoundFile* entry);
    int UnloadPCM(SoundFile* entry);

    // The priority of the sound a busy channel plays (the lowest there is
    // for a channel without a record).
    int8_t ChannelPriority(const SoundChannel& channel) const;
};

// The loader of a media type (LoadVGM, LoadVGZ, ...), or null for a type that
// has none. SoundFile::Load dispatches through it and hides the loader's
// code; SoundFile::LoadWithResult gives the code and its words.
using MediaLoader = int (SoundDriver::*)(const char* path, SoundFile* entry);
MediaLoader LoaderFor(MediaType type);

// A loader's result code in words, e.g. LoadErrorText(MEDIA_WAV, 10) is
// "the sample rate is not 11025, 22050, 44100 or 48000 Hz". "loaded" for 0,
// "refused by the loader" for a code the type's loader does not give. The
// text is static: never null, never to be freed.
const char* LoadErrorText(MediaType type, int code);
