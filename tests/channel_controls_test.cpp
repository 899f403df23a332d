// The calls a game makes beside starting and stopping sounds: whether a
// channel or an entry plays, pause and resume, per-voice muting of chip logs,
// and the load result with its words.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_log_test_support.h"
#include "chips/fir_resampler.h"
#include "test_support.h"

using namespace chip_log_test;

namespace {

// ---------------------------------------------------------------------------
// A log in which every voice sounds
// ---------------------------------------------------------------------------

// FM channel c (0-5): algorithm 7 with operator 1 alone audible, full attack,
// no decay, on both sides, each channel at its own pitch; `keyOn` adds the
// key-on write that makes it sound.
Bytes FmVoice(int c, bool keyOn) {
    auto write = [c](uint8_t address, uint8_t value) { return c < 3 ? Fm0(address, value) : Fm1(address, value); };
    const uint8_t ch = static_cast<uint8_t>(c % 3);
    Bytes b = Concat({write(0xB0 + ch, 0x07), write(0xB4 + ch, 0xC0)});
    for (uint8_t slot : {0, 4, 8, 12}) {
        b = Concat({b, write(0x30 + slot + ch, 0x01), write(0x40 + slot + ch, slot == 0 ? 0x18 : 0x7F),
                    write(0x50 + slot + ch, 0x1F), write(0x60 + slot + ch, 0x00), write(0x70 + slot + ch, 0x00),
                    write(0x80 + slot + ch, 0x0F)});
    }
    b = Concat({b, write(0xA4 + ch, static_cast<uint8_t>(0x20 + c)), write(0xA0 + ch, static_cast<uint8_t>(0x40 + 23 * c))});
    if (keyOn) b = Concat({b, Fm0(0x28, static_cast<uint8_t>(0xF0 | (c < 3 ? ch : ch + 4)))});
    return b;
}

// PSG generator g (0-2 tones, 3 noise); `audible` adds its attenuation write.
Bytes PsgVoice(int g, bool audible) {
    const uint8_t latch = static_cast<uint8_t>(0x80 | g << 5);
    Bytes b = g < 3 ? Concat({Psg(static_cast<uint8_t>(latch | (3 + 5 * g))), Psg(static_cast<uint8_t>(4 + 3 * g))})
                    : Psg(static_cast<uint8_t>(latch | 0x04));  // white noise, the fastest rate
    if (audible) b = Concat({b, Psg(static_cast<uint8_t>(latch | 0x10 | (2 + g)))});
    return b;
}

// DAC samples: a ramp written through register 0x2A, a short wait between.
Bytes DacRamp(bool audible) {
    Bytes b;
    for (int i = 0; i < 600; ++i) {
        if (audible) b = Concat({b, Fm0(0x2A, static_cast<uint8_t>(i * 7))});
        b = Concat({b, {0x7C}});  // wait 13 samples
    }
    return b;
}

// Every voice sounding except `silent` (a VOICE_ bit, or 0): FM channels
// 1-6 and the PSG on a first stretch, then FM 1-5 with the DAC in place of
// FM 6. A voice left out never has its sounding write.
Bytes AllVoices(uint16_t silent) {
    Bytes log = {};
    for (int c = 0; c < 6; ++c) log = Concat({log, FmVoice(c, !(silent & (VOICE_FM1 << c)))});
    for (int g = 0; g < 4; ++g) log = Concat({log, PsgVoice(g, !(silent & (VOICE_PSG1 << g)))});
    log = Concat({log, Repeat(kFrameWait, 20), Fm0(0x2B, 0x80), DacRamp(!(silent & VOICE_DAC)), kEnd});
    return log;
}

// The frames of a log played on one channel of a driver of `model` with
// `muted` voices.
std::vector<int16_t> Render(ChipModel model, const Bytes& log, uint16_t muted, int frames) {
    ChipLogDriver d(48000, 2, model);
    const int entry = d.AddVgm(log, -1.0);
    SoundChannel& channel = d.Start(entry);
    channel.mutedVoices = muted;
    std::vector<int16_t> out;
    for (int f = 0; f < frames; ++f) {
        d.Frame();
        out.insert(out.end(), d.driver().mix[0], d.driver().mix[0] + d.n());
        out.insert(out.end(), d.driver().mix[1], d.driver().mix[1] + d.n());
    }
    return out;
}

constexpr int kFrames = 150;

// Each voice muted alone takes away exactly its own part: the render equals,
// sample for sample, that of the log in which the voice never sounds. In the
// hardware models the DAC sounds in FM 6's place, and each of the two mutes
// only itself there too.
TEST(VoiceMuting, EachVoiceMutedAloneSilencesExactlyThatVoice) {
    const Bytes full = AllVoices(0);
    struct Case { const char* name; uint16_t voice; };
    const Case cases[] = {
        {"FM 1", VOICE_FM1}, {"FM 2", VOICE_FM2}, {"FM 3", VOICE_FM3}, {"FM 4", VOICE_FM4},
        {"FM 5", VOICE_FM5}, {"FM 6", VOICE_FM6}, {"DAC", VOICE_DAC},  {"PSG 1", VOICE_PSG1},
        {"PSG 2", VOICE_PSG2}, {"PSG 3", VOICE_PSG3}, {"noise", VOICE_NOISE},
    };
    for (ChipModel model : kAllModels) {
        const std::vector<int16_t> everything = Render(model, full, 0, kFrames);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << ModelName(model) << ", " << c.name);
            const std::vector<int16_t> without = Render(model, AllVoices(c.voice), 0, kFrames);
            EXPECT_NE(without, everything) << "the voice does not sound in the test log";
            EXPECT_EQ(Render(model, full, c.voice, kFrames), without);
        }
    }
}

