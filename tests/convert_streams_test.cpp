// DAC streams: a log that plays its PCM through the stream commands, once
// converted, renders bit for bit like the same music written by hand as
// 0x80-0x8F / 0xE0 commands.
//
// The hand-written log comes from a model of a stream player that walks the
// log one sample at a time: at every sample each playing stream first sends
// the commands it owes (command k once the samples since its start times its
// frequency reach k x 44100), then the sample passes. Its writes go into the
// log as a seek where the data pointer stands elsewhere and a 0x80, its waits
// are the source's waits cut at the writes. The model shares no code with the
// converter, which jumps from one due command to the next.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert_test_support.h"

namespace {

using namespace convert_test;

// One step of a test log.
struct Step {
    enum Kind { kCommand, kWait, kLoopPoint } kind;
    Bytes bytes;
    uint32_t samples = 0;
};
Step Cmd(const Bytes& bytes) { return {Step::kCommand, bytes}; }
Step Wait(uint32_t samples) { return {Step::kWait, {}, samples}; }
Step LoopHere() { return {Step::kLoopPoint, {}}; }

// PCM whose neighbouring bytes always differ, so that every write is heard.
Bytes Pcm(size_t size) {
    Bytes pcm(size);
    for (size_t i = 0; i < size; ++i) pcm[i] = static_cast<uint8_t>(i * 37 + 11);
    return pcm;
}

// --- the model --------------------------------------------------------------

// The 1.50 log written by hand: waits collected and written as one command
// before the next write or at the end of each source wait.
class HandWritten {
public:
    void Command(const Bytes& bytes) {
        FlushWait();
        body_.insert(body_.end(), bytes.begin(), bytes.end());
    }
    void DacByte(uint32_t address) {
        if (address != pointer_) Command(Concat({{0xE0}, Le32(address)}));
        Command({0x80});
        pointer_ = address + 1;
    }
    void Sample() { ++pendingWait_; }
    void FlushWait() {
        for (; pendingWait_ > 0xFFFF; pendingWait_ -= 0xFFFF) body_.insert(body_.end(), {0x61, 0xFF, 0xFF});
        if (pendingWait_) {
            body_.insert(body_.end(),
                         {0x61, static_cast<uint8_t>(pendingWait_), static_cast<uint8_t>(pendingWait_ >> 8)});
        }
        pendingWait_ = 0;
    }
    // The player puts the data pointer at the block's start when it jumps
    // back: the loop point seeks to where it stood on the first pass.
    size_t LoopPoint() {
        FlushWait();
        const size_t at = body_.size();
        if (pointer_) Command(Concat({{0xE0}, Le32(pointer_)}));
        return at;
    }
    const Bytes& body() const { return body_; }

private:
    Bytes body_;
    uint32_t pointer_ = 0;
    uint64_t pendingWait_ = 0;
};

class StreamPlayerModel {
public:
    StreamPlayerModel(const Bytes& pcm, const std::vector<uint32_t>& blockSizes) : pcm_(pcm), blockSizes_(blockSizes) {}

    void Command(const Bytes& c) {
        Stream& s = streams_[c[1]];
        switch (c[0]) {
            case 0x90: s.chip = c[2]; s.port = c[3]; s.reg = c[4]; break;
            case 0x91: s.step = c[3]; s.base = c[4]; break;
            case 0x92: s.frequency = GetLe32(c, 2); break;
            case 0x93: {
                const uint32_t offset = GetLe32(c, 2);
                const uint32_t length = GetLe32(c, 7);
                if (offset != 0xFFFFFFFF) s.start = offset;
                const int mode = c[6] & 3;
                if (mode == 1) s.count = length;
                if (mode == 2) s.count = uint64_t{length} * s.frequency / 1000;
                if (mode == 3) {
                    s.count = 0;
                    while (s.start + s.base + s.count * s.step < pcm_.size()) ++s.count;
                }
                Begin(s, (c[6] & 0x80) != 0, (c[6] & 0x10) != 0);
                break;
            }
            case 0x94:
                if (c[1] == 0xFF) {
                    for (Stream& each : streams_) each.playing = false;
                }
                s.playing = false;
                break;
            case 0x95: {
                const uint16_t block = static_cast<uint16_t>(c[2] | c[3] << 8);
                s.start = 0;
                for (uint16_t b = 0; b < block; ++b) s.start += blockSizes_[b];
                s.count = blockSizes_[block] / s.step;
                Begin(s, (c[4] & 0x01) != 0, (c[4] & 0x10) != 0);
                break;
            }
        }
    }

    // One sample: every playing stream sends what it owes, then time passes.
    void Sample(HandWritten& log) {
        for (Stream& s : streams_) {
            while (s.playing && s.elapsed >= static_cast<int64_t>(s.sent) * 44100) {
                if (!s.loop && s.sent >= s.count) {
                    s.playing = false;
                    break;
                }
                const uint64_t index = s.loop ? s.sent % s.count : s.sent;
                const uint64_t address = s.start + s.base + (s.reverse ? s.count - 1 - index : index) * s.step;
                if (address >= pcm_.size()) {
                    s.playing = false;
                    break;
                }
                if (s.port == 0 && s.reg == 0x2A && s.step == 1 && !s.reverse) {
                    log.DacByte(static_cast<uint32_t>(address));
                } else {
                    log.Command({static_cast<uint8_t>(0x52 + s.port), s.reg, pcm_[address]});
                }
                ++s.sent;
                ++writes;
            }
            if (s.playing) s.elapsed += s.frequency;
        }
        log.Sample();
    }

