// The converter on whole files: real logs of versions 1.60 and 1.61, files
// that stay as they are, files it refuses, damaged files it converts with a
// note, and the bounds on what a file may cost.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/gzip_bytes.h"
#include "convert_test_support.h"

namespace {

using namespace convert_test;
using chip_log_test::Repeat;
using tessary::convert::ConversionResult;
using tessary::convert::ConvertLimits;

// Converts whole files in this process and checks the result code, the reason, the report and the
// output's bytes. Inputs are real logs read from the data folders or small logs that ModernVgm
// builds from header fields and commands. A refusal must give a reason and no output; damage that
// can be survived must give an output and a note. Many outputs then go through Render, which loads
// them into the driver, so a log that looks right but does not load fails too. The three helpers
// turn samples, report lines and tallies into values a test can compare.
double Rms(const std::vector<int16_t>& samples) {
    double sum = 0.0;
    // Squares are summed as double: one square of a 16-bit sample can reach 2^30, so an int total
    // could overflow after two of them.
    for (int16_t s : samples) sum += static_cast<double>(s) * s;
    // An empty render counts as silence and avoids dividing zero by zero, whose NaN would only
    // confuse a failure message.
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

bool ReportSays(const ConversionResult& result, const std::string& text) {
    // Each report line is a pair, and only its second part is searched. Text that spans the label
    // and the value, or two lines, is not found.
    for (const auto& line : tessary::convert::ReportLines(result.report)) {
        if (line.second.find(text) != std::string::npos) return true;
    }
    return false;
}

uint64_t Tallied(const std::vector<tessary::convert::Tally>& tallies, const std::string& what) {
    // Returns the first tally whose name contains the text and does not add up several matches, so
    // the text must be specific enough to pick one. An absent tally and a count of zero both give
    // 0.
    for (const auto& tally : tallies) {
        if (tally.what.find(what) != std::string::npos) return tally.count;
    }
    return 0;
}

// --- real files -------------------------------------------------------------

TEST(ConvertRealFiles, NewerLogsConvertLoadAndSound) {
    // The version is as the header stores it, in BCD (0x161 is 1.61). The seconds are the song's
    // length rounded to the nearest second.
    const struct {
        const char* file;
        uint32_t version;
        int seconds;
    } cases[] = {
        {"mml2vgm_test_PSG.vgm", 0x160, 3},
        {"mml2vgm_T0100_YM2612_Ch.vgm", 0x161, 8},
        {"mml2vgm_T0101_YM2612_PCMCh.vgm", 0x161, 11},
        {"mml2vgm_testFMSecondary.vgm", 0x160, 48},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        REQUIRE_DATA(path, std::string("tests/data/third-party/") + c.file);
        const ConversionResult result = Convert(test_support::ReadFile(path));
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_EQ(result.report.sourceVersion, c.version);
        // Sample counts in a VGM file are at 44100 Hz whatever rate the log is later rendered at.
        EXPECT_EQ(std::llround(result.report.totalSamples / 44100.0), c.seconds);
        // Loaded by the driver (Render checks the code) and heard: every one
        // of them plays notes for most of its length.
        const std::vector<int16_t> render = Render(result.vgm, 48000, c.seconds * 60, false);
        // On the 16-bit scale this is far below music at normal level but above silence, so it
        // catches a log that loads and plays nothing.
        EXPECT_GT(Rms(render), 100.0);
    }
}

TEST(ConvertRealFiles, ThePcmLogsDrumsAreHeard) {
    REQUIRE_DATA(path, "tests/data/third-party/mml2vgm_T0101_YM2612_PCMCh.vgm");
    const ConversionResult result = Convert(test_support::ReadFile(path));
    ASSERT_TRUE(result.ok()) << result.reason;
    ASSERT_EQ(result.report.streams.size(), 1u);
    const auto& stream = result.report.streams[0];
    EXPECT_TRUE(stream.carried);
    EXPECT_EQ(stream.frequency, 8000u);
    // Exact counts for this particular file. A change in how streams are read shows here before it
    // can be heard.
    EXPECT_EQ(stream.starts, 13u);
    EXPECT_EQ(stream.plainWrites, 0u);
    // More than 30000 writes at 8000 Hz means the stream sounds for over 3.75 s in total.
    EXPECT_GT(stream.writes, 30000u);
    // An assertion and not an expectation, because the fill below relies on the block being
    // exactly this long.
    ASSERT_EQ(result.report.pcmBytes, 8048u);

    // The same log with its samples all at the DAC's centre: what the drums
    // add is the difference.
    Bytes silent = result.vgm;
    // The samples start at 0x47: the 64-byte header (0x40), then 7 bytes of block header, namely
    // 0x67, 0x66, the type and a 4-byte size. This holds because the converter puts its one data
    // block first.
    std::fill(silent.begin() + 0x47, silent.begin() + 0x47 + 8048, 0x80);
    const std::vector<int16_t> drums = Render(result.vgm, 48000, 660, false);
    const std::vector<int16_t> without = Render(silent, 48000, 660, false);
    // The loop below indexes both renders by the length of the first.
    ASSERT_EQ(drums.size(), without.size());
    std::vector<int16_t> difference(drums.size());
    for (size_t i = 0; i < drums.size(); ++i) difference[i] = static_cast<int16_t>(drums[i] - without[i]);
    // Everything but the DAC samples is the same in both renders and cancels out, so the level
    // left over belongs to the drums alone.
    EXPECT_GT(Rms(difference), 500.0);
}

TEST(ConvertRealFiles, TheDualChipLogReportsItsDroppedSecondChip) {
    REQUIRE_DATA(path, "tests/data/third-party/mml2vgm_testFMSecondary.vgm");
    const ConversionResult result = Convert(test_support::ReadFile(path));
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_TRUE(result.report.secondFm);
    // The name includes "writes" so that it matches the tally of commands dropped for the second
    // chip.
    EXPECT_EQ(Tallied(result.report.dropped, "second YM2612 writes"), 711u);
    EXPECT_TRUE(ReportSays(result, "dropped: second YM2612"));
    // Its loop covers the song: the output loops with it.
    EXPECT_TRUE(result.report.loops);
    // The loop point is at the very start, so the time inside the loop equals the whole length.
    EXPECT_EQ(result.report.loopSamples, result.report.totalSamples);
    EXPECT_EQ(GetLe32(result.vgm, 0x20), result.report.loopSamples);
    // Clock fields carry the second-chip flag in bit 30. Left set, it would announce a chip whose
    // commands are no longer in the log.
    EXPECT_EQ(GetLe32(result.vgm, 0x2C), 7670453u) << "the second-chip bit is cleared";
}

TEST(ConvertRealFiles, OlderFilesComeOutByteForByte) {
    for (const char* relative : {"tests/data/third-party/zoleco_pickupCoin0.vgm", "demo/KRELMONT.VGM", "demo/VAV.VGM",
                                 "demo/QTX.VGZ", "bench/logs/dense_dac.vgm"}) {
        SCOPED_TRACE(relative);
        REQUIRE_DATA(path, relative);
        const Bytes file = test_support::ReadFile(path);
        // For a file that is not compressed this copy is the expected output. For a gzip file it
        // is replaced by the unpacked log, since the converter returns plain VGM bytes in both
        // cases.
        Bytes plain = file;
        if (tessary::convert::IsGzip(file.data(), file.size())) {
            ASSERT_EQ(tessary::convert::Gunzip(file.data(), file.size(), 1 << 30, plain),
                      tessary::convert::GunzipResult::kDone);
        }
        const ConversionResult result = Convert(file);
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_TRUE(result.report.unchanged);
        // Byte for byte means the header as well: an older log must not be rewritten even where
        // the rewrite would mean the same.
        EXPECT_TRUE(result.vgm == plain);
    }
}

// --- refusals ---------------------------------------------------------------

TEST(ConvertRefusals, ClearReasonsAndNoOutput) {
    ModernVgm good;
    // The smallest useful log, one wait and the end command. The rows made through the helper
    // below change one thing in it, so the refusal can be put down to that change.
    good.commands = {0x62, 0x66};
    const Bytes valid = good.Make();
    // Works on a copy, so one row's change does not leak into the next. The change is applied
    // before Make lays out the file.
    auto with = [&](auto change) {
        ModernVgm file = good;
        change(file);
        return file.Make();
    };
    Bytes cutGzip = tessary::convert::Gzip(valid);
    // Half the file keeps the gzip signature, so it is still recognised as gzip and fails while
    // unpacking, not as an unknown kind of file.
    cutGzip.resize(cutGzip.size() / 2);
    // Offsets are relative to their own field: 0x08 at 0x34 points to 0x3C, four bytes short of
    // the 64-byte header's end. The length row cuts the log to 63 bytes, one too few. Of the
    // limits, the first bounds the input, counted after unpacking for gzip, and the second bounds
    // the PCM data. Rows with empty braces use the defaults.
    const struct {
        const char* name;
        Bytes file;
        int code;
        const char* reason;
        ConvertLimits limits;
    } cases[] = {
        {"empty", {}, tessary::convert::kNotVgm, "not a VGM file", {}},
        {"a WAV file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, tessary::convert::kNotVgm, "no \"Vgm \" identifier", {}},
        {"gzip of something else", tessary::convert::Gzip(Bytes(100, 7)), tessary::convert::kNotVgm,
         "the gzip file holds no VGM log", {}},
        {"damaged gzip", cutGzip, tessary::convert::kDamagedGzip, "damaged or ends early", {}},
        {"shorter than the header", Bytes(valid.begin(), valid.begin() + 63), tessary::convert::kTooShort, "64-byte", {}},
        {"version 1.72", with([](ModernVgm& f) { f.version = 0x172; }), tessary::convert::kVersionTooNew,
         "VGM version 1.72 is newer than 1.71", {}},
        {"data offset inside the header", with([](ModernVgm& f) { f.fields32[0x34] = 0x08; }), tessary::convert::kBadDataOffset,
         "inside the header", {}},
        {"neither chip", with([](ModernVgm& f) { f.fields32 = {{0x30, 3579545}}; }), tessary::convert::kNoMegaDriveChip,
         "neither a YM2612 nor an SN76489", {}},
        {"larger than the input limit", valid, tessary::convert::kTooLarge, "larger than 100 bytes", {100, 1 << 20, 1 << 20}},
        {"gzip larger than the input limit", tessary::convert::Gzip(valid), tessary::convert::kTooLarge,
         "the gzip file holds more than", {100, 1 << 20, 1 << 20}},
        {"more PCM than the limit", with([](ModernVgm& f) { f.commands = Concat({Block(0, Bytes(200, 1)), {0x66}}); }),
         tessary::convert::kTooLarge, "data blocks hold more than", {1 << 20, 100, 1 << 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly because the limits differ from row to row.
        const ConversionResult result = tessary::convert::ConvertVgm(c.file.data(), c.file.size(), c.limits);
        EXPECT_EQ(result.code, c.code);
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        // A caller must not be able to take a half-built log for a result.
        EXPECT_TRUE(result.vgm.empty());
    }

    Bytes pastEnd = valid;
    // Patched into the finished bytes. The data would start at 0x34 + 0x1000 = 0x1034, far beyond
    // the end of this small log.
    PutLe32(pastEnd, 0x34, 0x1000);
    const ConversionResult result = Convert(pastEnd);
    EXPECT_EQ(result.code, tessary::convert::kBadDataOffset);
    EXPECT_NE(result.reason.find("past the end"), std::string::npos) << result.reason;
}

// --- damage -----------------------------------------------------------------

// Damage that leaves something to play: the output loads, and a note says
// what was found and what became of it.
TEST(ConvertDamage, WhatIsThereIsConvertedAndANoteSaysWhy) {
    auto log = [](const Bytes& commands, auto change) {
        ModernVgm file;
        // One 0x62 wait is 735 samples, the time in a single tone below. The header therefore
        // agrees with most rows, and a row that plays the tone twice gets the note about the
        // length. The change runs last, so it can override this.
        file.fields32[0x18] = 735;
        file.commands = commands;
        change(file);
        return file.Make();
    };
    auto plain = [](ModernVgm&) {};
    const Bytes tone = {0x50, 0x90, 0x62};
    Bytes extra = log(Concat({tone, {0x66}}), plain);
    // Appended after Make has written the end offset, so the header knows nothing of these three
    // bytes.
    extra.insert(extra.end(), {1, 2, 3});
    Bytes shorter = log(Concat({tone, {0x66}}), plain);
    // The field at 0x04 holds the file's end. Raising it by 10 makes the header promise ten bytes
    // that are not there.
    PutLe32(shorter, 0x04, GetLe32(shorter, 0x04) + 10);
    // A stream needs a chip, a data bank and a frequency before it can be started. Rows that test
    // a later mistake take this complete setup so that an earlier one does not hide it.
    const Bytes streams = Concat({StreamSetup(0), StreamData(0), StreamFrequency(0, 8000)});

    // Loop indices count bytes into the commands. In two tones, index 4 is the operand of the
    // second PSG write, which begins at 3, so the loop moves on to the wait at 5. In the row with
    // no time in its loop, index 5 is the end command itself. The block that claims 0xFF bytes is
    // followed by only 2.
    const struct {
        const char* name;
        Bytes file;
        // A part of the note, with the numbers worked out by hand. The clock row is 1.05 times the
        // driver's clock, and 1200 x log2(1.05) is about 84 cents. Two tones hold 2 x 735 = 1470
        // samples against the 735 in the header.
        const char* note;
    } cases[] = {
        {"a command cut off by the end", log(Concat({tone, {0x52, 0x28}}), plain), "cut off by the end of the data"},
        {"a data block claiming more than the file holds", log(Concat({tone, {0x67, 0x66, 0, 0xFF, 0, 0, 0, 1, 2}}), plain),
         "claims 255 bytes, but the data ends after 2"},
        {"no end command", log(tone, plain), "no end command"},
        {"bytes after the declared end", extra, "3 bytes after the end the header declares are ignored"},
        {"a file shorter than declared", shorter, "ends 10 bytes before the end its header declares"},
        {"a loop offset inside a command", log(Concat({tone, tone, {0x66}}), [](ModernVgm& f) { f.loopIndex = 4; }),
         "the loop starts at the next one"},
        {"a loop offset past the commands", log(Concat({tone, {0x66}}), [](ModernVgm& f) { f.loopIndex = 400; }),
         "outside the commands"},
        {"a loop with no time in it", log(Concat({tone, {0x50, 0x9F, 0x66}}), [](ModernVgm& f) { f.loopIndex = 5; }),
         "No time passes between the loop point and the end"},
        {"a damaged GD3 tag", log(Concat({tone, {0x66}}), [](ModernVgm& f) { f.gd3 = {'G', 'd', '3', ' ', 0, 1, 0, 0, 99, 0, 0, 0}; }),
         "GD3 tag at"},
        {"a data offset of 0", log(Concat({tone, {0x66}}), [](ModernVgm& f) { f.dataStart = 0x40; f.fields32[0x34] = 0; }),
         "data offset is 0"},
        {"bytes that are no command", log(Concat({{0x01, 0x02}, tone, {0x66}}), plain), "stepped over one at a time"},
        {"a stream started before it is set up", log(Concat({StreamStart(3, 0, 1, 10), tone, {0x66}}), plain),
         "Stream 3 is started before it is set up"},
        {"a stream starting a block that is not there", log(Concat({streams, StreamStartBlock(0, 2, 0), tone, {0x66}}), plain),
         "starts a block its bank does not hold"},
        {"a stream with a step of 0", log(Concat({Block(0, {1, 2}), StreamSetup(0), StreamData(0, 0, 0, 0),
                                                  StreamStart(0, 0, 1, 10), tone, {0x66}}), plain),
         "step size of 0"},
        {"a stream reading a bank that is no stream data",
         log(Concat({StreamSetup(0), StreamData(0, 0x50), StreamStart(0, 0, 1, 10), tone, {0x66}}), plain),
         "which holds no stream data"},
        {"a stream at 0 Hz", log(Concat({Block(0, {1, 2}), streams, StreamFrequency(0, 0), StreamStart(0, 0, 1, 2), tone,
                                          {0x66}}), plain),
         "plays at 0 Hz: it sends its first byte and no more"},
        {"a stream with no length", log(Concat({Block(0, {1, 2}), streams, StreamStart(0, 0, 0, 0), tone, {0x66}}), plain),
         "length of no command"},
        {"DAC bytes past the PCM data", log(Concat({Block(0, {1, 2}), {0x80, 0x80, 0x80}, tone, {0x66}}), plain),
         "read past the end of the PCM data"},
        {"a YM2612 clock 5 % off", log(Concat({tone, {0x66}}), [](ModernVgm& f) { f.fields32[0x2C] = 8053975; }),
         "YM2612 clock is 8053975 Hz; the driver plays it at 7670453 Hz, +84 cents"},
        {"the PSG noise of another chip",
         log(Concat({tone, {0x66}}), [](ModernVgm& f) { f.fields8[0x28] = 3; f.fields8[0x2A] = 15; }),
         "feedback 0x3, 15-bit register"},
        {"a header length that is wrong", log(Concat({tone, tone, {0x66}}), plain),
         "gives a length of 735 samples; the commands hold 1470"},
        {"an undecodable compressed block", log(Concat({Block(0x40, {9, 9}), tone, {0x66}}), plain), "cannot be decompressed"},
        {"a damaged decompression table", log(Concat({Block(0x7F, {0}), tone, {0x66}}), plain), "table's header is cut short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ConversionResult result = Convert(c.file);
        ASSERT_TRUE(result.ok()) << result.reason;
        bool found = false;
        // Looks through all the notes, since one damaged file may give rise to more than the one
        // being tested.
        for (const std::string& note : result.report.notes) found = found || note.find(c.note) != std::string::npos;
        EXPECT_TRUE(found) << testing::PrintToString(result.report.notes);
        Render(result.vgm, 44100, 2, true);  // the driver takes it
    }
}

TEST(ConvertDamage, CommandsOfOtherChipsAndSecondChipsAreDroppedAndCounted) {
    ModernVgm file;
    file.version = 0x171;
    // Bit 30 of a clock field declares a second chip of the same kind. The clock in the lower bits
    // stays as it was.
    file.fields32[0x0C] |= 0x40000000;  // a second PSG
    file.fields32[0x30] = 3579545;      // a YM2151
    file.fields32[0x70] = 23011361;     // the 32X's PWM
    // The commands stand back to back, so a wrong operand length for any of them shifts all that
    // follow. The six for other chips are 0x54 and 0xB2 with 2 operands, 0xC0 with 3, 0xE1 with 4,
    // 0x40 with 2 and 0x31 with 1. The block of type 0x00 has the top bit of its size set, which
    // marks it as the second chip's.
    file.commands = Concat({{0x30, 0x9F, 0x4F, 0xFF, 0xA2, 0x28, 0xF0, 0x54, 0x08, 0x00, 0xB2, 0x00, 0x10, 0xC0, 1, 2, 3,
                             0xE1, 1, 2, 3, 4, 0x40, 1, 2, 0x31, 1},
                            Concat({{0x68, 0x66, 0x00}, Bytes(9, 0)}), Block(0x01, {1, 2, 3}), Block(0x81, {1, 2}),
                            Block(0xC0, {1}), Block(0x00, {5}, 0x80000000), StreamSetup(1, 0x11, 0, 0),
                            StreamStart(1, 0, 1, 10), StreamSetup(2, 0x82), StreamStart(0xFF, 0, 1, 1),
                            {0x50, 0x90, 0x62, 0x66}});
    const ConversionResult result = Convert(file.Make());
    ASSERT_TRUE(result.ok()) << result.reason;
    const auto& dropped = result.report.dropped;
    EXPECT_EQ(Tallied(dropped, "second SN76489"), 1u);
    EXPECT_EQ(Tallied(dropped, "Game Gear stereo"), 1u);
    EXPECT_EQ(Tallied(dropped, "second YM2612"), 1u);
    EXPECT_EQ(Tallied(dropped, "other chips' commands"), 6u);
    EXPECT_EQ(Tallied(dropped, "PCM RAM writes"), 1u);
    // Setup and start of stream 1 plus the setup of stream 2, both for chips that are not carried
    // over. The start of stream 0xFF has its own tally.
    EXPECT_EQ(Tallied(dropped, "DAC stream commands of other chips"), 3u);
    EXPECT_EQ(Tallied(dropped, "stream 0xFF"), 1u);
    EXPECT_EQ(Tallied(result.report.carried, "SN76489 writes"), 1u);
    const auto& blocks = result.report.droppedBlocks;
    EXPECT_EQ(Tallied(blocks, "ROM images"), 1u);
    EXPECT_EQ(Tallied(blocks, "RAM writes"), 1u);
    EXPECT_EQ(Tallied(blocks, "second chips' data blocks"), 1u);
    // PCM of a type that is not the YM2612's is counted under its type, here 0x01.
    EXPECT_EQ(Tallied(blocks, "(0x67 0x1)"), 1u);
    // The only block of YM2612 PCM belongs to the second chip, so none of its bytes may reach the
    // output.
    EXPECT_EQ(result.report.pcmBytes, 0u);
    EXPECT_EQ(result.report.otherChips, (std::vector<std::string>{"YM2151", "32X PWM"}));
    EXPECT_TRUE(ReportSays(result, "dropped: second SN76489, YM2151, 32X PWM"));
    // What is left is the PSG write, the wait and the end.
    EXPECT_EQ(Bytes(result.vgm.begin() + 0x40, result.vgm.end()), (Bytes{0x50, 0x90, 0x62, 0x66}));
}

TEST(ConvertDamage, OperandLengthsFollowTheVersion) {
    // 0x40 has one operand before 1.60 and two from 1.60 on: read with the
    // wrong length, the PSG write would be lost or made up.
    for (uint32_t version : {0x151u, 0x160u}) {
        SCOPED_TRACE(version);
        ModernVgm file;
        file.version = version;
        file.commands = {0x40, 0x11, 0x50, 0x9F, 0x62, 0x66};
        const ConversionResult result = Convert(file.Make());
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_EQ(Tallied(result.report.carried, "SN76489 writes"), version == 0x151u ? 1u : 0u);
        // Both readings meet again at the wait, so the length is the same and only the PSG count
        // tells them apart.
        EXPECT_EQ(result.report.totalSamples, 735u);
    }
}

// --- time, loop and header --------------------------------------------------

TEST(ConvertLoop, TheLoopPointStaysOnTheSameCommandAndTheLengthsAgree) {
    ModernVgm file;
    // In samples: 1000 for 0x61 (0x03E8), 735 for 0x62, 16 for 0x7F (its low digit plus one) and
    // 882 for 0x63. The block starts at index 5, after a 2-byte write and a 3-byte wait.
    file.commands = Concat({{0x50, 0x90, 0x61, 0xE8, 0x03}, Block(0, {1, 2, 3}), {0x50, 0x91, 0x62, 0x7F, 0x63, 0x66}});
    file.loopIndex = 5;  // the data block, which moves to the front: the loop starts at 0x50 0x91
    const ConversionResult result = Convert(file.Make());
    ASSERT_TRUE(result.ok()) << result.reason;
    const Bytes& out = result.vgm;
    // The header stores the loop offset relative to its own position, so 0x1C is added to get a
    // place in the file.
    const uint32_t loopAt = 0x1C + GetLe32(out, 0x1C);
    // Stops the test before the two reads below could go past the end of the output.
    ASSERT_LT(loopAt + 1, out.size());
    EXPECT_EQ(out[loopAt], 0x50);
    EXPECT_EQ(out[loopAt + 1], 0x91);
    EXPECT_EQ(GetLe32(out, 0x18), 1000u + 735 + 16 + 882);
    // The first 1000 samples come before the loop. The rest, 1633 at 44100 Hz, is the 0.037 s in
    // the report, and the 1000 are its 0.023 s.
    EXPECT_EQ(GetLe32(out, 0x20), 735u + 16 + 882);
    EXPECT_TRUE(ReportSays(result, "from 0.023 s, 0.037 s long"));
}

TEST(ConvertHeader, FieldsThe150HeaderHasNoRoomForGoIntoTheReport) {
    // The first two modifiers are signed bytes: 0xFF is -1 and 0xC1 is -63. A loop modifier of 0
    // counts as 16, which is also the value reported when the header has no such field. A data
    // start of 0x7C ends the header right before the volume byte, so none of the three is read.
    const struct {
        const char* name;
        uint32_t version;
        uint32_t dataStart;
        uint8_t volume, loopBase, loopModifier;
        int volumeModifier, base, modifier;
        int loopsForTwo;
    } cases[] = {
        {"all three", 0x171, 0x100, 0x20, 0xFF, 0x20, 32, -1, 32, 6},
        {"a quieter volume", 0x160, 0x80, 0xC1, 0x01, 0x00, -63, 1, 16, 1},
        {"1.51 knows only the loop modifier", 0x151, 0x80, 0x20, 0x01, 0x08, 0, 0, 8, 1},
        {"past the data offset it is no header", 0x171, 0x7C, 0x20, 0x01, 0x08, 0, 0, 16, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModernVgm file;
        file.version = c.version;
        file.dataStart = c.dataStart;
        file.fields32[0x0C] |= 0x40000000;
        file.fields8 = {{0x7C, c.volume}, {0x7E, c.loopBase}, {0x7F, c.loopModifier}};
        file.commands = {0x62, 0x66};
        if (c.dataStart <= 0x7C) {
            // The bytes where the fields would be are commands (no such
            // commands: they are stepped over).
            file.fields8.clear();
            // The same values at the same file positions, 0x7C to 0x7F, with a 0 at 0x7D. A
            // converter that ignored the data offset would still find them and report them.
            file.commands = {c.volume, 0, c.loopBase, c.loopModifier, 0x62, 0x66};
        }
        const Bytes bytes = file.Make();
        const ConversionResult result = Convert(bytes);
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_EQ(result.report.volumeModifier, c.volumeModifier);
        EXPECT_EQ(result.report.loopBase, c.base);
        EXPECT_EQ(result.report.loopModifier, c.modifier);
        EXPECT_EQ(tessary::convert::LoopsToPlay(2, result.report), c.loopsForTwo);
        // 32 steps double the amplitude, which is 6.0206 dB, so -63 comes to about -11.85 dB.
        EXPECT_NEAR(tessary::convert::VolumeModifierDb(result.report), c.volumeModifier * 6.0206 / 32, 1e-3);
        EXPECT_TRUE(result.report.secondPsg);
        // The 1.50 header: version, data offset, clocks without their flags.
        EXPECT_EQ(GetLe32(result.vgm, 0x08), 0x150u);
        // Relative to 0x34, so the commands start at 0x34 + 0x0C = 0x40, right after the header.
        EXPECT_EQ(GetLe32(result.vgm, 0x34), 0x0Cu);
        EXPECT_EQ(GetLe32(result.vgm, 0x0C), 3579545u);
    }
}

// --- bounds -----------------------------------------------------------------

TEST(ConvertBounds, StreamsCannotWriteWithoutEnd) {
    ConvertLimits limits;
    // A cap of 1 MiB for what streams may add, small enough for the fast stream to reach it
    // quickly.
    limits.streamBytesBase = 1 << 20;
    const Bytes pcm(100, 0x40);
    const Bytes setup = Concat({Block(0, pcm), StreamSetup(0), StreamData(0)});
    // 600 waits of 1/60 s. At the highest frequency, 4294967295 Hz, ten seconds would ask for some
    // 43 billion writes, so only the cap ends that row.
    const Bytes tenSeconds = Concat({Bytes(10 * 60, 0x62), {0x66}});
    // 7300 waits of 65535 samples are 478405500 samples, or 10848.2 s. At 1 Hz that is one write
    // at the start and one after each full second, 10849 together.
    const Bytes threeHours = Concat({Repeat(chip_log_test::Wait(0xFFFF), 7300), {0x66}});
    const struct {
        const char* name;
        Bytes commands;
        bool capped;
        // 0 means that the count is not checked: where the cap strikes, the exact number is a
        // detail.
        uint64_t writes;
    } cases[] = {
        // The fastest frequency there is, looping.
        {"4 GHz looping", Concat({setup, StreamFrequency(0, 0xFFFFFFFF), StreamStart(0, 0, 0x83, 0), tenSeconds}),
         true, 0},
        // A loop at 1 Hz: one command a second for as long as the log lasts.
        {"1 Hz for three hours", Concat({setup, StreamFrequency(0, 1), StreamStart(0, 0, 0x83, 0), threeHours}),
         false, 10849},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModernVgm file;
        file.commands = c.commands;
        const Bytes bytes = file.Make();
        const ConversionResult result = tessary::convert::ConvertVgm(bytes.data(), bytes.size(), limits);
        ASSERT_TRUE(result.ok()) << result.reason;
        EXPECT_EQ(result.report.streamsCapped, c.capped);
        if (c.writes) {
            EXPECT_EQ(result.report.streamWrites, c.writes);
        }
        // The writes stop within one of their commands (at most a seek and a
        // wait) past the cap.
        EXPECT_LE(result.vgm.size(), limits.streamBytesBase + 6 * (bytes.size() + pcm.size()) + 64);
        // Checked in both directions: a capped log must say so in the report, and one that stays
        // under the cap must not.
        EXPECT_EQ(c.capped, ReportSays(result, "the most a log of this size may gain"));
        Render(result.vgm, 44100, 2, false);
    }
}

}  // namespace
