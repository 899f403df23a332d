// tessary-convert as a user runs it: command lines with their exit status,
// what they print and what they leave in the output folder.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chip_log_files.h"
#include "cli_support.h"
#include "convert/gzip_bytes.h"
#include "convert_test_support.h"
#include "sound_files.h"
#include "test_support.h"

namespace {

using cli_support::RunResult;
using convert_test::Bytes;

// Runs the converter as a child process and checks its exit status, its printed text and the names
// left in a folder. Each test gets a new temporary folder from the fixture: In puts an input there
// and returns its path, Out only forms a path, and Files lists what is present. A test takes the
// list after its inputs are written and compares it after each run, so a stray or missing file
// shows. Outputs are also read back and loaded into the driver. The arguments go into a shell
// command unquoted, so the paths in them must hold no spaces.
RunResult RunConverter(const std::string& arguments) { return cli_support::Run(TESSARY_CONVERT, arguments); }

class ConvertCli : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array and not a string literal, because mkdtemp puts the name it chose over
        // the X's in place.
        char pattern[] = "/tmp/tessary-convert-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Set only once the folder exists. TearDown runs even when the assertion above fails, and
        // it works from this path.
        folder_ = pattern;
    }
    void TearDown() override {
        // rmdir takes only an empty folder, so the files go first. This reaches one level: a test
        // that made a subfolder with files in it would leave both behind.
        for (const std::string& name : Files()) std::remove((folder_ + "/" + name).c_str());
        rmdir(folder_.c_str());
    }

    std::string In(const std::string& name, const Bytes& bytes) {
        const std::string path = folder_ + "/" + name;
        // The stream is a temporary that is closed at the end of this statement, so the bytes have
        // been flushed before the path is handed to another process.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Creates nothing, which lets a test name a missing input or an output folder that does not
    // exist.
    std::string Out(const std::string& name) const { return folder_ + "/" + name; }

    // The names in the folder.
    std::set<std::string> Files() const {
        // A set, so that comparing two listings does not depend on the order in which readdir
        // gives the names.
        std::set<std::string> names;
        if (DIR* dir = opendir(folder_.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                // The folder's own two entries are left out, since TearDown passes each name
                // returned here to remove.
                if (name != "." && name != "..") names.insert(name);
            }
            closedir(dir);
        }
        return names;
    }

private:
    std::string folder_;
};

Bytes ModernTone() {
    convert_test::ModernVgm file;
    // Three PSG writes give channel 0 a tone period of 0 and full volume, then two 0x62 waits of
    // 735 samples each follow. Their sum, 1470, is what the header's length field at 0x18 gets
    // below, so header and commands agree.
    file.commands = {0x50, 0x80, 0x50, 0x00, 0x50, 0x90, 0x62, 0x62, 0x66};
    file.fields32[0x18] = 1470;
    file.gd3 = convert_test::Gd3Tag("Tone");
    return file.Make();
}

TEST_F(ConvertCli, CommandLinesAndTheirResults) {
    const std::string modern = In("modern.vgm", ModernTone());
    convert_test::ModernVgm future;
    // One step above 1.71, the newest version the converter takes, so the refusal comes from the
    // version and not from the commands.
    future.version = 0x172;
    future.commands = {0x66};
    const std::string tooNew = In("future.vgm", future.Make());
    const std::string text = In("notes.txt", {'h', 'i', '\n'});
    chip_log_files::VgmFile oldFile;
    const std::string old = In("old.vgm", oldFile.Bytes());
    const std::string oldGzip = In("old.vgz", chip_log_files::Gzip(oldFile.Bytes()));
    // Taken after the last In call. A name that appears later was made by the program under test.
    const std::set<std::string> inputs = Files();

    // In these rows status 1 goes with a command line that is wrong or a file that cannot be
    // opened, and 2 with an input whose content is refused. The text printed is only a part of the
    // output, so the other lines may change freely.
    const struct {
        std::string arguments;
        int status;
        const char* printed;
        std::string written;  // the file that appears, or ""
    } cases[] = {
        {"--help", 0, "Usage: tessary-convert", ""},
        {"", 1, "give the file to convert and the file to write", ""},
        {modern, 1, "give the file to convert and the file to write", ""},
        {"--bogus " + modern + " " + Out("a.vgm"), 1, "unknown option --bogus", ""},
        {modern + " " + Out("a.wav"), 1, "a VGM log converts to OUT.vgm or OUT.vgz", ""},
        {Out("missing.vgm") + " " + Out("a.vgm"), 1, "cannot open the file", ""},
        {text + " " + Out("a.vgm"), 2, "not a kind of file this program converts (VGM chip log, sampled sound file)", ""},
        {tooNew + " " + Out("a.vgm"), 2, "future.vgm: VGM version 1.72 is newer than 1.71", ""},
        {modern + " " + Out("a.vgm"), 0, "conversion   VGM 1.61", "a.vgm"},
        {modern + " " + Out("a.VGZ"), 0, "GD3          \"Tone\" (kept)", "a.VGZ"},
        {"-q " + modern + " " + Out("a.vgm"), 0, "", "a.vgm"},
        {old + " " + Out("a.vgm"), 0, "already a form the driver loads, kept byte for byte", "a.vgm"},
        {oldGzip + " " + Out("a.vgm"), 0, "VGM 1.50, gzip-compressed", "a.vgm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tessary-convert " + c.arguments);
        const RunResult run = RunConverter(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.printed), std::string::npos) << run.output;
        // Finding an empty string succeeds in whatever was printed, so the quiet row would pass
        // the check above even with output. It needs this exact comparison.
        if (std::string(c.printed).empty()) {
            EXPECT_EQ(run.output, "");
        }
        std::set<std::string> expected = inputs;
        if (!c.written.empty()) expected.insert(c.written);
        EXPECT_EQ(Files(), expected) << "nothing else is left in the folder";
        // Several rows write the same name. Without the removal a later row would find an extra
        // file, or take an old output for its own.
        if (!c.written.empty()) std::remove(Out(c.written).c_str());
    }
}