    uint64_t writes = 0;

private:
    struct Stream {
        uint8_t chip = 0, port = 0, reg = 0, step = 1, base = 0;
        uint32_t frequency = 0;
        uint64_t start = 0, count = 0, sent = 0;
        int64_t elapsed = 0;  // samples since the start times the frequency
        bool playing = false, loop = false, reverse = false;
    };
    void Begin(Stream& s, bool loop, bool reverse) {
        s.loop = loop;
        s.reverse = reverse;
        s.sent = 0;
        s.elapsed = 0;
        s.playing = s.count > 0;
    }

    const Bytes& pcm_;
    std::vector<uint32_t> blockSizes_;
    Stream streams_[256];
};

// --- the logs ---------------------------------------------------------------

struct StreamCase {
    std::string name;
    std::vector<Step> steps;
    std::vector<uint32_t> blocks = {4000};  // sizes of the PCM blocks at the start
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

struct Logs {
    Bytes modern;      // what the converter is given
    Bytes handWritten;  // the model's 1.50 log
    uint64_t writes = 0;
    bool loops = false;
    uint64_t samples = 0;
};

Logs MakeLogs(const StreamCase& c) {
    uint32_t pcmSize = 0;
    for (uint32_t size : c.blocks) pcmSize += size;
    const Bytes pcm = Pcm(pcmSize);
    Logs logs;

    ModernVgm modern;
    uint32_t offset = 0;
    for (uint32_t size : c.blocks) {
        const Bytes part(pcm.begin() + offset, pcm.begin() + offset + size);
        modern.commands = Concat({modern.commands, Block(0x00, part)});
        offset += size;
    }
    modern.commands = Concat({modern.commands, DacOn()});

    HandWritten hand;
    hand.Command(DacOn());
    StreamPlayerModel model(pcm, c.blocks);
    uint32_t pcmPointer = 0;  // the log's own 0x80-0x8F read from here
    // Time passing in the model, one source wait at a time.
    auto pass = [&](uint32_t samples) {
        for (uint32_t s = 0; s < samples; ++s) model.Sample(hand);
        hand.FlushWait();
        logs.samples += samples;
    };
    size_t loopAt = 0;
    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::kCommand: {
                modern.commands = Concat({modern.commands, step.bytes});
                const uint8_t command = step.bytes[0];
                if (command >= 0x90 && command <= 0x95) {
                    model.Command(step.bytes);
                } else if (command == 0xE0) {
                    pcmPointer = GetLe32(step.bytes, 1);
                } else if (command >= 0x80 && command <= 0x8F) {
                    hand.DacByte(pcmPointer++);
                    pass(command & 0x0F);
                } else {
                    hand.Command(step.bytes);
                }
                break;
            }
            case Step::kWait:
                for (uint32_t left = step.samples; left;) {
                    const uint16_t piece = static_cast<uint16_t>(std::min<uint32_t>(left, 0xFFFF));
                    modern.commands = Concat({modern.commands, chip_log_test::Wait(piece)});
                    pass(piece);
                    left -= piece;
                }
                break;
            case Step::kLoopPoint:
                modern.loopIndex = static_cast<int64_t>(modern.commands.size());
                loopAt = hand.LoopPoint();
                logs.loops = true;
                break;
        }
    }
    modern.commands.push_back(0x66);
    hand.Command({0x66});
    logs.modern = modern.Make();
    logs.writes = model.writes;

    chip_log_files::VgmFile file;
    const Bytes block = Block(0x00, pcm);
    file.commands = Concat({block, hand.body()});
    if (logs.loops) file.LoopAt(static_cast<uint32_t>(block.size() + loopAt));
    logs.handWritten = file.Bytes();
    return logs;
}

// --- the cases --------------------------------------------------------------

// Stream 0 set up for the YM2612's DAC at `hz`.
std::vector<Step> Dac(uint8_t id, uint32_t hz, uint8_t step = 1, uint8_t base = 0) {
    return {Cmd(StreamSetup(id)), Cmd(StreamData(id, 0, step, base)), Cmd(StreamFrequency(id, hz))};
}

