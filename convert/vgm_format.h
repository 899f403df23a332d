// The VGM format as the converter reads it, versions 1.00 to 1.71: where the
// header keeps its fields, which chips its clock fields name, and how long
// every command is.
//
// A VGM file is a header of little-endian fields followed by a stream of
// one-byte commands with their operands. Version 1.50 has a 64-byte header;
// later versions grow it (up to 0x100 bytes in 1.71) and always say where the
// commands start through the data offset at 0x34. Bytes past the data start
// are commands, never header, whatever a field's offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessary::convert {

// Versions are binary-coded decimal: 0x150 is 1.50.
constexpr uint32_t kVersion150 = 0x150;
constexpr uint32_t kNewestVersion = 0x171;
// A version as people write it: 0x161 is "1.61".
std::string VersionText(uint32_t bcd);

// The YM2612's DAC sample register (port 0).
constexpr uint8_t kFmDacRegister = 0x2A;

// Offsets of the header fields (each counted from the start of the file).
namespace field {
constexpr size_t kIdentifier = 0x00;  // "Vgm "
constexpr size_t kEofOffset = 0x04;   // counted from 0x04
constexpr size_t kVersion = 0x08;
constexpr size_t kPsgClock = 0x0C;  // SN76489; bit 30: a second chip
constexpr size_t kYm2413Clock = 0x10;
constexpr size_t kGd3Offset = 0x14;     // counted from 0x14; 0 = no tag
constexpr size_t kTotalSamples = 0x18;  // at 44100 Hz
constexpr size_t kLoopOffset = 0x1C;    // counted from 0x1C; 0 = no loop point
constexpr size_t kLoopSamples = 0x20;
constexpr size_t kRate = 0x24;           // the recording's frame rate (50 or 60), informative
constexpr size_t kPsgFeedback = 0x28;    // 16 bits: the noise generator's tap pattern
constexpr size_t kPsgShiftWidth = 0x2A;  // 8 bits
constexpr size_t kPsgFlags = 0x2B;       // 8 bits, 1.51
constexpr size_t kFmClock = 0x2C;        // YM2612; bit 30: a second chip
constexpr size_t kYm2151Clock = 0x30;
constexpr size_t kDataOffset = 0x34;      // counted from 0x34
constexpr size_t kVolumeModifier = 0x7C;  // 8 bits, 1.60
constexpr size_t kLoopBase = 0x7E;        // signed 8 bits, 1.60
constexpr size_t kLoopModifier = 0x7F;    // 8 bits, 1.51: loops x m / 16, 0 means 16
}  // namespace field

// The header of version 1.50, the form the driver loads.
constexpr size_t kHeaderSize150 = 0x40;

// Clock fields: bit 30 asks for a second chip of the kind; bit 31 is a
// variant flag on some chips. The rest is the clock in Hz.
constexpr uint32_t kSecondChipBit = 0x40000000;
constexpr uint32_t kClockMask = 0x3FFFFFFF;

// The Mega Drive's clocks, which the driver's chips run at.
constexpr uint32_t kMegaDriveFmClock = 7670453;
constexpr uint32_t kMegaDrivePsgClock = 3579545;
// The Sega PSG's noise generator: taps 0x0009 on a 16-bit register.
constexpr uint16_t kSegaPsgFeedback = 0x0009;
constexpr uint8_t kSegaPsgShiftWidth = 16;

// The chips a VGM file can name, in the order of their clock fields. A
// chip's place in this list is also its chip type in the DAC stream
// commands (0x02 is the YM2612).
struct ChipField {
    uint16_t clockOffset;
    const char* name;
};
extern const ChipField kChips[];
extern const size_t kChipCount;
constexpr uint8_t kChipTypePsg = 0x00;
constexpr uint8_t kChipTypeFm = 0x02;

// The name of a chip type, or nullptr for a number the format does not use.
const char* ChipName(uint8_t chipType);

// What a command is, for the converter.
enum class CommandKind : uint8_t {
    kPsg,               // 0x50 dd
    kFmPort0,           // 0x52 aa dd
    kFmPort1,           // 0x53 aa dd
    kWait,              // 0x61 nnnn
    kWaitNtscFrame,     // 0x62: 735 samples
    kWaitPalFrame,      // 0x63: 882 samples
    kShortWait,         // 0x70-0x7F: 1-16 samples
    kEnd,               // 0x66
    kDataBlock,         // 0x67 0x66 tt ssssssss, then the data
    kPcmRamWrite,       // 0x68 0x66 cc oooooo dddddd ssssss
    kDacFromBlock,      // 0x80-0x8F: next PCM byte to the DAC, then wait 0-15
    kSeek,              // 0xE0 oooooooo: PCM bank position
    kStreamSetup,       // 0x90 ss tt pp cc
    kStreamData,        // 0x91 ss dd ll bb
    kStreamFrequency,   // 0x92 ss ffffffff
    kStreamStart,       // 0x93 ss aaaaaaaa mm llllllll
    kStreamStop,        // 0x94 ss
    kStreamStartBlock,  // 0x95 ss bbbb ff
    kGameGearStereo,    // 0x4F dd
    kSecondPsg,         // 0x30 dd
    kSecondFm,          // 0xA2 / 0xA3 aa dd
    kOtherChip,         // a chip the Mega Drive does not have, or a reserved command
    kUnknown,           // no command of the format: one byte
};

struct CommandShape {
    CommandKind kind;
    // Bytes of the command with its operands; for a data block the fixed
    // part before the data (7 bytes).
    uint8_t length;
};

// The kind and length of `command` in a file of `version` (operand lengths
// of 0x40-0x4E changed with 1.60).
CommandShape ShapeOf(uint8_t command, uint32_t version);

// Data block types.
constexpr uint8_t kBlockYm2612Pcm = 0x00;
constexpr uint8_t kLastStreamBlock = 0x3F;       // 0x00-0x3F: uncompressed stream data
constexpr uint8_t kFirstCompressedBlock = 0x40;  // 0x40-0x7E: compressed, for bank type - 0x40
constexpr uint8_t kDecompressionTable = 0x7F;
constexpr uint32_t kBlockSecondChipBit = 0x80000000;  // in a data block's size

inline uint32_t Le32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
inline uint16_t Le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace tessary::convert