TEST(VoiceMuting, EveryVoiceMutedIsSilenceAndNoneMutedIsThePlainRender) {
    const Bytes full = AllVoices(0);
    for (ChipModel model : kAllModels) {
        SCOPED_TRACE(ModelName(model));
        const std::vector<int16_t> silence = Render(model, full, VOICE_ALL, kFrames);
        EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](int16_t v) { return v == 0; }));
        const std::vector<int16_t> plain = Render(model, full, 0, kFrames);
        EXPECT_EQ(Render(model, AllVoices(0), 0, kFrames), plain);
        // Bits beyond the eleven voices mean nothing.
        EXPECT_EQ(Render(model, full, static_cast<uint16_t>(~VOICE_ALL), kFrames), plain);
    }
}

// Muting gates the output only: unmuted again, a voice goes on exactly as if
// it had never been muted. The classic model's noise register stands still
// while the noise is silent, so the noise is left out of the log there; the
// hardware PSG's runs on, and comes back in place too. The hardware models
// bring the chip's native samples to the output rate through a filter that
// remembers the last kFirTaps of them: the output samples it makes from
// samples of both sides of the unmuting (fewer than kFirTaps at 48000 Hz)
// hold the muted stretch's silence, and everything after them is the plain
// render.
TEST(VoiceMuting, UnmutedVoicesComeBackWhereTheyWouldBe) {
    for (ChipModel model : kAllModels) {
        SCOPED_TRACE(ModelName(model));
        const bool classic = model == ChipModel::Classic;
        Bytes log = {};
        for (int c = 0; c < 6; ++c) log = Concat({log, FmVoice(c, true)});
        for (int g = 0; g < (classic ? 3 : 4); ++g) log = Concat({log, PsgVoice(g, true)});
        log = Concat({log, Repeat(kFrameWait, 200), kEnd});
        ChipLogDriver plain(48000, 2, model);
        ChipLogDriver muted(48000, 2, model);
        plain.Start(plain.AddVgm(log, -1.0));
        SoundChannel& b = muted.Start(muted.AddVgm(log, -1.0));
        const int filterSpan = classic ? 0 : kFirTaps;
        for (int f = 0; f < 60; ++f) {
            b.mutedVoices = f < 30 ? VOICE_ALL : 0;
            plain.Frame();
            muted.Frame();
            const int from = f == 30 ? filterSpan : 0;
            for (int side = 0; side < 2; ++side) {
                const int16_t* heard = muted.driver().mix[side];
                if (f < 30) {
                    ASSERT_TRUE(std::all_of(heard, heard + muted.n(), [](int16_t v) { return v == 0; }))
                        << "frame " << f << ", side " << side;
                    continue;
                }
                const int16_t* expected = plain.driver().mix[side];
                ASSERT_TRUE(std::equal(expected + from, expected + plain.n(), heard + from))
                    << "frame " << f << ", side " << side;
            }
        }
    }
}

// A new sound starts with every voice audible.
TEST(VoiceMuting, StartingASoundClearsTheMutes) {
    ChipLogDriver d(48000, 1);
    SoundChannel& channel = d.Start(d.AddVgm(AllVoices(0), -1.0));
    channel.mutedVoices = VOICE_FM3;
    channel.paused = 1;
    d.Start(0);
    EXPECT_EQ(channel.mutedVoices, 0);
    EXPECT_EQ(channel.paused, 0);
}

