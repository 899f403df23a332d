/*
 * Holds the lookups for reading a VGM log: version numbers as text, chip names by type, and the
 * kind and length of each command. ShapeOf is what lets a reader step from one command to the
 * next, so a wrong length there would make operands read as commands.
 */
#include "convert/vgm_format.h"

#include <cstdio>

namespace tessary::convert {

std::string VersionText(uint32_t bcd) {
    char text[16];
    // Hex digits print BCD as it reads: 0x150 gives "1.50", and the two-digit minimum keeps 0x105
    // as "1.05". The mask bounds the text at seven characters, well within the buffer.
    std::snprintf(text, sizeof text, "%X.%02X", bcd >> 8 & 0xFFFF, bcd & 0xFF);
    return text;
}

// Order matters as much as content: an entry inserted in the middle would rename every chip type
// after it. The offsets are not evenly spaced, since other header fields lie between some clocks.
const ChipField kChips[] = {
    {0x0C, "SN76489"}, {0x10, "YM2413"},   {0x2C, "YM2612"},  {0x30, "YM2151"},     {0x38, "Sega PCM"},
    {0x40, "RF5C68"},  {0x44, "YM2203"},   {0x48, "YM2608"},  {0x4C, "YM2610"},     {0x50, "YM3812"},
    {0x54, "YM3526"},  {0x58, "Y8950"},    {0x5C, "YMF262"},  {0x60, "YMF278B"},    {0x64, "YMF271"},
    {0x68, "YMZ280B"}, {0x6C, "RF5C164"},  {0x70, "32X PWM"}, {0x74, "AY8910"},     {0x80, "Game Boy DMG"},
    {0x84, "NES APU"}, {0x88, "MultiPCM"}, {0x8C, "uPD7759"}, {0x90, "OKIM6258"},   {0x98, "OKIM6295"},
    {0x9C, "K051649"}, {0xA0, "K054539"},  {0xA4, "HuC6280"}, {0xA8, "C140"},       {0xAC, "K053260"},
    {0xB0, "Pokey"},   {0xB4, "QSound"},   {0xB8, "SCSP"},    {0xC0, "WonderSwan"}, {0xC4, "VSU"},
    {0xC8, "SAA1099"}, {0xCC, "ES5503"},   {0xD0, "ES5506"},  {0xD8, "X1-010"},     {0xDC, "C352"},
    {0xE0, "GA20"},    {0xE4, "Mikey"},
};
const size_t kChipCount = sizeof kChips / sizeof kChips[0];

// The table's 42 entries cover types 0x00 to 0x29. A type with bit 7 set for a second chip, such
// as 0x82, gives nullptr unless the caller masks that bit off first.
const char* ChipName(uint8_t chipType) { return chipType < kChipCount ? kChips[chipType].name : nullptr; }

// Exact commands are matched before the ranges, because some lie inside one: 0x52 and 0xA2 would
// otherwise count as another chip's.
CommandShape ShapeOf(uint8_t command, uint32_t version) {
    using K = CommandKind;
    switch (command) {
        case 0x30: return {K::kSecondPsg, 2};
        case 0x4F: return {K::kGameGearStereo, 2};
        case 0x50: return {K::kPsg, 2};
        case 0x52: return {K::kFmPort0, 3};
        case 0x53: return {K::kFmPort1, 3};
        case 0x61: return {K::kWait, 3};
        case 0x62: return {K::kWaitNtscFrame, 1};
        case 0x63: return {K::kWaitPalFrame, 1};
        case 0x66: return {K::kEnd, 1};
        // The length stops at the size field; the reader must add the block's own size to get past
        // the data.
        case 0x67: return {K::kDataBlock, 7};
        case 0x68: return {K::kPcmRamWrite, 12};
        case 0x90: return {K::kStreamSetup, 5};
        case 0x91: return {K::kStreamData, 5};
        case 0x92: return {K::kStreamFrequency, 6};
        case 0x93: return {K::kStreamStart, 11};
        case 0x94: return {K::kStreamStop, 2};
        case 0x95: return {K::kStreamStartBlock, 5};
        case 0xA2:
        case 0xA3: return {K::kSecondFm, 3};
        case 0xE0: return {K::kSeek, 5};
        default: break;
    }
    if (command >= 0x70 && command <= 0x7F) return {K::kShortWait, 1};
    if (command >= 0x80 && command <= 0x8F) return {K::kDacFromBlock, 1};
    // Other chips, by range: one operand byte for 0x31-0x3F, two for
    // 0x40-0x4E (one before 1.60), two for 0x51-0x5F and 0xA0-0xBF, three
    // for 0xC0-0xDF, four for 0xE1-0xFF.
    if (command >= 0x31 && command <= 0x3F) return {K::kOtherChip, 2};
    // Command 0x41 takes 2 bytes in a 1.51 file but 3 in a 1.61 file.
    if (command >= 0x40 && command <= 0x4E) return {K::kOtherChip, static_cast<uint8_t>(version >= 0x160 ? 3 : 2)};
    if (command >= 0x51 && command <= 0x5F) return {K::kOtherChip, 3};
    if (command >= 0xA0 && command <= 0xBF) return {K::kOtherChip, 3};
    if (command >= 0xC0 && command <= 0xDF) return {K::kOtherChip, 4};
    if (command >= 0xE1) return {K::kOtherChip, 5};
    // One byte, so a reader that skips unknown commands still moves forward.
    return {K::kUnknown, 1};
}

}  // namespace tessary::convert