TEST_F(ConvertCli, TheOutputIsTheConvertedLogPlainOrCompressed) {
    const Bytes source = ModernTone();
    const std::string modern = In("modern.vgm", source);
    ASSERT_EQ(RunConverter(modern + " " + Out("a.vgm")).status, 0);
    ASSERT_EQ(RunConverter(modern + " " + Out("a.vgz")).status, 0);
    const Bytes plain = test_support::ReadFile(Out("a.vgm"));
    // The same source converted in this process is the reference, so the program must add nothing
    // of its own to the log.
    EXPECT_EQ(plain, convert_test::Convert(source).vgm);
    const Bytes packed = test_support::ReadFile(Out("a.vgz"));
    Bytes unpacked;
    ASSERT_EQ(tessary::convert::Gunzip(packed.data(), packed.size(), 1 << 20, unpacked),
              tessary::convert::GunzipResult::kDone);
    // The compressed output is compared after unpacking, because the packed bytes depend on the
    // compressor while the log inside does not.
    EXPECT_EQ(unpacked, plain);

    // Both load, and play the tone.
    SoundDriver driver(1, 2, 48000);
    driver.bank[0].SetFile(Out("a.vgm").c_str(), MEDIA_VGM, 0, -1.0);
    driver.bank[1].SetFile(Out("a.vgz").c_str(), MEDIA_VGZ, 0, -1.0);
    EXPECT_EQ(driver.LoadVGM(Out("a.vgm").c_str(), &driver.bank[0]), 0);
    EXPECT_EQ(driver.LoadVGZ(Out("a.vgz").c_str(), &driver.bank[1]), 0);
    driver.PlaySound(1, 0.0f, 0, 0, 0);
    driver.Stream();
    // One exact sample from inside the tone is enough to tell it from silence.
    EXPECT_EQ(driver.mix[0][100], 4550);
}