// ---------------------------------------------------------------------------
// Pause and resume
// ---------------------------------------------------------------------------

// The frames of the sound of bank entry 0 with the channel paused from frame
// `pauseAt` for `pausedFrames` frames (those frames are left out).
std::vector<int16_t> PlayWithPause(ChipModel model, const std::function<void(SoundDriver&)>& load, int pauseAt,
                                   int pausedFrames, int frames) {
    SoundDriver driver(1, 1, 48000, model);
    load(driver);
    const int c = driver.PlaySound(0, 0.0f, 0, 0, 0);
    EXPECT_EQ(c, 0);
    std::vector<int16_t> out;
    const int n = driver.FrameSamples();
    for (int f = 0; f < frames + pausedFrames; ++f) {
        if (f == pauseAt) driver.PauseChannel(c);
        if (f == pauseAt + pausedFrames) driver.ResumeChannel(c);
        const uint16_t age = driver.channels[c].age;
        driver.Stream();
        if (f >= pauseAt && f < pauseAt + pausedFrames) {
            EXPECT_TRUE(std::all_of(driver.mix[0], driver.mix[0] + n, [](int16_t v) { return v == 0; }));
            EXPECT_EQ(driver.channels[c].age, age) << "a paused channel's age stands";
            EXPECT_TRUE(driver.IsChannelPlaying(c));
            EXPECT_TRUE(driver.IsEntryPlaying(0));
            continue;
        }
        out.insert(out.end(), driver.mix[0], driver.mix[0] + n);
        out.insert(out.end(), driver.mix[1], driver.mix[1] + n);
    }
    return out;
}

TEST(PauseResume, ResumedSoundContinuesTheUnpausedRender) {
    struct Case { const char* path; MediaType type; };
    for (const Case& c : {Case{"demo/KRELMONT.VGM", MEDIA_VGM}, Case{"demo/QTX.VGZ", MEDIA_VGZ},
                          Case{"demo/extras/SAMPLE.GYM", MEDIA_GYM}, Case{"demo/extras/SAMPLE.WAV", MEDIA_WAV},
                          Case{"demo/QTXEDIT.OGG", MEDIA_OGG}}) {
        SCOPED_TRACE(c.path);
        REQUIRE_DATA(path, c.path);
        auto load = [&](SoundDriver& driver) {
            driver.bank[0].SetFile(path.c_str(), c.type, 0, 0.0);
            ASSERT_TRUE(driver.bank[0].LoadWithResult(&driver));
        };
        for (ChipModel model : kAllModels) {
            SCOPED_TRACE(ModelName(model));
            const std::vector<int16_t> straight = PlayWithPause(model, load, 0, 0, 40);
            EXPECT_TRUE(std::any_of(straight.begin(), straight.end(), [](int16_t v) { return v != 0; }));
            EXPECT_EQ(PlayWithPause(model, load, 11, 7, 40), straight);
        }
    }
}

TEST(PauseResume, IndicesOutsideTheChannelsAreIgnored) {
    SoundDriver driver(2, 1, 48000);
    for (int c : {-1, 2, 127, -128}) {
        driver.PauseChannel(c);
        driver.ResumeChannel(c);
        EXPECT_FALSE(driver.IsChannelPlaying(c));
    }
    EXPECT_EQ(driver.channels[0].paused + driver.channels[1].paused, 0);
}

// ---------------------------------------------------------------------------
// Whether a channel or an entry plays
// ---------------------------------------------------------------------------

