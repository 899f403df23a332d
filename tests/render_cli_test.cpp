// tessary-render as a user runs it: command lines with their exit status,
// what they print and what they write.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_log_files.h"
#include "test_support.h"

namespace {

using chip_log_files::VgmFile;
using test_support::TempFile;

struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

RunResult RunRenderer(const std::string& arguments) {
    RunResult run;
    const std::string command = std::string(TESSARY_RENDER) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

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
    REQUIRE_DATA(newer, "tests/data/third-party/mml2vgm_T0100_YM2612_Ch.vgm");
    REQUIRE_DATA(chunks, "tests/data/third-party/audiofile_wav_stereo_8bit_44100.wav");
    const struct { std::string file; const char* reason; } cases[] = {
        {newer, "VGM version 1.61 is newer than 1.50"},
        {chunks, "the \"fmt \" chunk does not follow at offset 12"},
    };
    for (const auto& c : cases) {
        // A good file first: the refusal of the second still writes nothing.
        const RunResult run = RunRenderer("-o " + out + " " + tone.path() + " " + c.file);
        EXPECT_EQ(run.status, 2);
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
        {newer, 2, {"VGM 1.61", "data start   0xB0", "8.000 s", "title        YM2612 OPNB Channel Test",
                    "author       kuma", "refuses it: VGM version 1.61 is newer than 1.50"}},
        {ogg, 0, {"Ogg Vorbis 1-channel 44100 Hz", "44100 samples, 1.000 s", "stored at 48000 Hz, 48000 frames"}},
    };
    for (const auto& c : cases) {
        const RunResult run = RunRenderer("--info " + c.file);
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const char* field : c.fields) EXPECT_NE(run.output.find(field), std::string::npos) << field << "\n" << run.output;
    }
}

}  // namespace