TEST_F(ConvertCli, AFailureLeavesTheOutputAsItWas) {
    const std::string modern = In("modern.vgm", ModernTone());
    convert_test::ModernVgm nothing;
    nothing.fields32.clear();  // neither chip
    nothing.commands = {0x66};
    const std::string refused = In("nothing.vgm", nothing.Make());
    // An output that already exists under the name the refused run is given. If the program opened
    // it for writing before the conversion had succeeded, these three bytes would be gone.
    const std::string out = In("kept.vgm", {'o', 'l', 'd'});

    RunResult run = RunConverter(refused + " " + out);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.output.find("neither a YM2612 nor an SN76489"), std::string::npos) << run.output;
    EXPECT_EQ(test_support::ReadFile(out), (Bytes{'o', 'l', 'd'}));

    // Here the input is good and only the destination fails, hence status 1 where the refused log
    // gave 2.
    run = RunConverter(modern + " " + Out("no-such-folder/a.vgm"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cannot write"), std::string::npos) << run.output;
}

// Sampled sound files: each option as a user gives it, what is printed
// (the smpl loops among it) and what is written.
TEST_F(ConvertCli, SampledSoundFiles) {
    sound_files::Sound looped;
    // 24-bit samples at 32000 Hz make the default conversion do both steps: resample to 48000 Hz
    // and round to 16 bits with dither.
    looped.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    looped.rate = 32000;
    looped.channels = 2;
    looped.samples = sound_files::Tones(2, 32000, 32000, {440.0, 550.0}, 0.5);
    // The end is one past the last frame: the file has 32000 frames, 0 to 31999. At 32000 Hz the
    // loop runs from 0.5 s to 1.0 s, the times expected in the printed line.
    looped.loops = {{16000, 32000}};
    const std::string wav = In("looped.wav", sound_files::Write(looped));
    sound_files::Sound flac;
    flac.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    flac.rate = 44100;
    // Already 16-bit and at a rate the driver takes, so without options the values stay exact. The
    // amplitude of 0.5 is a peak of 20 log10(0.5) = -6.0 dBFS, which is why normalizing to -3
    // reports a gain of +3.0 dB.
    flac.samples = sound_files::Tones(1, 4410, 44100, {440.0}, 0.5);
    const std::string flacIn = In("short.flac", sound_files::Write(flac));
    const std::string modern = In("modern.vgm", ModernTone());
    const std::set<std::string> inputs = Files();

    // The sizes follow from the format plus a 44-byte WAV header: 48000 frames x 2 channels x 2
    // bytes + 44 = 192044, and 22050 x 2 + 44 = 44144 for mono. In the row where --rate has no
    // number, the option takes the input's path as its value and rejects it.
    const struct {
        std::string arguments;
        int status;
        std::vector<const char*> printed;
        std::string written;  // the file that appears, or ""
    } cases[] = {
        {wav + " " + Out("a.wav"), 0,
         {"source       WAV (Microsoft), Signed 24 bit PCM, stereo, 32000 Hz, 1.000 s",
          "rate         32000 -> 48000 Hz with libsoxr high quality", "samples      rounded to 16 bits with TPDF dither",
          "loop 1       forward, frames 16000 to 32000 of the file: 0.500000 s to 1.000000 s; give 0.500000 as the "
          "entry's loop",
          "output       WAV, 16-bit stereo, 48000 Hz, 1.000 s, 192044 bytes"},
         "a.wav"},
        {"--mono --rate 22050 " + wav + " " + Out("a.wav"), 0,
         {"channels     stereo averaged to mono", "output       WAV, 16-bit mono, 22050 Hz, 1.000 s, 44144 bytes"}, "a.wav"},
        {"--normalize -3 " + flacIn + " " + Out("a.wav"), 0, {"normalize    peak -6.0 dBFS, +3.0 dB to -3.0 dBFS"}, "a.wav"},
        {flacIn + " " + Out("a.wav"), 0, {"samples      16-bit values kept exactly"}, "a.wav"},
        {wav + " " + Out("a.ogg"), 0, {"output       Ogg Vorbis quality 3, stereo, 48000 Hz, 1.000 s"}, "a.ogg"},
        {"--ogg --quality 6.5 " + flacIn + " " + Out("a.ogg"), 0, {"Ogg Vorbis quality 6.5, mono, 44100 Hz"}, "a.ogg"},
        {"--ogg " + wav + " " + Out("a.wav"), 1, {"an Ogg Vorbis file is written to OUT.ogg"}, ""},
        {"--quality 5 " + wav + " " + Out("a.wav"), 1, {"--quality is for Ogg Vorbis output"}, ""},
        {wav + " " + Out("a.flac"), 1, {"a sampled sound converts to OUT.wav or OUT.ogg"}, ""},
        {"--normalize 3 " + wav + " " + Out("a.wav"), 1, {"--normalize wants a number from -96 to 0, not '3'"}, ""},
        {"--rate " + wav + " " + Out("a.wav"), 1, {"--rate wants a number"}, ""},
        {"--rate 32000 " + wav + " " + Out("a.wav"), 2, {"looped.wav: a WAV file for the driver is at 11025, 22050, "
                                                        "44100 or 48000 Hz, not 32000"}, ""},
        {"--mono " + modern + " " + Out("a.vgm"), 1, {"--mono is for sampled sound files, not VGM logs"}, ""},
        {"-q --trim " + wav + " " + Out("a.wav"), 0, {}, "a.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("tessary-convert " + c.arguments);
        const RunResult run = RunConverter(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const char* printed : c.printed) EXPECT_NE(run.output.find(printed), std::string::npos) << run.output;
        // With no texts listed the loop above checks nothing, so silence is tested on its own.
        if (c.printed.empty()) {
            EXPECT_EQ(run.output, "");
        }
        std::set<std::string> expected = inputs;
        if (!c.written.empty()) expected.insert(c.written);
        EXPECT_EQ(Files(), expected) << "nothing else is left in the folder";
        if (!c.written.empty()) {
            // What is written loads.
            SoundDriver driver(1, 1, 48000);
            const Bytes bytes = test_support::ReadFile(Out(c.written));
            // The rows write only a.wav or a.ogg, so the name decides the type. A row with another
            // output name needs a case here.
            const MediaType type = c.written == "a.ogg" ? MEDIA_OGG : MEDIA_WAV;
            // No path is given, as the bytes are handed over from memory in the next call.
            driver.bank[0].SetFile(nullptr, type, 0, -1.0);
            EXPECT_EQ(driver.bank[0].LoadFromMemory(&driver, bytes.data(), bytes.size()).code, 0);
            std::remove(Out(c.written).c_str());
        }
    }
}

}  // namespace
