// Converting VGM logs of any version from 1.00 to 1.71 into the VGM 1.50
// form the driver loads.
//
// The driver's loader takes VGM up to 1.50; the files people have today are
// mostly newer (trackers write 1.60-1.71, logged game music plays its PCM
// drums through the DAC stream commands of 1.60). ConvertVgm takes the bytes
// of such a file, plain or gzip-compressed, and gives back either the bytes
// of an equivalent 1.50 file or a refusal with its reason, together with a
// report of what was changed or dropped. A file of version 1.50 or older
// comes back unchanged, byte for byte (decompressed, if it was gzip).
//
// What is carried over: the writes of the first YM2612 and SN76489, the
// waits, the end, the loop point (at the same musical point, with the loop
// offset, loop length and total length recomputed), the GD3 tag; the
// YM2612's PCM from its data blocks, compressed ones decompressed, all in
// one data block at the start; the DAC streams of the first YM2612,
// simulated and written as 0x80-0x8F / 0xE0 commands (or plain register
// writes where the data pointer cannot follow them) at the samples where a
// stream player sends their bytes.
//
// What is dropped and counted: the second chips, every other chip's commands,
// streams and data blocks, Game Gear stereo (0x4F), PCM RAM writes (0x68),
// and the header fields that 1.50 has no room for (the report names them).
//
// Library code: no tool, no file, no Allegro. Uses zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessary::convert {

// Result codes, in the order of the checks.
enum ConvertCode : int {
    kConverted = 0,
    kNotVgm = 1,           // no "Vgm " identifier (nor a gzip file holding one)
    kDamagedGzip = 2,      // the gzip stream is damaged or ends early
    kTooShort = 3,         // shorter than the 64-byte header
    kVersionTooNew = 4,    // newer than 1.71
    kBadDataOffset = 5,    // the data offset points into the header or past the end
    kNoMegaDriveChip = 6,  // neither a YM2612 nor an SN76489
    kTooLarge = 7,         // beyond the limits below
};

// Bounds on what one conversion may cost.
struct ConvertLimits {
    size_t maxInputBytes = size_t{256} << 20;  // the file, decompressed
    size_t maxPcmBytes = size_t{256} << 20;    // every data block, decompressed
    // The DAC streams' writes may add at most this many bytes plus four
    // times the input and its PCM; a stream at a great frequency across a
    // long log (2^32 commands at 1 Hz, or a loop at 4 GHz) stops there, and
    // the report says so.
    size_t streamBytesBase = size_t{64} << 20;
};

// A count of something carried or dropped, with what it is in words.
struct Tally {
    std::string what;
    uint64_t count = 0;
};

// One DAC stream of the log.
struct StreamReport {
    uint8_t id = 0;
    uint8_t chipType = 0;  // bit 7: second chip
    uint8_t port = 0;
    uint8_t reg = 0;
    bool carried = false;    // a stream of the first YM2612, played into the output
    uint32_t frequency = 0;  // the last one set
    uint64_t starts = 0;
    uint64_t writes = 0;       // bytes sent
    uint64_t plainWrites = 0;  // of them, as register writes rather than 0x8n
    uint64_t ranPastEnd = 0;   // starts that ended at the end of their data
};

struct ConversionReport {
    uint32_t sourceVersion = 0;  // binary-coded decimal
    bool gzipInput = false;
    bool unchanged = false;  // 1.50 or older: the bytes as they were
    size_t inputBytes = 0;   // decompressed
    size_t outputBytes = 0;

    // Chips, from the header's clocks (flag bits removed).
    uint32_t psgClock = 0;
    uint32_t fmClock = 0;
    bool secondPsg = false;
    bool secondFm = false;
    std::vector<std::string> otherChips;  // every other chip with a clock

    // Header fields 1.50 has no room for, or that the driver does not use.
    uint16_t psgFeedback = 0;
    uint8_t psgShiftWidth = 0;
    uint8_t psgFlags = 0;
    int volumeModifier = 0;  // v of volume x 2^(v/32), -63..192
    int loopBase = 0;        // signed
    int loopModifier = 16;   // sixteenths; a 0 in the file means 16

    // Commands carried and dropped.
    std::vector<Tally> carried;
    std::vector<Tally> dropped;
    std::vector<StreamReport> streams;
    uint64_t streamWrites = 0;
    bool streamsCapped = false;

    // Data blocks.
    uint64_t pcmBlocks = 0;         // YM2612 PCM blocks, compressed ones included
    uint64_t compressedBlocks = 0;  // of them, decompressed
    uint64_t pcmBytes = 0;          // the output's data block
    std::vector<Tally> droppedBlocks;

    // Time at 44100 Hz: what the header said, and what the commands hold.
    uint32_t headerTotalSamples = 0;
    uint32_t headerLoopSamples = 0;
    uint64_t totalSamples = 0;
    bool loops = false;
    uint64_t loopSamples = 0;
    uint64_t loopStartSample = 0;

    // The GD3 tag.
    bool gd3Kept = false;
    std::string title;
    std::string game;
    std::string author;

    // Everything else worth knowing: damage found and how it was handled.
    std::vector<std::string> notes;
};

struct ConversionResult {
    int code = kConverted;
    std::string reason;        // a sentence, when refused
    std::vector<uint8_t> vgm;  // the VGM 1.50 file, when converted
    ConversionReport report;

    bool ok() const { return code == kConverted; }
};

// Converts the bytes of a VGM or VGZ file.
ConversionResult ConvertVgm(const uint8_t* data, size_t size, const ConvertLimits& limits = {});

// The report as labelled lines ("chips", "streams", ...), for people to read.
std::vector<std::pair<std::string, std::string>> ReportLines(const ConversionReport& report);

// The number of loops a player plays when asked for `wanted`, as the header
// modifies it: (wanted - loop base) x modifier / 16, at least 1.
int LoopsToPlay(int wanted, const ConversionReport& report);

// The gain in decibels of the header's volume modifier.
double VolumeModifierDb(const ConversionReport& report);

}  // namespace tessary::convert
