// tessary-render as a user runs it: command lines with their exit status,
// what they print and what they write.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_log_files.h"
#include "cli_support.h"
#include "pcm_test_support.h"
#include "sound_files.h"
#include "test_support.h"
#include "vorbis_encoder.h"

namespace {

using chip_log_files::VgmFile;
using cli_support::Exists;
using cli_support::RunResult;
using test_support::TempFile;

RunResult RunRenderer(const std::string& arguments) { return cli_support::Run(TESSARY_RENDER, arguments); }

// Frames of a 16-bit stereo WAV file written by the renderer.
long WavFrames(const std::string& path) {
    const std::vector<uint8_t> bytes = test_support::ReadFile(path);
    if (bytes.size() < 44) return -1;
    return static_cast<long>(chip_log_files::GetLe32(bytes, 40) / 4);
}

// A one-second VGM: a PSG tone, then 60 frames of waiting.
std::vector<uint8_t> OneSecondTone() {
    VgmFile file;
    file.commands = {0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90};
    for (int f = 0; f < 60; ++f) file.commands.push_back(0x62);
    file.commands.push_back(0x66);
    return file.Bytes();
}

class RenderCli : public ::testing::Test {
protected:
    TempFile tone{OneSecondTone(), ".vgm"};
    std::string out = std::string(tone.path()) + ".out.wav";
    void TearDown() override { std::remove(out.c_str()); }
};

TEST_F(RenderCli, CommandLinesAndTheirResults) {
    const std::string t = tone.path();
    struct Case {
        std::string arguments;
        int status;
        const char* printed;  // part of what it prints
        long frames;          // of the WAV written, or -1 for none
    };
    const Case cases[] = {
        {"--help", 0, "Usage: tessary-render", -1},
        {"", 1, "no FILE given", -1},
        {"-o " + out, 1, "no FILE given", -1},
        {t, 1, "no output file", -1},
        {"--bogus -o " + out + " " + t, 1, "unknown option --bogus", -1},
        {"-o " + out + " --gain 3 " + t, 1, "--gain must follow the FILE", -1},
        {"-r 22050 -o " + out + " " + t, 1, "48000 or 44100", -1},
        {"-o " + out + " " + t + " --pan 300", 1, "--pan wants a number", -1},
        {"-o " + out + " /nonexistent/x.vgm", 2, "x.vgm: cannot open the file", -1},
        {"-o " + out + " " + t, 0, "1.00 s at 48000 Hz", 48000},
        {"-r 44100 -o " + out + " " + t, 0, "1.00 s at 44100 Hz", 44100},
        {"-d 0.5 -o " + out + " " + t, 0, "0.50 s", 24000},
        {"-d 2 -o " + out + " " + t, 0, "2.00 s", 96000},
        {"-o " + out + " " + t + " --at 1.5", 0, "2.50 s", 120000},
        {"-o " + out + " " + t + " --tempo 2", 0, "0.50 s", 24000},
        {"-o " + out + " " + t + " --loop -m 3", 0, "stopped at --max", 144000},
        {"-q -o " + out + " " + t, 0, "", 48000},
        {"--chip-model ym2612 -o " + out + " " + t, 0, "1.00 s at 48000 Hz", 48000},
        {"--chip-model ym3438 -r 44100 -o " + out + " " + t, 0, "1.00 s at 44100 Hz", 44100},
        {"--chip-model real -o " + out + " " + t, 1, "--chip-model is classic, ym2612 or ym3438", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tessary-render " + c.arguments);
        std::remove(out.c_str());
        const RunResult run = RunRenderer(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
        if (c.frames < 0) {
            EXPECT_FALSE(Exists(out)) << "nothing is written";
        } else {
            EXPECT_EQ(WavFrames(out), c.frames);
        }
        EXPECT_FALSE(Exists(out + ".part"));
    }
}

TEST_F(RenderCli, RefusedFilesAreNamedInWordsAndNothingIsWritten) {
    VgmFile future;
    future.version = 0x172;
    TempFile tooNew(future.Bytes(), ".vgm");
    const std::string pipe = out + ".vgm";  // reading it must not wait for a writer
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A RIFF WAVE file with no format chunk: neither the loader nor the
    // converter can read it.
    std::vector<uint8_t> noFormat = pcm_test::MakeWav(1, 48000, 16, std::vector<uint8_t>(64, 0));
    std::memcpy(noFormat.data() + 12, "junk", 4);
    TempFile broken(noFormat, ".wav");
    const struct { std::string file; const char* reason; } cases[] = {
        {tooNew.path(), "VGM version 1.72 is newer than 1.71"},
        {broken.path(), "refused by the loader (the \"fmt \" chunk does not follow at offset 12), and it cannot be "
                        "converted: not a sound file libsndfile reads ("},
        {pipe, "cannot open the file"},
    };
    for (const auto& c : cases) {
        // A good file first: the refusal of the second still writes nothing.
        const RunResult run = RunRenderer("-o " + out + " " + tone.path() + " " + c.file);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
        EXPECT_FALSE(Exists(out));
    }
    std::remove(pipe.c_str());
}

// A chip log given as the other of its two forms (a plain log as VGZ, a
// compressed one as VGM) is refused, and the words say which form it is.
TEST_F(RenderCli, AChipLogOfTheOtherFormSaysWhichFormItIs) {
    TempFile compressed(chip_log_files::Gzip(OneSecondTone()), ".vgz");
    const struct { std::string arguments; const char* reason; } cases[] = {
        {std::string(tone.path()) + " --type vgz", "not gzip-compressed; it looks like a plain VGM (try --type vgm)"},
        {std::string(compressed.path()) + " --type vgm", "it looks gzip-compressed (try --type vgz)"},
    };
    for (const auto& c : cases) {
        const RunResult run = RunRenderer("-o " + out + " " + c.arguments);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.reason), std::string::npos) << run.output;
        EXPECT_FALSE(Exists(out));
    }
}

TEST_F(RenderCli, SoundIsThereAndTheSummaryMeasuresIt) {
    const RunResult run = RunRenderer("-o " + out + " " + tone.path() + " --gain -6.0206");
    ASSERT_EQ(run.status, 0) << run.output;
    // One PSG tone at full level: 6826 x 2/3 = 4550, halved by the gain.
    const std::vector<uint8_t> bytes = test_support::ReadFile(out);
    int peak = 0;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        peak = std::max(peak, std::abs(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8)));
    }
    EXPECT_GE(peak, 2270);
    EXPECT_LE(peak, 2275);
    EXPECT_NE(run.output.find("peak -23.2 dBFS"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0 samples wrapped"), std::string::npos) << run.output;
}

TEST_F(RenderCli, InfoDescribesWhatTheLoaderSees) {
    VgmFile looped;
    looped.commands = {0x62, 0x62, 0x62, 0x66};
    looped.LoopAt(1);
    TempFile file(looped.Bytes(), ".vgm");
    const RunResult run = RunRenderer(std::string("--info ") + file.path());
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* field : {"format       VGM 1.50", "data start   0x40", "loop point   0x41 (data index 1)",
                              "loader       accepts it"}) {
        EXPECT_NE(run.output.find(field), std::string::npos) << field << "\n" << run.output;
    }
}

