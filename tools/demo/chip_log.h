// A chip log under construction: register writes of the YM2612 and the PSG
// placed on a timeline of VGM samples (44100 per second), written out as a
// VGM 1.50 file (with its header totals, loop point and GD3 tag) or as a GYM
// dump (one wait per sixtieth of a second).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

using Bytes = std::vector<uint8_t>;

// Samples of the VGM timebase.
constexpr int kLogRate = 44100;
// One sixtieth of a second in log samples: the GYM wait.
constexpr uint32_t kLogFrame = 735;

// The GD3 tag of a VGM file; the strings are ASCII.
struct Gd3Tag {
    std::string title;
    std::string game = "Tessary demo";
    std::string system = "Sega Mega Drive";
    std::string author = "Tessary";
    std::string date;
    std::string notes;
};

class ChipLog {
public:
    // FM register write: bank 0 (channels 1-3 and the global registers) or
    // bank 1 (channels 4-6).
    void Fm(uint32_t time, int bank, uint8_t address, uint8_t value);
    // One byte to the PSG's write port (a latch byte or a data byte).
    void Psg(uint32_t time, uint8_t value);
    // VGM only: the next byte of the data block goes to the DAC (0x80).
    void DacNext(uint32_t time);
    // VGM only: the next DAC byte is read from `offset` in the data block.
    void DacSeek(uint32_t time, uint32_t offset);
    // VGM only: the DAC samples, stored as a data block at the very start.
    void SetDataBlock(const Bytes& samples) { dataBlock_ = samples; }
    // Playback resumes here after the end (VGM only; GYM loops from the start).
    void SetLoopPoint(uint32_t time) { loopTime_ = static_cast<int64_t>(time); }
    // The log lasts until `time` (at least until its last write).
    void SetEnd(uint32_t time) { end_ = time; }

    // The VGM 1.50 file: 64-byte header, data block, commands, end, GD3 tag.
    Bytes Vgm(const Gd3Tag& tag) const;
    // The GYM dump: every write time must fall on a sixtieth of a second.
    Bytes Gym() const;

    uint32_t EndTime() const;

private:
    enum class Kind : uint8_t { kFm0, kFm1, kPsg, kDac, kSeek };
    struct Event {
        uint32_t time;
        uint32_t order;  // insertion order among writes of the same time
        Kind kind;
        uint8_t address;
        uint8_t value;
        uint32_t offset;
    };
    std::vector<Event> SortedEvents() const;
    void Add(uint32_t time, Kind kind, uint8_t address, uint8_t value, uint32_t offset);

    std::vector<Event> events_;
    Bytes dataBlock_;
    int64_t loopTime_ = -1;
    uint32_t end_ = 0;
};

// gzip stream of `bytes` (for VGZ files): no name and no time stamp, so the
// same input always gives the same file.
Bytes Gzip(const Bytes& bytes);

}  // namespace demo
