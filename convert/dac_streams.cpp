/*
 * Turns stream commands into single register writes by simulating each stream in integer time.
 * Setup, SetData and SetFrequency fill a stream's record; Start and StartBlock work out its first
 * position and length, then Play checks the record and lists the id in the sorted `active_`. A
 * caller takes the next time from NextDue and calls NextWrite with it until it returns false,
 * since each call yields at most one byte. Start and NextWrite need the frequency and timing state
 * left by earlier calls, so calls must follow log order.
 */
#include "convert/dac_streams.h"

#include <algorithm>

#include "convert/vgm_format.h"

namespace tessary::convert {
namespace {

constexpr uint32_t kKeepPosition = 0xFFFFFFFF;
constexpr uint8_t kAllStreams = 0xFF;

// Length modes of 0x93 (low two bits) and its flags.
enum LengthMode : uint8_t { kKeepLength = 0, kCommands = 1, kMilliseconds = 2, kToEnd = 3 };
constexpr uint8_t kReverse = 0x10;
constexpr uint8_t kLoop = 0x80;
// Flags of 0x95.
constexpr uint8_t kBlockLoop = 0x01;
constexpr uint8_t kBlockReverse = 0x10;

// Commands whose positions base + k x step lie within `extent` bytes.
uint64_t CommandsWithin(uint64_t extent, uint8_t base, uint8_t step) {
    // Rounds up, because a last partial step still holds one position: extent 10, base 1, step 4
    // gives (9 + 3) / 4 = 3, for positions 1, 5 and 9. The step must not be 0.
    return extent > base ? (extent - base + step - 1) / step : 0;
}

}  // namespace

bool DacStream::Carried() const { return setUp && chipType == kChipTypeFm && port <= 1; }

void DacStream::UpdateDue() {
    if (credit >= 0) {
        // A command is already owed, even at frequency 0.
        due = anchorTime;
    } else if (frequency == 0) {
        due = kNever;
    } else {
        // The first whole sample at which the credit is back to 0 or more: at 8000 Hz a credit of
        // -44100 needs 5.51 samples, so the command is due 6 after the anchor.
        due = anchorTime + (-credit + frequency - 1) / frequency;
    }
}

void DacStreams::Setup(uint8_t id, uint8_t chipType, uint8_t port, uint8_t reg) {
    DacStream& s = streams_[id];
    s.setUp = true;
    s.chipType = chipType;
    s.port = port;
    s.reg = reg;
    if (!s.Carried()) Deactivate(id);
}

void DacStreams::SetData(uint8_t id, uint8_t bank, uint8_t stepSize, uint8_t stepBase) {
    DacStream& s = streams_[id];
    s.bank = bank;
    s.stepSize = stepSize;
    s.stepBase = stepBase;
}

void DacStreams::SetFrequency(uint8_t id, uint32_t hz, int64_t now) {
    DacStream& s = streams_[id];
    // Time since the anchor must be credited at the old frequency before the new one is stored.
    if (s.playing) {
        // The position reached so far stays; only its pace changes.
        s.credit += (now - s.anchorTime) * static_cast<int64_t>(s.frequency);
        s.anchorTime = now;
    }
    s.frequency = hz;
    s.UpdateDue();
}

DacStreams::StartResult DacStreams::Start(uint8_t id, uint32_t offset, uint8_t mode, uint32_t length, int64_t now,
                                          const PcmBank (&banks)[kBankCount]) {
    DacStream& s = streams_[id];
    if (offset != kKeepPosition) s.start = offset;
    switch (mode & 0x03) {
        case kKeepLength: break;
        case kCommands: s.count = length; break;
        // Fixed at the frequency of this moment: 500 ms at 8000 Hz is 4000 commands, whatever the
        // frequency becomes later.
        case kMilliseconds: s.count = static_cast<uint64_t>(length) * s.frequency / 1000; break;
        case kToEnd: {
            const uint64_t bankSize = s.bank < kBankCount ? banks[s.bank].bytes.size() : 0;
            // Unsigned, so a start beyond the bank has to become 0 here instead of wrapping.
            const uint64_t extent = bankSize > s.start ? bankSize - s.start : 0;
            s.count = s.stepSize ? CommandsWithin(extent, s.stepBase, s.stepSize) : 0;
            break;
        }
    }
    s.reverse = (mode & kReverse) != 0;
    s.loop = (mode & kLoop) != 0;
    return Play(id, now);
}

DacStreams::StartResult DacStreams::StartBlock(uint8_t id, uint16_t block, uint8_t flags, int64_t now,
                                               const PcmBank (&banks)[kBankCount]) {
    DacStream& s = streams_[id];
    if (s.bank >= kBankCount || block >= banks[s.bank].blocks.size()) {
        // A failed block start still ends what the stream was playing.
        Deactivate(id);
        return s.bank >= kBankCount ? StartResult::kNoSuchBank : StartResult::kNoSuchBlock;
    }
    const PcmBank& bank = banks[s.bank];
    s.start = bank.blocks[block].offset;
    s.count = s.stepSize ? CommandsWithin(bank.blocks[block].size, s.stepBase, s.stepSize) : 0;
    s.reverse = (flags & kBlockReverse) != 0;
    s.loop = (flags & kBlockLoop) != 0;
    return Play(id, now);
}

DacStreams::StartResult DacStreams::Play(uint8_t id, int64_t now) {
    DacStream& s = streams_[id];
    Deactivate(id);  // a new start replaces whatever the stream was playing
    if (!s.Carried()) return StartResult::kNotCarried;
    if (s.bank >= kBankCount) return StartResult::kNoSuchBank;
    if (s.stepSize == 0) return StartResult::kZeroStep;
    // Keeps `count` at 1 or more while playing, which the backwards index in NextWrite relies on.
    if (s.count == 0) return StartResult::kNothingToPlay;
    s.playing = true;
    s.index = 0;
    s.credit = 0;  // command 0 is due at once
    s.anchorTime = now;
    s.UpdateDue();
    ++s.starts;
    active_.insert(std::lower_bound(active_.begin(), active_.end(), id), id);
    return StartResult::kStarted;
}

void DacStreams::Stop(uint8_t id) {
    if (id == kAllStreams) {
        StopAll();
    } else {
        Deactivate(id);
    }
}

void DacStreams::StopAll() {
    for (uint8_t id : active_) streams_[id].playing = false;
    active_.clear();
}

// Clears the flag and the list entry together; position, length and settings stay for a later
// start that keeps them.
void DacStreams::Deactivate(uint8_t id) {
    streams_[id].playing = false;
    const auto at = std::lower_bound(active_.begin(), active_.end(), id);
    if (at != active_.end() && *at == id) active_.erase(at);
}

int64_t DacStreams::NextDue() const {
    int64_t due = kNever;
    for (uint8_t id : active_) due = std::min(due, streams_[id].due);
    return due;
}

bool DacStreams::NextWrite(int64_t time, const PcmBank (&banks)[kBankCount], StreamWrite& write) {
    for (size_t i = 0; i < active_.size();) {
        const uint8_t id = active_[i];
        DacStream& s = streams_[id];
        if (s.due > time) {
            ++i;
            continue;
        }
        // Backwards, a count of 4 gives elements 3, 2, 1, 0.
        const uint64_t element = s.reverse ? s.count - 1 - s.index : s.index;
        const uint64_t address = s.start + s.stepBase + element * s.stepSize;
        if (address >= banks[s.bank].bytes.size()) {
            // Nothing more to send: the stream stops where its data ends.
            ++s.ranPastEnd;
            // The erase moves the next id into slot `i`, so `i` must not advance.
            Deactivate(id);
            continue;
        }
        // Credits the elapsed time and pays for one command; the remainder carries over. At 88200
        // Hz one sample's credit pays for two commands, so the stream stays due for a second call
        // at the same time.
        s.credit += (time - s.anchorTime) * static_cast<int64_t>(s.frequency) - kSampleClock;
        s.anchorTime = time;
        s.UpdateDue();
        ++s.writes;
        if (++s.index == s.count) {
            // The end of a pass: a looping stream starts the next one.
            s.index = 0;
            if (!s.loop) Deactivate(id);
        }
        write = {id, s.port, s.reg, s.bank, address, s.stepSize == 1 && !s.reverse};
        return true;
    }
    return false;
}

}  // namespace tessary::convert