TEST_F(RenderCli, InfoOnRealFiles) {
    REQUIRE_DATA(newer, "tests/data/third-party/mml2vgm_T0100_YM2612_Ch.vgm");
    REQUIRE_DATA(ogg, "tests/data/third-party/oggvorbis_test.ogg");
    const struct { std::string file; int status; std::vector<const char*> fields; } cases[] = {
        {newer, 0, {"VGM 1.61", "data start   0xB0", "8.000 s", "title        YM2612 OPNB Channel Test",
                    "author       kuma", "conversion   VGM 1.61, 1427 bytes -> VGM 1.50",
                    "carried      306 YM2612 writes", "loader       accepts it once converted to 1.50"}},
        {ogg, 0, {"Ogg Vorbis 1-channel 44100 Hz", "44100 samples, 1.000 s", "stored at 48000 Hz, 48000 frames"}},
    };
    for (const auto& c : cases) {
        const RunResult run = RunRenderer("--info " + c.file);
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const char* field : c.fields) EXPECT_NE(run.output.find(field), std::string::npos) << field << "\n" << run.output;
    }
}

TEST_F(RenderCli, NewerLogsAreConvertedAndPlayTheirLoops) {
    TempFile plain(chip_log_files::ModernLoopingTone(0, 0, 0), ".vgm");
    TempFile doubled(chip_log_files::ModernLoopingTone(0, 0, 0x20), ".vgm");
    TempFile based(chip_log_files::ModernLoopingTone(0, 1, 0), ".vgm");
    TempFile louder(chip_log_files::ModernLoopingTone(0x20, 0, 0), ".vgm");
    std::vector<uint8_t> counted = OneSecondTone();
    chip_log_files::PutLe32(counted, 0x18, 44100);  // its length in the header
    TempFile old(counted, ".vgm");
    const std::string p = plain.path();
    const struct {
        std::string arguments;
        int status;
        const char* printed;
        long frames;
    } cases[] = {
        {p, 0, "VGM 1.61 converted to 1.50 in memory", 48000},
        {p + " --loop", 0, "1.50 s", 72000},                          // two loops
        {p + " --loops 3", 0, "2.00 s", 96000},
        {p + " --loops 1 --fade-out 1", 0, "2.00 s", 96000},          // one loop, a second of fade
        {p + " --loop -d 3", 0, "3.00 s", 144000},                    // a length given: it keeps looping
        {p + " --loops 1 -d 3", 0, "3.00 s", 144000},                 // ... unless the loops are given
        {p + " --loop --tempo 2", 0, "0.75 s", 36000},
        {std::string(doubled.path()) + " --loop", 0, "2.50 s", 120000},  // the modifier doubles the loops
        {std::string(based.path()) + " --loop", 0, "1.00 s", 48000},     // the base takes one away
        {std::string(louder.path()), 0, "peak -11.1 dBFS", 48000},      // +6 dB of volume modifier
        {p + " --loops 0", 1, "--loops wants a number from 1", -1},
        // A 1.50 log without a loop point: its whole stream is the loop.
        {std::string(old.path()) + " --loops 2", 0, "2.00 s", 96000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tessary-render " + c.arguments);
        std::remove(out.c_str());
        const RunResult run = RunRenderer("-o " + out + " " + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
        EXPECT_EQ(WavFrames(out), c.frames);
    }
}

TEST_F(RenderCli, LoopsAndFadeOutAreForVgmLogs) {
    REQUIRE_DATA(ogg, "tests/data/third-party/oggvorbis_test.ogg");
    const RunResult run = RunRenderer("-o " + out + " " + ogg + " --loops 2");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("--loops and --fade-out apply to VGM logs"), std::string::npos) << run.output;
}

TEST_F(RenderCli, TheFadeOutFallsToSilence) {
    TempFile file(chip_log_files::ModernLoopingTone(0, 0, 0), ".vgm");
    const RunResult run = RunRenderer("-o " + out + " " + file.path() + " --loops 1 --fade-out 1");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<uint8_t> bytes = test_support::ReadFile(out);
    auto level = [&](double seconds) {  // left side of the sample at that time
        const size_t at = 44 + static_cast<size_t>(seconds * 48000) * 4;
        return at + 1 < bytes.size() ? std::abs(static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8)) : -1;
    };
    EXPECT_EQ(level(0.5), 4550);            // the loop, at full level
    EXPECT_NEAR(level(1.5), 4550 / 2, 80);  // half way through the fade
    EXPECT_LT(level(1.99), 100);            // nearly silent at its end
}

