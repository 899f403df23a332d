/*
 * Collects timed chip writes as events and serialises them as a VGM file or a GYM dump, with a
 * gzip helper beside them. The write methods only append, so parts can be added one after another
 * in any time order. Both exporters walk a sorted copy once, moving `now` forward and emitting the
 * wait before the writes of each moment. EndTime fixes the length for both, and VgmStream encodes
 * the waits for VGM. Exporting leaves the log unchanged; inconsistent times are reported by
 * throwing std::logic_error.
 */
#include "tools/demo/chip_log.h"

#include <algorithm>
#include <stdexcept>

#include <zlib.h>

namespace demo {
namespace {

constexpr uint32_t kVgmVersion = 0x150;
constexpr uint32_t kPsgClock = 3579545;
constexpr uint32_t kFmClock = 7670453;
constexpr uint32_t kHeaderSize = 0x40;

// Overwrites four existing bytes in little-endian order, so the vector must already reach at + 4.
// Append32 is the growing counterpart.
void Put32(Bytes& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Append32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// GD3 strings are NUL-terminated UTF-16LE; ours are plain ASCII.
void AppendUtf16(Bytes& out, const std::string& text) {
    for (char c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
}

// The strings are built in their own buffer first because their total byte count stands ahead of
// them in the tag.
Bytes Gd3(const Gd3Tag& tag) {
    Bytes strings;
    // Track, game, system and author each in English, then Japanese (empty);
    // then the date, who made the log, and notes.
    for (const std::string* text : {&tag.title, &tag.game, &tag.system, &tag.author}) {
        AppendUtf16(strings, *text);
        AppendUtf16(strings, "");
    }
    AppendUtf16(strings, tag.date);
    AppendUtf16(strings, "tessary-compose-demo");
    AppendUtf16(strings, tag.notes);

    Bytes out = {'G', 'd', '3', ' '};
    Append32(out, 0x100);
    Append32(out, static_cast<uint32_t>(strings.size()));
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
}

// The VGM command stream, with the waits folded into the commands that can
// carry them.
class VgmStream {
public:
    Bytes bytes;

    // A wait of `samples` log samples. A DAC command written just before
    // (0x80, which waits 0) takes up to 15 of them itself (0x8n).
    void Wait(uint32_t samples) {
        // After a DAC byte, a wait of 3 turns 0x80 into 0x83 and adds no byte. A wait of 20 gives
        // 0x8F for 15 samples and then 0x74 for the other 5.
        if (samples > 0 && dacJustWritten_) {
            const uint32_t folded = std::min<uint32_t>(samples, 15);
            bytes.back() = static_cast<uint8_t>(0x80 | folded);
            samples -= folded;
        }
        dacJustWritten_ = false;
        while (samples > 0) {
            if (samples == 735) {
                bytes.push_back(0x62);  // one NTSC frame
                samples = 0;
            } else if (samples == 882) {
                bytes.push_back(0x63);  // one PAL frame
                samples = 0;
            } else if (samples <= 16) {
                bytes.push_back(static_cast<uint8_t>(0x70 + samples - 1));
                samples = 0;
            } else {
                // The 0x61 command holds 16 bits, so longer waits are split: 100000 becomes 65535
                // and then 34465.
                const uint32_t chunk = std::min<uint32_t>(samples, 0xFFFF);
                bytes.insert(bytes.end(), {0x61, static_cast<uint8_t>(chunk), static_cast<uint8_t>(chunk >> 8)});
                samples -= chunk;
            }
        }
    }
    void Command(std::initializer_list<uint8_t> command, bool isDac = false) {
        bytes.insert(bytes.end(), command);
        // The flag must be true only while the last byte in `bytes` is a DAC command, since Wait
        // rewrites that byte in place.
        dacJustWritten_ = isDac;
    }
    // A position that a later wait must not reach back across.
    void Barrier() { dacJustWritten_ = false; }

private:
    bool dacJustWritten_ = false;
};

}  // namespace

void ChipLog::Add(uint32_t time, Kind kind, uint8_t address, uint8_t value, uint32_t offset) {
    events_.push_back({time, static_cast<uint32_t>(events_.size()), kind, address, value, offset});
}

void ChipLog::Fm(uint32_t time, int bank, uint8_t address, uint8_t value) {
    Add(time, bank == 0 ? Kind::kFm0 : Kind::kFm1, address, value, 0);
}

void ChipLog::Psg(uint32_t time, uint8_t value) { Add(time, Kind::kPsg, 0, value, 0); }

void ChipLog::DacNext(uint32_t time) { Add(time, Kind::kDac, 0, 0, 0); }

void ChipLog::DacSeek(uint32_t time, uint32_t offset) { Add(time, Kind::kSeek, 0, 0, offset); }

std::vector<ChipLog::Event> ChipLog::SortedEvents() const {
    std::vector<Event> sorted = events_;
    // Stability matters: writes of the same time keep the order in which they were added, so a PSG
    // latch byte stays ahead of its data byte and a DAC seek ahead of the byte it positions.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
    return sorted;
}

uint32_t ChipLog::EndTime() const {
    // An end_ of 0 counts as unset, and the log then lasts until its latest write, or 0 samples if
    // it is empty. A write exactly at a set end is accepted.
    uint32_t last = 0;
    for (const Event& e : events_) last = std::max(last, e.time);
    // A set end that cuts writes off is a mistake in the piece: the loop
    // would not be as long as the music, or the header totals would lie.
    if (end_ != 0 && last > end_) throw std::logic_error("a write after the end of the log");
    return std::max(end_, last);
}

Bytes ChipLog::Vgm(const Gd3Tag& tag) const {
    const std::vector<Event> events = SortedEvents();
    const uint32_t end = EndTime();
    // Compared as signed 64-bit values so that -1, meaning no loop, passes.
    if (loopTime_ > static_cast<int64_t>(end)) throw std::logic_error("loop point after the end");

    VgmStream stream;
    if (!dataBlock_.empty()) {
        // The block goes in before any wait or write, so its samples are in place for the first
        // seek. Its size precedes the data.
        stream.Command({0x67, 0x66, 0x00});
        Append32(stream.bytes, static_cast<uint32_t>(dataBlock_.size()));
        stream.bytes.insert(stream.bytes.end(), dataBlock_.begin(), dataBlock_.end());
    }

    int64_t loopIndex = -1;
    uint32_t now = 0;
    size_t next = 0;
    // Each pass advances to one moment. With writes at 0 and 1470, a loop point at 735 and the end
    // at 2205, the targets are 0, 735, 1470 and 2205.
    for (;;) {
        // The next point in time where something happens: a write, the loop
        // point or the end.
        uint32_t target = end;
        if (next < events.size()) target = std::min(target, events[next].time);
        if (loopTime_ >= 0 && loopIndex < 0) target = std::min(target, static_cast<uint32_t>(loopTime_));
        // The subtraction cannot wrap: events are sorted, EndTime is never before the last write,
        // and a pending loop point is not stepped over.
        stream.Wait(target - now);
        now = target;
        // The position is taken after the wait but before the writes of this moment, so those
        // writes are repeated on every pass of the loop.
        if (loopTime_ >= 0 && loopIndex < 0 && static_cast<uint32_t>(loopTime_) == now) {
            loopIndex = static_cast<int64_t>(stream.bytes.size());
            stream.Barrier();
        }
        for (; next < events.size() && events[next].time == now; ++next) {
            const Event& e = events[next];
            switch (e.kind) {
                case Kind::kFm0: stream.Command({0x52, e.address, e.value}); break;
                case Kind::kFm1: stream.Command({0x53, e.address, e.value}); break;
                case Kind::kPsg: stream.Command({0x50, e.value}); break;
                case Kind::kDac: stream.Command({0x80}, true); break;
                case Kind::kSeek:
                    stream.Command({0xE0, static_cast<uint8_t>(e.offset), static_cast<uint8_t>(e.offset >> 8),
                                    static_cast<uint8_t>(e.offset >> 16), static_cast<uint8_t>(e.offset >> 24)});
                    break;
            }
        }
        // Both conditions are needed: writes at the end time still go out, and silence after the
        // last write still becomes a wait.
        if (next == events.size() && now == end) break;
    }
    stream.Command({0x66});

    Bytes file(kHeaderSize, 0);
    file.insert(file.end(), stream.bytes.begin(), stream.bytes.end());
    const uint32_t gd3Position = static_cast<uint32_t>(file.size());
    const Bytes gd3 = Gd3(tag);
    file.insert(file.end(), gd3.begin(), gd3.end());

    file[0] = 'V';
    file[1] = 'g';
    file[2] = 'm';
    file[3] = ' ';
    // The header is filled in last, once the sizes are known. Its offsets count from their own
    // field, so a GD3 tag at 0x140 is stored at 0x14 as 0x12C.
    Put32(file, 0x04, static_cast<uint32_t>(file.size() - 4));
    Put32(file, 0x08, kVgmVersion);
    Put32(file, 0x0C, kPsgClock);
    Put32(file, 0x14, gd3Position - 0x14);
    Put32(file, 0x18, end);
    // Without a loop point both fields stay zero. With a loop at 735 and the end at 2205, the loop
    // length is 1470 samples.
    if (loopIndex >= 0) {
        Put32(file, 0x1C, static_cast<uint32_t>(kHeaderSize + loopIndex - 0x1C));
        Put32(file, 0x20, end - static_cast<uint32_t>(loopTime_));
    }
    Put32(file, 0x24, 60);
    file[0x28] = 0x09;  // the PSG's noise feedback pattern and shift register width
    file[0x2A] = 16;
    Put32(file, 0x2C, kFmClock);
    Put32(file, 0x34, kHeaderSize - 0x34);
    return file;
}

// Writes the events with one zero byte for each frame that passes. The loop point and data block
// are left out, and a DAC event makes it throw.
Bytes ChipLog::Gym() const {
    Bytes out;
    uint32_t now = 0;
    auto waitUntil = [&](uint32_t time) {
        // `now` moves in steps of 735, so only multiples can be met exactly: 2205 gives three zero
        // bytes from the start, while 700 throws.
        if (time % kLogFrame != 0) throw std::logic_error("GYM writes fall on whole frames");
        for (; now < time; now += kLogFrame) out.push_back(0);
    };
    for (const Event& e : SortedEvents()) {
        waitUntil(e.time);
        switch (e.kind) {
            case Kind::kFm0: out.insert(out.end(), {1, e.address, e.value}); break;
            case Kind::kFm1: out.insert(out.end(), {2, e.address, e.value}); break;
            case Kind::kPsg: out.insert(out.end(), {3, e.value}); break;
            default: throw std::logic_error("GYM logs have no DAC stream");
        }
    }
    // The end may lie between frames, unlike a write, so it is rounded down: an end of 1000 waits
    // only until 735. This never falls before the last write, which is itself on a frame.
    waitUntil(EndTime() - EndTime() % kLogFrame);
    return out;
}

Bytes Gzip(const Bytes& bytes) {
    z_stream z{};
    // Window bits 15 + 16: a gzip wrapper with an empty header (no name, time 0).
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib cannot start");
    }
    // deflateBound gives the largest size the output can need for these settings, so it is called
    // after deflateInit2, and a single deflate call with Z_FINISH can complete the stream.
    Bytes out(deflateBound(&z, static_cast<uLong>(bytes.size())));
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // zlib's state is released before the result is checked, so a failed compression does not leak
    // it when the exception is thrown.
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("zlib cannot compress");
    return out;
}

}  // namespace demo
