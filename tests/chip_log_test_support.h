// A driver with chip-log records built in memory, for the player tests.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "driver/media_list.h"
#include "driver/tessary.h"

namespace chip_log_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Repeat(const Bytes& part, int times) {
    Bytes all;
    for (int t = 0; t < times; ++t) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// VGM commands.
inline Bytes Psg(uint8_t value) { return {0x50, value}; }
inline Bytes Fm0(uint8_t address, uint8_t value) { return {0x52, address, value}; }
inline Bytes Fm1(uint8_t address, uint8_t value) { return {0x53, address, value}; }
inline Bytes Wait(uint16_t samples) {
    return {0x61, static_cast<uint8_t>(samples), static_cast<uint8_t>(samples >> 8)};
}
inline Bytes DataBlock(const Bytes& samples) {
    return Concat({{0x67, 0x66, 0x00}, Le32(static_cast<uint32_t>(samples.size())), samples});
}
inline Bytes Seek(uint32_t offset) { return Concat({{0xE0}, Le32(offset)}); }
const Bytes kFrameWait = {0x62};
const Bytes kEnd = {0x66};

// PSG tone 0 at period 0 and full volume: a generator that fast holds a
// steady level, so every rendered sample is exactly 6826 x 2/3 = 4550 and a
// slot the player did not render stays 0.
const Bytes kSteadyTone = Concat({Psg(0x80), Psg(0x00), Psg(0x90)});
const Bytes kToneOff = Psg(0x9F);
constexpr int32_t kSteadyLevel = 4550;

// Every chip model, for the tests that run in each, and its name as
// tessary-render's --chip-model takes it.
constexpr ChipModel kAllModels[] = {ChipModel::Classic, ChipModel::Ym2612, ChipModel::Ym3438};

inline const char* ModelName(ChipModel model) {
    switch (model) {
        case ChipModel::Ym2612: return "ym2612";
        case ChipModel::Ym3438: return "ym3438";
        default: return "classic";
    }
}

// GYM commands.
inline Bytes GymFm0(uint8_t address, uint8_t value) { return {1, address, value}; }
inline Bytes GymFm1(uint8_t address, uint8_t value) { return {2, address, value}; }
inline Bytes GymPsg(uint8_t value) { return {3, value}; }
const Bytes kGymSteadyTone = {3, 0x80, 3, 0x00, 3, 0x90};
const Bytes kGymWait = {0};

// A driver whose bank entries refer to records made from bytes, as the
// loaders would leave them.
class ChipLogDriver {
public:
    explicit ChipLogDriver(int rate = 48000, int channels = 2, ChipModel model = ChipModel::Classic)
        : driver_(new SoundDriver(static_cast<int8_t>(channels), 16, rate, model)) {}

    SoundDriver& driver() { return *driver_; }
    int n() const { return driver_->FrameSamples(); }

    // A VGM record; returns its bank entry.
    int AddVgm(const Bytes& data, double loop, uint8_t dacEnable = 0) {
        MediaVGM record;
        record.length = static_cast<int32_t>(data.size());
        record.loop = loop;
        record.dacEnable = dacEnable;
        record.data.reset(new uint8_t[data.size() ? data.size() : 1]);
        std::copy(data.begin(), data.end(), record.data.get());
        SoundFile& entry = NextEntry(MEDIA_VGM);
        tessary::AppendRecord(driver_->vgmList, driver_->vgmCount, std::move(record), &entry, entry.mediaType);
        return nextEntry_ - 1;
    }

    // A GYM record: the bytes of a file, with the end marker appended as the
    // loader does.
    int AddGym(const Bytes& file, double loop) {
        MediaGYM record;
        record.length = static_cast<int32_t>(file.size() + 1);
        record.loop = loop;
        record.data.reset(new uint8_t[file.size() + 1]);
        std::copy(file.begin(), file.end(), record.data.get());
        record.data[file.size()] = 4;
        SoundFile& entry = NextEntry(MEDIA_GYM);
        tessary::AppendRecord(driver_->gymList, driver_->gymCount, std::move(record), &entry, entry.mediaType);
        return nextEntry_ - 1;
    }

    SoundChannel& Start(int entry) {
        const int c = driver_->PlaySound(static_cast<int16_t>(entry), 0.0f, 0, 0, 0);
        EXPECT_GE(c, 0);
        return driver_->channels[c];
    }

    // One frame through the driver (the chip states swapped in and out).
    void Frame() { driver_->Stream(); }

    // Renders frames until the channel is free (at most maxFrames) and counts
    // the slots holding `level` on both sides; fails on any other value or
    // on a rendered slot after a silent one.
    int CountRendered(SoundChannel& channel, int32_t level, int maxFrames = 200) {
        int rendered = 0;
        bool silenceSeen = false;
        for (int f = 0; f < maxFrames && channel.mediaIndex >= 0; ++f) {
            Frame();
            for (int s = 0; s < n(); ++s) {
                EXPECT_EQ(channel.renderLeft[s], channel.renderRight[s]);
                if (channel.renderLeft[s] == level) {
                    EXPECT_FALSE(silenceSeen) << "a gap before slot " << s << " of frame " << f;
                    ++rendered;
                } else {
                    EXPECT_EQ(channel.renderLeft[s], 0) << "slot " << s << " of frame " << f;
                    silenceSeen = true;
                }
            }
        }
        EXPECT_LT(channel.mediaIndex, 0) << "the sound did not end";
        return rendered;
    }

private:
    SoundFile& NextEntry(MediaType type) {
        SoundFile& entry = driver_->bank[nextEntry_++];
        entry.SetFile("in memory", type, 0, 0.0);
        return entry;
    }

    std::unique_ptr<SoundDriver> driver_;
    int nextEntry_ = 0;
};

}  // namespace chip_log_test