// Sampled files the loaders refuse, or that no loader reads, are converted
// in memory and play; one line says so. The 32000 Hz tone of a WAV file
// plays at its pitch for its 2 s, as the Ogg Vorbis one does through the
// loader's own resampler.
TEST_F(RenderCli, SampledFilesTheLoaderRefusesAreConvertedAndPlay) {
    REQUIRE_DATA(chunks, "tests/data/third-party/audiofile_wav_stereo_8bit_44100.wav");
    std::vector<int> tone(64000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int>(16000 * std::sin(2 * sound_files::kPi * 1000.0 * i / 32000));
    TempFile wav32k(pcm_test::MakeWav(1, 32000, 16, pcm_test::Samples16(tone)), ".wav");
    TempFile ogg32k(vorbis_test::Encode(vorbis_test::Tone(1, 64000, 32000, 0, 1000.0), 32000), ".ogg");
    sound_files::Sound flac;
    flac.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    flac.rate = 96000;
    flac.channels = 2;
    flac.samples = sound_files::Tones(2, 96000, 96000, {440.0}, 0.5);
    TempFile flacFile(sound_files::Write(flac), ".flac");
    const struct {
        std::string file;
        const char* line;  // printed; "" for a file the loader takes
        long frames;
    } cases[] = {
        {chunks, "refused by the loader (the \"fmt \" chunk does not follow at offset 12); converted in memory: "
                 "WAV (Microsoft), Unsigned 8 bit PCM, stereo at 44100 Hz to 16-bit stereo at 44100 Hz", 384000},
        {wav32k.path(), "refused by the loader (the sample rate is not 11025, 22050, 44100 or 48000 Hz); converted in "
                        "memory: WAV (Microsoft), Signed 16 bit PCM, mono at 32000 Hz to 16-bit mono at 48000 Hz "
                        "(resampled, dithered)", 96000},
        {flacFile.path(), "no loader reads this kind of file; converted in memory: FLAC (Free Lossless Audio Codec), "
                          "Signed 24 bit PCM, stereo at 96000 Hz to 16-bit stereo at 48000 Hz (resampled, dithered)",
         48000},
        {ogg32k.path(), "", 96000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::remove(out.c_str());
        const RunResult run = RunRenderer("-o " + out + " " + c.file);
        EXPECT_EQ(run.status, 0) << run.output;
        if (*c.line) {
            EXPECT_NE(run.output.find(c.file + ": " + c.line), std::string::npos) << run.output;
        } else {
            EXPECT_EQ(run.output.find("converted"), std::string::npos) << run.output;
        }
        // The sound ends within the frame its last sample falls in.
        EXPECT_NEAR(WavFrames(out), c.frames, 800);
    }
}

// --info tells what the loader would do with a sampled file, and what a
// conversion does when the loader refuses it.
TEST_F(RenderCli, InfoSaysWhatTheLoaderAndTheConverterDo) {
    std::vector<int> tone(64000, 0);
    TempFile wav32k(pcm_test::MakeWav(1, 32000, 16, pcm_test::Samples16(tone)), ".wav");
    TempFile ogg32k(vorbis_test::Encode(vorbis_test::Tone(1, 64000, 32000, 0, 1000.0), 32000), ".ogg");
    TempFile wav22k(pcm_test::MakeWav(1, 22050, 16, pcm_test::Samples16(std::vector<int>(22050, 0))), ".wav");
    const struct { std::string arguments; std::vector<const char*> fields; } cases[] = {
        {wav32k.path(),
         {"format       WAV 16-bit mono 32000 Hz",
          "loader       refuses it: the sample rate is not 11025, 22050, 44100 or 48000 Hz",
          "converter    makes it playable, as tessary-convert does:",
          "rate         32000 -> 48000 Hz with libsoxr high quality",
          "loader       accepts it once converted: stored at 48000 Hz, 96000 frames, kept at its rate"}},
        {ogg32k.path(),
         {"loader       accepts it: stored at 48000 Hz, 96000 frames, resampled from 32000 Hz with libsoxr high quality"}},
        {"-r 44100 " + std::string(ogg32k.path()),
         {"loader       accepts it: stored at 44100 Hz, 88200 frames, resampled from 32000 Hz"}},
        {wav22k.path(),
         {"loader       accepts it: stored at 24000 Hz, 24000 frames, raised from 22050 Hz by 160/147"}},
    };
    for (const auto& c : cases) {
        const RunResult run = RunRenderer("--info " + c.arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        for (const char* field : c.fields) EXPECT_NE(run.output.find(field), std::string::npos) << field << "\n" << run.output;
    }
}

}  // namespace
