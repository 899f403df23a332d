// The players render a stretch of samples between two register writes in
// one call. These tests hold that call to what one call per sample gives:
// the same samples and the same chip record, byte for byte, in the cases
// where the FM chip's once-per-call silence skip could tell the two apart
// (carriers that finish in the middle of a stretch, SSG-EG loops, the LFO,
// the DAC, channel-3 special mode, with and without interpolation, and
// stretches longer than the LFO working buffers).
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "chips/psg.h"
#include "chips/ym2612.h"

namespace {

constexpr int kClock = 7670453;
constexpr int kRate = 48000;

// Operators 1-4 sit at these slots.
constexpr int kSlotOf[5] = {-1, 0, 2, 1, 3};

void Write(int bank, int reg, int value) {
    YM2612_Write(static_cast<uint8_t>(bank * 2), static_cast<uint8_t>(reg));
    YM2612_Write(static_cast<uint8_t>(bank * 2 + 1), static_cast<uint8_t>(value));
}
void WriteChannel(int c, int reg, int value) { Write(c / 3, reg + c % 3, value); }
void WriteOperator(int c, int op, int group, int value) { WriteChannel(c, group + 4 * kSlotOf[op], value); }
void Key(int c, int operators) { Write(0, 0x28, operators | (c < 3 ? c : c + 1)); }

// A voice of `algorithm` on channel c: quick attack, then a decay and
// release whose speed depends on `speed` (0 slow .. 15 fast), keyed on.
void Voice(int c, int algorithm, int speed, int ssg = 0) {
    for (int op = 1; op <= 4; ++op) {
        WriteOperator(c, op, 0x30, (op * 3 + c) & 15);     // DT 0, MUL varies
        WriteOperator(c, op, 0x40, op == 4 ? 0 : 8 * op);  // TL
        WriteOperator(c, op, 0x50, 0x1C + op % 4);         // AR 28-31
        WriteOperator(c, op, 0x60, speed + op);            // D1R
        WriteOperator(c, op, 0x70, speed);                 // D2R
        WriteOperator(c, op, 0x80, 0x40 | (speed & 15));   // SL 4, RR
        WriteOperator(c, op, 0x90, ssg);
    }
    WriteChannel(c, 0xB0, (c << 3) | algorithm);  // feedback c
    WriteChannel(c, 0xB4, 0xC0 | ((c & 3) << 4) | (c & 7));
    const int fnum = 0x200 + 0x53 * c;
    WriteChannel(c, 0xA4, ((2 + c % 4) << 3) | (fnum >> 8));
    WriteChannel(c, 0xA0, fnum & 0xFF);
    Key(c, 0xF0);
}

// Runs a few hundred samples so the envelopes have left their attacks.
void Settle(int samples) {
    std::vector<int32_t> left(samples), right(samples);
    int32_t* buffers[2] = {left.data(), right.data()};
    YM2612_Update(buffers, samples);
}

struct Scenario {
    const char* name;
    void (*setUp)();
};

const Scenario kScenarios[] = {
    // Six voices, every algorithm but 6 and 7, keyed off at once with
    // release rates from slow to fast: their carriers finish one after
    // another during the stretch, each at its own sample.
    {"CarriersFinishDuringTheStretch",
     [] {
         for (int c = 0; c < 6; ++c) Voice(c, c, 6 + 2 * c);
         Settle(300);
         for (int c = 0; c < 6; ++c) Key(c, 0x00);
     }},
    // Algorithms 6 and 7: two and four carriers; the modulators of 6 keep
    // sounding after the carriers have ended.
    {"SeveralCarriersFinish",
     [] {
         Voice(0, 6, 9);
         Voice(1, 7, 11);
         Voice(2, 7, 14);
         Settle(200);
         Key(0, 0x00);
         Key(1, 0x00);
         Key(2, 0x10);  // operator 1 keeps sounding: the channel goes on
     }},
    // SSG-EG: looping, holding, alternating and inverted envelopes that keep
    // passing the bottom of the scale.
    {"SsgEnvelopes",
     [] {
         for (int c = 0; c < 6; ++c) Voice(c, 4 + c % 4, 13 + c % 3, 8 + (c + 2) % 8);
         Settle(100);
         Key(4, 0x00);
     }},
    // The LFO with vibrato and tremolo on every voice, while they release.
    {"LfoWhileReleasing",
     [] {
         Write(0, 0x22, 0x0B);
         for (int c = 0; c < 6; ++c) {
             Voice(c, (c * 3) % 8, 8 + c);
             for (int op = 1; op <= 4; ++op) WriteOperator(c, op, 0x60, 0x80 | (8 + c));
             WriteChannel(c, 0xB4, 0xC0 | 0x30 | 7);
         }
         Settle(150);
         for (int c = 0; c < 6; c += 2) Key(c, 0x00);
     }},
    // The DAC takes channel 6's place: channel 6 neither sounds nor moves.
    {"DacReplacesChannelSix",
     [] {
         for (int c = 0; c < 6; ++c) Voice(c, 7 - c, 10);
         Write(0, 0x2B, 0x80);
         Write(0, 0x2A, 0xC0);
         Settle(50);
         Key(1, 0x00);
     }},
    // Channel 3 in special mode: four frequencies of its own.
    {"SpecialModeChannelThree",
     [] {
         Voice(2, 7, 9);
         Write(0, 0x27, 0x40);
         Write(0, 0xAD, 0x22);
         Write(0, 0xA9, 0x11);
         Write(0, 0xAE, 0x1A);
         Write(0, 0xAA, 0x80);
         Settle(80);
         Key(2, 0x00);
     }},
    // Nothing sounds: no channel renders, yet the LFO moves on.
    {"AllSilentWithLfo", [] { Write(0, 0x22, 0x0F); }},
};

// Output rates: the driver's, and two lower ones at which the chip computes
// several samples per output sample (an interpolation step below 8192).
using Param = std::tuple<int /*scenario*/, bool /*interpolation*/, int /*length*/, int /*rate*/>;

class FmStretch : public ::testing::TestWithParam<Param> {};

TEST_P(FmStretch, EqualsOneCallPerSample) {
    const auto [index, interpolation, length, rate] = GetParam();
    YM2612_Init(kClock, rate, interpolation ? 1 : 0);
    kScenarios[index].setUp();
    const YM2612_State start = YM2612;

    // Buffers that already hold values: the chip adds to them.
    std::vector<int32_t> oneByOneLeft(length), oneByOneRight(length);
    for (int i = 0; i < length; ++i) {
        oneByOneLeft[i] = i * 7 - 1000;
        oneByOneRight[i] = 500 - i * 3;
    }
    std::vector<int32_t> stretchLeft = oneByOneLeft, stretchRight = oneByOneRight;

    for (int i = 0; i < length; ++i) {
        int32_t* buffers[2] = {&oneByOneLeft[i], &oneByOneRight[i]};
        YM2612_Update(buffers, 1);
    }
    const YM2612_State oneByOne = YM2612;

    YM2612 = start;
    int32_t* buffers[2] = {stretchLeft.data(), stretchRight.data()};
    YM2612_UpdateSampleBySample(buffers, length);

    EXPECT_EQ(stretchLeft, oneByOneLeft);
    EXPECT_EQ(stretchRight, oneByOneRight);
    EXPECT_EQ(std::memcmp(&YM2612, &oneByOne, sizeof(YM2612_State)), 0) << "the chip records differ";
    EXPECT_EQ(YM2612.Interp_Count, oneByOne.Interp_Count);
    EXPECT_EQ(YM2612.LFO_Counter, oneByOne.LFO_Counter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FmStretch,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kScenarios))), ::testing::Bool(),
                       ::testing::Values(1, 13, 800, 4500), ::testing::Values(kRate, 22050, 8000)),
    [](const ::testing::TestParamInfo<Param>& info) {
        return std::string(kScenarios[std::get<0>(info.param)].name) +
               (std::get<1>(info.param) ? "_Interpolated_" : "_ChipRate_") + std::to_string(std::get<2>(info.param)) +
               "_At" + std::to_string(std::get<3>(info.param));
    });

