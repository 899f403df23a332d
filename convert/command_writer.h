// The command stream of the converted log, written in the VGM 1.50 form
// that the driver's player reads.
//
// Waits: the player adds each wait command to its counter of owed output
// samples on its own, in floating point, so where a stretch of time is cut
// into commands can move a later command by an output sample. The writer
// therefore writes exactly one wait command per wait it is given (waits
// longer than 65535 samples, which no command holds, as 65535-sample pieces
// first), and the converter gives it one wait per piece of the source's
// waits. How a wait is spelt (0x61, 0x62, 0x63, 0x7n, or folded into a
// preceding 0x80) changes nothing: each adds the same amount once.
//
// The DAC data pointer: 0x80-0x8F send the byte at the player's data
// pointer and move it on by one. The writer knows where the pointer stands
// and seeks (0xE0) only when a byte is wanted from somewhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tessary::convert {

class CommandWriter {
public:
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

    // A command copied as it stands.
    void Command(const uint8_t* command, size_t length);
    void Command(std::initializer_list<uint8_t> command);

    // One wait of `samples` at 44100 Hz (nothing for 0).
    void Wait(uint64_t samples);

    // The byte at bank position `address` to the DAC (0x80, which a
    // following wait of up to 15 samples joins), with a seek first when the
    // pointer stands elsewhere.
    void DacFromBlock(uint32_t address);

    // Marks the loop point here and returns its offset in the stream. When
    // the player jumps back to the loop point it puts its data pointer at the
    // start of the data block; a seek to where the pointer stood here on the
    // first pass makes every pass read the same bytes. No wait after the
    // loop point joins a command before it.
    size_t LoopPoint();

private:
    void Seek(uint32_t address);

    std::vector<uint8_t> bytes_;
    uint32_t pointer_ = 0;       // bank position the next 0x8n reads
    size_t foldInto_ = kNoFold;  // index of a 0x80 a short wait may join
    static constexpr size_t kNoFold = static_cast<size_t>(-1);
};

}  // namespace tessary::convert
