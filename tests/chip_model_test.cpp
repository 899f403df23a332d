// The chip models through the whole driver: the hardware models play every
// demonstration file and benchmark log, the channel's pitch and tempo
// controls work in every model, the hardware FM chip sounds its own DAC with
// channel 6's pan, and a VGM header's PSG noise form reaches the PSG.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_log_test_support.h"
#include "test_support.h"

namespace {

using namespace chip_log_test;

struct Level {
    double rms = 0.0;
    std::vector<int16_t> left;
};

// `seconds` of a file on one channel of a driver of `model`.
Level RenderFile(const std::string& path, MediaType type, ChipModel model, int seconds) {
    SoundDriver driver(1, 1, 48000, model);
    driver.bank[0].SetFile(path.c_str(), type, 0, 0.0);
    EXPECT_EQ((driver.*LoaderFor(type))(path.c_str(), &driver.bank[0]), 0) << path;
    EXPECT_EQ(driver.PlaySound(0, 0.0f, 0, 0, 0), 0);
    Level level;
    double squares = 0.0;
    for (int f = 0; f < seconds * 60; ++f) {
        driver.Stream();
        for (int s = 0; s < driver.FrameSamples(); ++s) {
            squares += static_cast<double>(driver.mix[0][s]) * driver.mix[0][s];
            level.left.push_back(driver.mix[0][s]);
        }
    }
    level.rms = std::sqrt(squares / static_cast<double>(level.left.size()));
    EXPECT_EQ(driver.wrappedSamples, 0u) << path << " " << ModelName(model);
    return level;
}

class HardwareModels : public ::testing::TestWithParam<ChipModel> {};

TEST_P(HardwareModels, PlayTheDemonstrationFilesAndTheBenchmarkLogs) {
    const struct {
        const char* path;
        MediaType type;
    } files[] = {{"demo/VAV.VGM", MEDIA_VGM},
                 {"demo/QTX.VGZ", MEDIA_VGZ},
                 {"demo/KRELMONT.VGM", MEDIA_VGM},
                 {"bench/logs/dense_fm_psg.vgm", MEDIA_VGM},
                 {"bench/logs/dense_dac.vgm", MEDIA_VGM}};
    for (const auto& file : files) {
        REQUIRE_DATA(path, file.path);
        const Level classic = RenderFile(path, file.type, ChipModel::Classic, 6);
        const Level hardware = RenderFile(path, file.type, GetParam(), 6);
        // As loud as the classic model within a few dB, and not the same.
        EXPECT_GT(hardware.rms, classic.rms / 2.5) << file.path;
        EXPECT_LT(hardware.rms, classic.rms * 2.5) << file.path;
        EXPECT_NE(hardware.left, classic.left) << file.path;
    }
}

// Frequency from the rising crossings of the mean (the classic PSG's tones
// are not centred on 0).
double Frequency(std::vector<int32_t> v, int rate) {
    double mean = 0.0;
    for (int32_t x : v) mean += x;
    mean /= static_cast<double>(v.size());
    for (int32_t& x : v) x = static_cast<int32_t>(std::lround(x - mean));
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = 1; i < v.size(); ++i) {
        if (v[i - 1] < 0 && v[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * static_cast<double>(rate) / static_cast<double>(last - first) : 0.0;
}

// One second of a log on a channel with the given pitch controls, skipping
// the first tenth.
std::vector<int32_t> RenderLog(ChipModel model, const Bytes& log, float pitch, int16_t offset) {
    ChipLogDriver d(48000, 1, model);
    SoundChannel& channel = d.Start(d.AddVgm(log, 0.0));
    channel.pitch = pitch;
    channel.pitchOffset = offset;
    std::vector<int32_t> out;
    for (int f = 0; f < 66; ++f) {
        d.Frame();
        if (f >= 6) out.insert(out.end(), channel.renderLeft, channel.renderLeft + d.n());
    }
    return out;
}

// FM channel 1: operator 1 alone as a sine (algorithm 7), F-number 1083,
// block 4 (440 Hz); PSG tone 0 at period 0x0FE (440.4 Hz).
const Bytes kFmTone = Concat({Fm0(0xB0, 0x07), Fm0(0x40, 0), Fm0(0x44, 127), Fm0(0x48, 127), Fm0(0x4C, 127),
                              Fm0(0x50, 0x1F), Fm0(0x30, 0x01), Fm0(0xA4, 0x24), Fm0(0xA0, 0x3B),
                              Fm0(0x28, 0x10), Wait(44100)});
const Bytes kPsgTone = Concat({Psg(0x8E), Psg(0x0F), Psg(0x90), Wait(44100)});

class AllModels : public ::testing::TestWithParam<ChipModel> {};

TEST_P(AllModels, PitchControlsReachBothChips) {
    const ChipModel model = GetParam();
    const double fm = Frequency(RenderLog(model, kFmTone, 1.0f, 0), 48000);
    EXPECT_NEAR(fm, 440.1, 1.0) << ModelName(model);
    EXPECT_NEAR(Frequency(RenderLog(model, kFmTone, 1.5f, 0), 48000) / fm, 1.5, 0.005) << ModelName(model);
    EXPECT_NEAR(Frequency(RenderLog(model, kFmTone, 1.0f, 100), 48000) / fm, 1183.0 / 1083.0, 0.005) << ModelName(model);

    const double psg = Frequency(RenderLog(model, kPsgTone, 1.0f, 0), 48000);
    EXPECT_NEAR(psg, 440.4, 1.5) << ModelName(model);
    // The factor divides the period (254 / 1.25 = 203), the offset is taken from it.
    EXPECT_NEAR(Frequency(RenderLog(model, kPsgTone, 1.25f, 0), 48000) / psg, 254.0 / 203.0, 0.01) << ModelName(model);
    EXPECT_NEAR(Frequency(RenderLog(model, kPsgTone, 1.0f, 20), 48000) / psg, 254.0 / 234.0, 0.01) << ModelName(model);
}

// The tempo paces the log and leaves the pitch alone: a second of tone at
// tempo 2 fills 30 frames (the 31st reads the end), at the frequency it has
// at tempo 1.
TEST_P(AllModels, TempoPacesTheLogAndLeavesThePitch) {
    const ChipModel model = GetParam();
    for (const Bytes& tone : {kFmTone, kPsgTone}) {
        ChipLogDriver d(48000, 1, model);
        SoundChannel& channel = d.Start(d.AddVgm(Concat({tone, kEnd}), -1.0));
        channel.tempo = 2.0f;
        std::vector<int32_t> out;
        int frames = 0;
        while (channel.IsPlaying() && frames < 100) {
            d.Frame();
            if (++frames > 6 && frames <= 30) out.insert(out.end(), channel.renderLeft, channel.renderLeft + d.n());
        }
        EXPECT_EQ(frames, 31) << ModelName(model);
        const double atTempo1 = Frequency(RenderLog(model, tone, 1.0f, 0), 48000);
        EXPECT_NEAR(Frequency(out, 48000) / atTempo1, 1.0, 0.005) << ModelName(model);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, AllModels, ::testing::ValuesIn(kAllModels),
                         [](const ::testing::TestParamInfo<ChipModel>& info) { return std::string(ModelName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Models, HardwareModels, ::testing::Values(ChipModel::Ym2612, ChipModel::Ym3438),
                         [](const ::testing::TestParamInfo<ChipModel>& info) { return std::string(ModelName(info.param)); });

// The hardware chip sounds the DAC in channel 6's place, with its pan; the
// classic model leaves it to the player, in the centre.
TEST(ChipModelDac, HardwareChipSoundsItsDacWithChannelSixPan) {
    const Bytes log = Concat({Fm1(0xB6, 0x80), Fm0(0x2B, 0x80), Fm0(0x2A, 0xC0), Wait(2000), Fm0(0x2A, 0x40),
                              Wait(2000)});
    for (ChipModel model : {ChipModel::Classic, ChipModel::Ym2612}) {
        ChipLogDriver d(48000, 1, model);
        SoundChannel& channel = d.Start(d.AddVgm(log, -1.0, 0x80));
        d.Frame();
        d.Frame();
        int32_t left = 0, right = 0;
        for (int s = 200; s < d.n(); ++s) {
            left = std::max(left, std::abs(channel.renderLeft[s]));
            right = std::max(right, std::abs(channel.renderRight[s]));
        }
        EXPECT_GT(left, 5000) << ModelName(model);
        if (model == ChipModel::Classic) {
            EXPECT_EQ(right, left);
        } else {
            EXPECT_EQ(right, 0) << "channel 6 is panned left";
        }
    }
}

// A VGM header names the PSG's noise form (0x28 taps, 0x2A width) from
// version 1.10 on; it reaches the PSG of the channel that plays the log.
TEST(ChipModelNoiseForm, FromTheVgmHeader) {
    const struct {
        uint32_t version;
        uint16_t taps;
        uint8_t width;
        uint16_t expectedTaps;
        int expectedWidth;
    } cases[] = {{0x150, 0x0003, 15, 0x0003, 15}, {0x110, 0x0009, 16, 0x0009, 16}, {0x101, 0x0003, 15, 0x0009, 16},
                 {0x150, 0x0000, 0, 0x0009, 16}};
    for (const auto& c : cases) {
        Bytes file(0x40, 0);
        std::memcpy(file.data(), "Vgm ", 4);
        for (int b = 0; b < 4; ++b) file[0x08 + b] = static_cast<uint8_t>(c.version >> (8 * b));
        if (c.version >= 0x150) file[0x34] = 0x0C;
        file[0x28] = static_cast<uint8_t>(c.taps);
        file[0x29] = static_cast<uint8_t>(c.taps >> 8);
        file[0x2A] = c.width;
        const Bytes body = Concat({Psg(0xE3), Psg(0xF0), Wait(735), {0x66}});
        file.insert(file.end(), body.begin(), body.end());
        const uint32_t eof = static_cast<uint32_t>(file.size() - 4);
        for (int b = 0; b < 4; ++b) file[0x04 + b] = static_cast<uint8_t>(eof >> (8 * b));
        test_support::TempFile vgm(file, ".vgm");

        SoundDriver driver(1, 1, 48000, ChipModel::Ym2612);
        driver.bank[0].SetFile(vgm.path(), MEDIA_VGM, 0, -1.0);
        ASSERT_EQ(driver.LoadVGM(vgm.path(), &driver.bank[0]), 0);
        EXPECT_EQ(driver.vgmList[0].psgNoiseTaps, c.expectedTaps) << std::hex << c.version;
        EXPECT_EQ(driver.vgmList[0].psgNoiseWidth, c.expectedWidth) << std::hex << c.version;
        driver.PlaySound(0, 0.0f, 0, 0, 0);
        driver.Stream();
        EXPECT_EQ(driver.channels[0].psgState.Hw.noiseWidth, c.expectedWidth);
        EXPECT_EQ(driver.channels[0].psgState.Hw.noiseTaps, c.expectedTaps);
    }
}

TEST(ChipModelChoice, ClassicByDefaultAndFixedForTheDriver) {
    SoundDriver classic(2, 1, 48000);
    EXPECT_EQ(classic.chipModel, ChipModel::Classic);
    EXPECT_EQ(classic.channels[1].fmState.Model, YM_MODEL_CLASSIC);
    EXPECT_EQ(classic.channels[1].psgState.Hardware, 0);
    SoundDriver hardware(2, 1, 44100, ChipModel::Ym3438);
    EXPECT_EQ(hardware.channels[1].fmState.Model, YM_MODEL_YM3438);
    EXPECT_EQ(hardware.channels[1].psgState.Hardware, 1);
}

}  // namespace