// The stretch renderer exists because the one-call-per-call skip differs:
// a channel whose carriers finish during a long call of YM2612_Update keeps
// sounding (and moving) to the call's end. Shown here, so that the test
// above is known to compare two things that can differ.
TEST(FmStretch, OneLongCallDiffersFromOneCallPerSample) {
    YM2612_Init(kClock, kRate, 1);
    kScenarios[0].setUp();
    const YM2612_State start = YM2612;
    constexpr int kLength = 4500;
    std::vector<int32_t> oneCallLeft(kLength), oneCallRight(kLength);
    int32_t* oneCall[2] = {oneCallLeft.data(), oneCallRight.data()};
    YM2612_Update(oneCall, kLength);
    const YM2612_State afterOneCall = YM2612;

    YM2612 = start;
    std::vector<int32_t> stretchLeft(kLength), stretchRight(kLength);
    int32_t* stretch[2] = {stretchLeft.data(), stretchRight.data()};
    YM2612_UpdateSampleBySample(stretch, kLength);
    EXPECT_NE(std::memcmp(&YM2612, &afterOneCall, sizeof(YM2612_State)), 0);
}

// The renderer computes a stretch of decay-section attenuations as a ramp
// of the envelope counter: it relies on the decay section of ENV_TAB being
// linear, one attenuation step per entry.
TEST(EnvelopeTable, DecaySectionIsOneStepPerEntry) {
    YM2612_Init(kClock, kRate, 1);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(ENV_TAB[4096 + i], i) << "entry " << 4096 + i;
}

