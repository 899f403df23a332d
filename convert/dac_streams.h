// DAC streams (VGM commands 0x90-0x95) played on the log's 44100 Hz sample
// clock, so that the converter can write each of their bytes as an ordinary
// command at the sample where a stream player would send it.
//
// A stream sends the bytes of a data bank, one per command, to a chip
// register at its own frequency f. Counted from its start, command k is due
// once k / f seconds have passed: at the first sample s (counted from the
// start) with s x f >= k x 44100. Sample by sample that is a position that
// grows by f / 44100 commands per sample, the fraction carried from one
// sample to the next and across a change of frequency; the simulation keeps
// it exactly, in integers, and jumps from one due command to the next
// instead of walking the samples in between. The writes due at a sample are
// sent while that sample is rendered, after every command the log gives at
// that time.
//
// Setting up (0x90): the chip type (0x02 the YM2612, bit 7 a second chip),
// the port and the register. Data (0x91): the bank (a data block type), the
// step between the bytes sent and a base added to every position. Start
// (0x93): a position in the bank (0xFFFFFFFF keeps the previous one) and a
// length: 0 keeps the previous length, 1 a number of commands, 2
// milliseconds, 3 up to the end of the bank; bit 4 plays backwards, bit 7
// loops. 0x95 starts one block of the bank (its number counts the blocks of
// the bank's type in the order they came), with flags bit 0 loop and bit 4
// backwards. 0x94 stops one stream, or all with 0xFF.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "convert/data_blocks.h"

namespace tessary::convert {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kSampleClock = 44100;
constexpr int kStreamCount = 256;  // ids 0x00-0xFE; 0xFF means "all" to 0x94
constexpr int kBankCount = 0x40;   // data block types 0x00-0x3F

// One byte a stream sends: bank[bank][address] to register `reg` of `port`.
struct StreamWrite {
    uint8_t stream;
    uint8_t port;
    uint8_t reg;
    uint8_t bank;
    uint64_t address;
    bool forward;  // position grows by one byte per command (a DAC data pointer can follow)
};

struct DacStream {
    // Set up by 0x90-0x92.
    bool setUp = false;
    uint8_t chipType = 0;
    uint8_t port = 0;
    uint8_t reg = 0;
    uint8_t bank = 0;
    uint8_t stepSize = 1;
    uint8_t stepBase = 0;
    uint32_t frequency = 0;
    // Set by a start.
    uint64_t start = 0;  // position in the bank of the first command, before the step base
    uint64_t count = 0;  // commands in one pass
    bool loop = false;
    bool reverse = false;
    bool playing = false;
    // Timing: `credit` is the position at `anchorTime`, in 1/44100
    // commands, less 44100 per command sent: the next command is due when it
    // reaches 0, at `due`. `index` counts the commands of the present pass.
    uint64_t index = 0;
    int64_t credit = 0;
    int64_t anchorTime = 0;
    int64_t due = kNever;
    // For the report.
    uint64_t starts = 0;
    uint64_t writes = 0;
    uint64_t ranPastEnd = 0;

    bool Carried() const;  // a stream of the first YM2612, ports 0 and 1
    void UpdateDue();      // after any change of the timing
};

class DacStreams {
public:
    enum class StartResult {
        kStarted,
        kNotCarried,     // not set up, or for a chip the driver does not play: dropped
        kNoSuchBank,     // the data bank is no stream data type
        kNoSuchBlock,    // 0x95 names a block the bank does not have (yet)
        kZeroStep,       // a step size of 0 would send one byte forever
        kNothingToPlay,  // a length of no command
    };

    void Setup(uint8_t id, uint8_t chipType, uint8_t port, uint8_t reg);
    void SetData(uint8_t id, uint8_t bank, uint8_t stepSize, uint8_t stepBase);
    void SetFrequency(uint8_t id, uint32_t hz, int64_t now);
    StartResult Start(uint8_t id, uint32_t offset, uint8_t mode, uint32_t length, int64_t now,
                      const PcmBank (&banks)[kBankCount]);
    StartResult StartBlock(uint8_t id, uint16_t block, uint8_t flags, int64_t now, const PcmBank (&banks)[kBankCount]);
    void Stop(uint8_t id);  // 0xFF stops them all
    void StopAll();

    // The earliest time a playing stream has a command due, or kNever.
    int64_t NextDue() const;
    // The next command due at `time` (streams in the order of their ids,
    // each sending all it owes before the next), with the stream moved on;
    // false when none is due. A stream whose position leaves its bank stops.
    bool NextWrite(int64_t time, const PcmBank (&banks)[kBankCount], StreamWrite& write);

    const DacStream& stream(uint8_t id) const { return streams_[id]; }

private:
    StartResult Play(uint8_t id, int64_t now);
    void Deactivate(uint8_t id);

    DacStream streams_[kStreamCount];
    std::vector<uint8_t> active_;  // ids of the playing streams, in order
};

}  // namespace tessary::convert
