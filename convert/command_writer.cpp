/*
 * Commands are appended to one byte vector, while two pieces of state link the calls: where the
 * player's data pointer stands, and whether the last byte is a 0x80 still open to a wait.
 * Appending through Command closes that 0x80, so a wait joins it only if nothing came between.
 */
#include "convert/command_writer.h"

namespace tessary::convert {
namespace {

constexpr uint64_t kLongestWait = 0xFFFF;
constexpr uint64_t kNtscFrame = 735;
constexpr uint64_t kPalFrame = 882;
constexpr uint64_t kLongestShortWait = 16;   // 0x70-0x7F: 1-16 samples
constexpr uint64_t kLongestFoldedWait = 15;  // 0x80-0x8F: 0-15 samples

}  // namespace

void CommandWriter::Command(const uint8_t* command, size_t length) {
    bytes_.insert(bytes_.end(), command, command + length);
    foldInto_ = kNoFold;
}

void CommandWriter::Command(std::initializer_list<uint8_t> command) { Command(command.begin(), command.size()); }

void CommandWriter::Wait(uint64_t samples) {
    while (samples > kLongestWait) {
        Command({0x61, 0xFF, 0xFF});
        samples -= kLongestWait;
    }
    if (samples == 0) return;
    // Folding is tried before the separate forms: after a DAC byte a wait of 5 turns 0x80 into
    // 0x85, while 16 does not fit and becomes 0x7F.
    if (foldInto_ != kNoFold && samples <= kLongestFoldedWait) {
        bytes_[foldInto_] = static_cast<uint8_t>(0x80 | samples);
        foldInto_ = kNoFold;
    } else if (samples <= kLongestShortWait) {
        bytes_.push_back(static_cast<uint8_t>(0x70 + samples - 1));
        foldInto_ = kNoFold;
    } else if (samples == kNtscFrame) {
        Command({0x62});
    } else if (samples == kPalFrame) {
        Command({0x63});
    } else {
        Command({0x61, static_cast<uint8_t>(samples), static_cast<uint8_t>(samples >> 8)});
    }
}

void CommandWriter::DacFromBlock(uint32_t address) {
    // The seek comes before the index is taken, since it adds five bytes and clears foldInto_.
    if (address != pointer_) Seek(address);
    foldInto_ = bytes_.size();
    bytes_.push_back(0x80);
    pointer_ = address + 1;
}

size_t CommandWriter::LoopPoint() {
    const size_t offset = bytes_.size();
    foldInto_ = kNoFold;
    if (pointer_ != 0) Seek(pointer_);
    return offset;
}

void CommandWriter::Seek(uint32_t address) {
    Command({0xE0, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
             static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)});
    pointer_ = address;
}

}  // namespace tessary::convert