// The PSG keeps all its continuity in its record: a stretch in one call is
// the same as one call per sample, for tones that toggle, steady levels,
// silent generators that keep counting and both kinds of noise, at slow and
// fast noise rates (one following a tone so short that the noise counter
// passes its shift point more than once per sample).
struct PsgSetting {
    const char* name;
    std::vector<int> writes;
};

void PrintTo(const PsgSetting& setting, std::ostream* os) { *os << setting.name; }

class PsgStretch : public ::testing::TestWithParam<PsgSetting> {};

TEST_P(PsgStretch, EqualsOneCallPerSample) {
    PSG_Init(3579545, kRate);
    for (const int w : GetParam().writes) PSG_Write(w, true);
    for (const bool periodic : {false, true}) {
        // The same setting with periodic noise (the rate kept).
        if (periodic) PSG_Write(0xE0 | (PSG.Reg[6] & 3), true);
        const PSG_State start = PSG;
        constexpr int kLength = 3000;
        std::vector<int32_t> oneByOneLeft(kLength, 11), oneByOneRight(kLength, -4);
        std::vector<int32_t> stretchLeft = oneByOneLeft, stretchRight = oneByOneRight;
        for (int i = 0; i < kLength; ++i) {
            int32_t* buffers[2] = {&oneByOneLeft[i], &oneByOneRight[i]};
            PSG_Update(buffers, 1);
        }
        const PSG_State oneByOne = PSG;
        PSG = start;
        int32_t* buffers[2] = {stretchLeft.data(), stretchRight.data()};
        PSG_Update(buffers, kLength);
        EXPECT_EQ(stretchLeft, oneByOneLeft) << (periodic ? "periodic" : "white");
        EXPECT_EQ(stretchRight, oneByOneRight) << (periodic ? "periodic" : "white");
        EXPECT_EQ(std::memcmp(&PSG, &oneByOne, sizeof(PSG_State)), 0) << (periodic ? "periodic" : "white");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PsgStretch,
    ::testing::Values(
        // Tone 0 toggles (period 0x125), tone 1 holds a steady level (period
        // 3), tone 2 is silent but counts; white noise follows tone 2.
        PsgSetting{"TonesAndSlowNoise",
                   {0x80 | 0x05, 0x12, 0x90 | 0x02, 0xA0 | 0x03, 0x00, 0xB0 | 0x04, 0xC0 | 0x0F, 0x3F, 0xD0 | 0x0F,
                    0xE0 | 0x07, 0xF0 | 0x01}},
        // The shortest toggling period (5) and the fastest fixed noise rate.
        PsgSetting{"FastToneAndFastNoise", {0x80 | 0x05, 0x00, 0x90 | 0x00, 0xE0 | 0x04, 0xF0 | 0x03}},
        // Noise following a tone of period 1: a step above 0xFFFF.
        PsgSetting{"NoiseFasterThanOneShiftPerSample",
                   {0xC0 | 0x01, 0x00, 0xD0 | 0x06, 0xE0 | 0x07, 0xF0 | 0x00}}),
    [](const ::testing::TestParamInfo<PsgSetting>& info) { return std::string(info.param.name); });

}  // namespace