TEST(IsPlaying, FollowsStartsStopsEndsAndUnloads) {
    ChipLogDriver d(48000, 2);
    SoundDriver& driver = d.driver();
    const int once = d.AddVgm(Concat({kSteadyTone, Repeat(kFrameWait, 3), kEnd}), -1.0);
    const int loops = d.AddVgm(Concat({kSteadyTone, kFrameWait, kEnd}), 0.0);
    driver.bank[5].SetFile("never loaded.vgm", MEDIA_VGM, 0, 0.0);

    EXPECT_FALSE(driver.IsEntryPlaying(static_cast<int16_t>(once)));
    EXPECT_FALSE(driver.IsEntryPlaying(5));
    EXPECT_FALSE(driver.IsEntryPlaying(-1));
    EXPECT_FALSE(driver.IsEntryPlaying(16));
    EXPECT_FALSE(driver.IsChannelPlaying(0));

    ASSERT_EQ(driver.PlaySound(static_cast<int16_t>(once), 0, 0, 0, 0), 0);
    ASSERT_EQ(driver.PlaySound(static_cast<int16_t>(loops), 0, 0, 0, 0), 1);
    EXPECT_TRUE(driver.IsEntryPlaying(static_cast<int16_t>(once)));
    EXPECT_TRUE(driver.IsChannelPlaying(0));
    EXPECT_TRUE(driver.channels[0].IsPlaying());
    EXPECT_FALSE(driver.IsEntryPlaying(5)) << "a free channel does not play an unloaded entry";

    for (int f = 0; f < 6; ++f) d.Frame();
    EXPECT_FALSE(driver.IsEntryPlaying(static_cast<int16_t>(once))) << "its data ended";
    EXPECT_FALSE(driver.IsChannelPlaying(0));
    EXPECT_TRUE(driver.IsEntryPlaying(static_cast<int16_t>(loops)));

    driver.StopSound(static_cast<int16_t>(loops));
    EXPECT_FALSE(driver.IsEntryPlaying(static_cast<int16_t>(loops)));
    ASSERT_EQ(driver.PlaySound(static_cast<int16_t>(loops), 0, 0, 0, 0), 0);
    EXPECT_EQ(driver.bank[loops].Unload(&driver), 0);
    EXPECT_FALSE(driver.IsEntryPlaying(static_cast<int16_t>(loops)));
    EXPECT_FALSE(driver.IsChannelPlaying(0));
}

// ---------------------------------------------------------------------------
// The load result
// ---------------------------------------------------------------------------

TEST(LoadResultOf, CodeAndWordsForEveryWayALoadEnds) {
    REQUIRE_DATA(wav, "demo/extras/SAMPLE.WAV");
    SoundDriver driver(1, 8, 48000);
    SoundFile* bank = driver.bank.get();
    bank[1].SetFile("x.wav", MEDIA_NONE, 0, 0.0);
    bank[2].SetFile("x.bin", static_cast<MediaType>(7), 0, 0.0);
    bank[3].SetFile("/nonexistent/x.wav", MEDIA_WAV, 0, 0.0);
    bank[4].SetFile(wav.c_str(), MEDIA_WAV, 0, 0.0);
    bank[5].SetFile(nullptr, MEDIA_WAV, 0, 0.0);
    bank[6].SetFile(nullptr, MEDIA_VGZ, 0, 0.0);
    const uint8_t notRiff[48] = {'R', 'I', 'F', 'X'};
    const uint8_t plainLog[64] = {'V', 'g', 'm', ' '};

    struct Case { const char* name; std::function<LoadResult()> load; int code; const char* text; };
    const Case cases[] = {
        {"no file name", [&] { return bank[0].LoadWithResult(&driver); }, LOAD_NO_FILE_NAME, "the bank entry names no file"},
        {"no type", [&] { return bank[1].LoadWithResult(&driver); }, LOAD_NO_LOADER, "no loader reads this media type"},
        {"unknown type", [&] { return bank[2].LoadWithResult(&driver); }, LOAD_NO_LOADER, "no loader reads this media type"},
        {"missing file", [&] { return bank[3].LoadWithResult(&driver); }, 1, "cannot open the file"},
        {"loads", [&] { return bank[4].LoadWithResult(&driver); }, 0, "loaded"},
        {"loaded already", [&] { return bank[4].LoadWithResult(&driver); }, LOAD_ENTRY_LOADED,
         "the bank entry already holds a sound: unload it first"},
        {"memory, no bytes", [&] { return bank[5].LoadFromMemory(&driver, nullptr, 10); }, 1, "no bytes were given"},
        {"memory, refused", [&] { return bank[5].LoadFromMemory(&driver, notRiff, sizeof notRiff); }, 3, "not a RIFF file"},
        // Bytes were given: code 1 is the VGZ loader's "not gzip".
        {"memory, VGZ not compressed", [&] { return bank[6].LoadFromMemory(&driver, plainLog, sizeof plainLog); }, 1,
         "cannot open the file, or it is not gzip-compressed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult result = c.load();
        EXPECT_EQ(result.code, c.code);
        EXPECT_STREQ(result.text, c.text);
        EXPECT_EQ(static_cast<bool>(result), c.code == 0);
    }
    EXPECT_EQ(driver.pcmCount, 1);
    EXPECT_EQ(bank[4].mediaIndex, 0);
    // Load itself keeps its codes: 3 for the loaded entry.
    EXPECT_EQ(bank[4].Load(&driver), 3);
}

}  // namespace