std::vector<Step> Join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<StreamCase> Cases() {
    constexpr uint8_t kCount = 1, kMs = 2, kToEnd = 3, kLoop = 0x80, kReverse = 0x10;
    return {
        {"8000 Hz, a number of commands",
         Join({Dac(0, 8000), {Cmd(StreamStart(0, 100, kCount, 2000)), Wait(13000), Wait(9000)}})},
        {"22050 Hz, milliseconds", Join({Dac(0, 22050), {Cmd(StreamStart(0, 0, kMs, 50)), Wait(4000)}})},
        {"44100 Hz, to the end of the data", Join({Dac(0, 44100), {Cmd(StreamStart(0, 2000, kToEnd, 0)), Wait(5000)}})},
        {"52000 Hz (two writes in some samples), looping",
         Join({Dac(0, 52000), {Cmd(StreamStart(0, 10, kCount | kLoop, 700)), Wait(6000)}})},
        {"a start that keeps the previous length and position",
         Join({Dac(0, 11025), {Cmd(StreamStart(0, 300, kCount, 200)), Wait(1500), Cmd(StreamStart(0, 0xFFFFFFFF, 0, 0)),
                               Wait(1000), Cmd(StreamStart(0, 1000, 0, 0)), Wait(1200)}})},
        {"0x95 starts a block, looping and backwards",
         Join({Dac(0, 16000), {Cmd(StreamStartBlock(0, 1, 0x00)), Wait(3000), Cmd(StreamStartBlock(0, 2, 0x01)),
                               Wait(4000), Cmd(StreamStartBlock(0, 0, 0x11)), Wait(2500)}}),
         {1000, 700, 300}},
        {"stopped in the middle, with writes due at the same sample",
         Join({Dac(0, 22050), {Cmd(StreamStart(0, 0, kCount, 3000)), Wait(1001), Cmd(StreamStop(0)), Wait(500),
                               Cmd(StreamStart(0, 50, kCount, 10)), Cmd(StreamStop(0xFF)), Wait(300)}})},
        {"two streams in turn",
         Join({Dac(0, 8000), Dac(1, 32000), {Cmd(StreamStart(0, 0, kCount, 400)), Wait(2000), Cmd(StreamStart(1, 1500, kCount, 900)),
                                             Wait(1500), Cmd(StreamStart(0, 3000, kCount, 200)), Wait(700),
                                             Cmd(StreamStart(1, 500, kCount, 100)), Wait(1000)}})},
        {"two streams at once",
         Join({Dac(0, 8000), Dac(1, 12000), {Cmd(StreamStart(0, 0, kCount, 400)), Cmd(StreamStart(1, 2000, kCount, 400)),
                                             Wait(3000)}})},
        {"a stream running across the loop point",
         Join({Dac(0, 22050), {Cmd(StreamStart(0, 0, kCount, 3000)), Wait(2000), LoopHere(), Wait(1500),
                               Cmd({0x52, 0x2A, 0x40}), Wait(2500)}})},
        {"a looping stream across the loop point",
         Join({Dac(0, 8000), {Cmd(StreamStart(0, 100, kCount | kLoop, 333)), Wait(700), LoopHere(), Wait(5000)}})},
        {"a frequency change in the middle carries the fraction",
         Join({Dac(0, 7000), {Cmd(StreamStart(0, 0, kCount, 2000)), Wait(1003), Cmd(StreamFrequency(0, 31000)), Wait(1777),
                              Cmd(StreamFrequency(0, 44100)), Wait(900)}})},
        {"a step of 2 and backwards: register writes",
         Join({Dac(0, 12000, 2, 1), {Cmd(StreamStart(0, 0, kCount, 600)), Wait(2000),
                                     Cmd(StreamStart(0, 100, kCount | kReverse, 300)), Wait(2000)}})},
        {"the log's own DAC bytes between the stream's",
         Join({Dac(0, 8000), {Cmd(StreamStart(0, 0, kCount, 300)), Cmd(Concat({{0xE0}, Le32(3500)})), Cmd({0x83}),
                              Cmd({0x81}), Wait(10), Cmd({0x8F}), Wait(4000)}})},
        {"waits longer than one command holds",
         Join({Dac(0, 2), {Cmd(StreamStart(0, 0, kCount | kLoop, 3)), Wait(150000)}})},
    };
}

class StreamsRenderLikeTheHandWrittenLog : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamsRenderLikeTheHandWrittenLog, BitForBit) {
    const StreamCase& c = GetParam();
    const Logs logs = MakeLogs(c);
    const auto result = Convert(logs.modern);
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.report.streamWrites, logs.writes);
    EXPECT_EQ(result.report.totalSamples, logs.samples);
    EXPECT_EQ(result.report.loops, logs.loops);
    for (int rate : {48000, 44100}) {
        SCOPED_TRACE(rate);
        // Three passes through a loop.
        const int frames = static_cast<int>(logs.samples / 735) * (logs.loops ? 3 : 1) + 2;
        const std::vector<int16_t> converted = Render(result.vgm, rate, frames, logs.loops);
        const std::vector<int16_t> written = Render(logs.handWritten, rate, frames, logs.loops);
        ASSERT_EQ(converted.size(), written.size());
        size_t firstDifference = converted.size();
        for (size_t i = 0; i < converted.size() && firstDifference == converted.size(); ++i) {
            if (converted[i] != written[i]) firstDifference = i;
        }
        EXPECT_EQ(firstDifference, converted.size()) << "the renders part at sample " << firstDifference;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamsRenderLikeTheHandWrittenLog, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             std::string name;
                             for (char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
