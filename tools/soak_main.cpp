// tessary-soak: a long session of the driver rendered as fast as the machine
// goes, to show that nothing builds up over time.
//
// Looping music plays on two channels (the same log twice, the second one
// transposed and a little slower), and short effects start every few
// seconds on the other channels: a chip-log blip and a sampled chirp built
// here, and an Ogg Vorbis sound. The effects' bank entries are unloaded and
// loaded again every half minute, the Ogg with them, and the music's entries
// every 25 minutes (its channels then start again). Along the way the
// program checks that
//   - the process's resident memory stays flat (it prints it at the start,
//     after a warm-up, in the middle and at the end, and fails if it grew by
//     more than the allowance after the warm-up);
//   - the music channels' ages count every frame and wrap past 65535;
//   - the music keeps sounding: no stretch of silent frames.
// Exit status: 0 all held, 1 bad command line or unreadable file, 3 a check
// failed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "driver/tessary.h"
#include "tools/load_errors.h"

namespace {

constexpr const char* kHelp = R"(Usage: tessary-soak MUSIC.vgm SOUND.ogg [MINUTES]

Renders MINUTES (default 60) of audio through the Tessary driver as fast as
the machine goes: MUSIC looping on two channels, short effects restarted
every three seconds, entries unloaded and loaded again in between. Prints
the resident memory at the start, after a five-minute warm-up, in the middle
and at the end, and checks that it stays flat after the warm-up, that
channel ages wrap past 65535 and that the music never falls silent. Exit
status 0 when every check held, 3 when one failed.
)";

constexpr int kRate = 48000;
constexpr int kFramesPerSecond = 60;
constexpr int kEffectEverySeconds = 3;
constexpr int kReloadEffectsEverySeconds = 30;
// Longer than 65536 frames (18.2 minutes), so that the music channels' ages
// wrap before their entries are reloaded.
constexpr int kReloadMusicEveryMinutes = 25;
// Growth of the resident set that still counts as flat: the C library's
// heap may keep a few pages of the last decode.
constexpr long kAllowedGrowthKiB = 2048;
// The flatness check starts after this much audio. The mixer keeps result
// tables for a few mix settings (some 384 KiB each, eight at most), filled
// as settings and sample values turn up, so the first minutes grow the
// resident set by up to about 3 MiB once; after that nothing may grow.
constexpr int kWarmUpMinutes = 5;
// Music that is silent for this long means the loop broke.
constexpr int kLongestSilentFrames = 5 * kFramesPerSecond;

enum Entry : int16_t { kMusic, kMusicTransposed, kBlip, kChirp, kOgg, kEntries };

// A field of /proc/self/status in KiB: "VmRSS" the resident set now,
// "VmHWM" its peak.
long StatusKiB(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kib = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kib = std::atol(line + length + 1);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

long ResidentKiB() { return StatusKiB("VmRSS"); }

void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A 0.4-second effect as a VGM 1.50 log: an FM note with a PSG sweep under
// it, then the end.
std::vector<uint8_t> BlipLog() {
    std::vector<uint8_t> c;
    auto fm = [&](uint8_t reg, uint8_t value) { c.insert(c.end(), {0x52, reg, value}); };
    for (int op = 0; op < 4; ++op) {
        fm(static_cast<uint8_t>(0x30 + 4 * op), 0x02);
        fm(static_cast<uint8_t>(0x40 + 4 * op), op == 3 ? 0x08 : 0x7F);
        fm(static_cast<uint8_t>(0x50 + 4 * op), 0x1F);
        fm(static_cast<uint8_t>(0x60 + 4 * op), 0x0A);
        fm(static_cast<uint8_t>(0x80 + 4 * op), 0x4F);
    }
    fm(0xB0, 0x07);
    fm(0xB4, 0xC0);
    fm(0xA4, 0x2A);
    fm(0xA0, 0x69);
    fm(0x28, 0xF0);
    for (int step = 0; step < 20; ++step) {
        const int period = 200 + 20 * step;
        c.insert(c.end(), {0x50, static_cast<uint8_t>(0x80 | (period & 0x0F)), 0x50,
                           static_cast<uint8_t>(period >> 4), 0x50, static_cast<uint8_t>(0x90 | (step / 2))});
        c.push_back(0x62);  // 1/60 s
    }
    fm(0x28, 0x00);
    c.insert(c.end(), {0x50, 0x9F, 0x62, 0x62, 0x62, 0x66});

    std::vector<uint8_t> file;
    file.insert(file.end(), {'V', 'g', 'm', ' '});
    Put32(file, 0);  // end-of-file offset, set below
    Put32(file, 0x150);
    Put32(file, 3579545);
    while (file.size() < 0x2C) file.push_back(0);
    Put32(file, 7670453);
    while (file.size() < 0x34) file.push_back(0);
    Put32(file, 0x0C);  // data at 0x40
    while (file.size() < 0x40) file.push_back(0);
    file.insert(file.end(), c.begin(), c.end());
    const uint32_t eof = static_cast<uint32_t>(file.size() - 4);
    for (int b = 0; b < 4; ++b) file[4 + b] = static_cast<uint8_t>(eof >> (8 * b));
    return file;
}

// A quarter-second falling chirp, 8-bit mono at 22050 Hz (stored at 24000).
std::vector<uint8_t> ChirpWav() {
    const int frames = 22050 / 4;
    std::vector<uint8_t> file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    Put32(file, static_cast<uint32_t>(36 + frames));
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(file, 16);
    Put16(file, 1);
    Put16(file, 1);
    Put32(file, 22050);
    Put32(file, 22050);
    Put16(file, 1);
    Put16(file, 8);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    Put32(file, frames);
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        phase += 2.0 * M_PI * (2000.0 - 1600.0 * i / frames) / 22050.0;
        file.push_back(static_cast<uint8_t>(128 + 90 * std::sin(phase) * (1.0 - double(i) / frames)));
    }
    return file;
}

class TempFile {
public:
    TempFile(const std::vector<uint8_t>& bytes, const char* suffix) {
        path_ = "/tmp/tessary-soak-" + std::to_string(getpid()) + suffix;
        FILE* f = std::fopen(path_.c_str(), "wb");
        ok_ = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f) ok_ = std::fclose(f) == 0 && ok_;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    bool ok() const { return ok_; }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
    bool ok_ = false;
};

// Loads an entry through its loader, so that a refusal can be explained.
bool Load(SoundDriver& driver, int16_t entry) {
    SoundFile& file = driver.bank[entry];
    const int code = (driver.*LoaderFor(file.mediaType))(file.fileName.get(), &file);
    if (code != 0) {
        std::fprintf(stderr, "tessary-soak: %s\n",
                     tools::LoadErrorText(file.fileName.get(), file.mediaType, code).c_str());
    }
    return code == 0;
}

struct Failure {
    int count = 0;
    void Report(const char* what, long frame) {
        if (count++ < 10) std::fprintf(stderr, "tessary-soak: FAILED at frame %ld: %s\n", frame, what);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kHelp, argc < 3 ? stderr : stdout);
        return argc < 3 ? 1 : 0;
    }
    const double minutes = argc == 4 ? std::atof(argv[3]) : 60.0;
    if (!(minutes > 0.0 && minutes <= 24 * 60)) {
        std::fputs("tessary-soak: MINUTES must lie between 0 and 1440\n", stderr);
        return 1;
    }
    const long totalFrames = std::lround(minutes * 60.0 * kFramesPerSecond);

    const TempFile blip(BlipLog(), ".vgm");
    const TempFile chirp(ChirpWav(), ".wav");
    if (!blip.ok() || !chirp.ok()) {
        std::fputs("tessary-soak: cannot write the effects to /tmp\n", stderr);
        return 1;
    }

    SoundDriver driver(4, kEntries, kRate);
    // Music: the log's own loop point, on and on. Effects play once; the Ogg
    // has a higher priority so that it may take a channel from a blip.
    driver.bank[kMusic].SetFile(argv[1], MEDIA_VGM, 100, 0.0);
    driver.bank[kMusicTransposed].SetFile(argv[1], MEDIA_VGM, 100, 0.0);
    driver.bank[kBlip].SetFile(blip.path(), MEDIA_VGM, 10, -1.0);
    driver.bank[kChirp].SetFile(chirp.path(), MEDIA_WAV, 10, -1.0);
    driver.bank[kOgg].SetFile(argv[2], MEDIA_OGG, 20, -1.0);
    for (int16_t e = 0; e < kEntries; ++e) {
        if (!Load(driver, e)) return 1;
    }

    auto startMusic = [&]() {
        const int8_t a = driver.PlaySound(kMusic, -3.0f, 0, -16, 0);
        const int8_t b = driver.PlaySound(kMusicTransposed, -6.0f, 0, 16, 0);
        if (b >= 0) {
            driver.channels[b].pitch = 1.059463f;  // a semitone up
            driver.channels[b].tempo = 0.97f;
        }
        return a >= 0 && b >= 0 ? std::make_pair(a, b) : std::make_pair(int8_t{-1}, int8_t{-1});
    };
    auto [musicA, musicB] = startMusic();
    if (musicA < 0) {
        std::fputs("tessary-soak: the music did not start\n", stderr);
        return 3;
    }

    Failure failure;
    long musicFrames = 0;       // frames since the music channels last started
    int silentFrames = 0;
    long agesWrapped = 0;
    uint16_t lastAge = 0;
    long effectsStarted = 0;
    long reloads = 0;
    const long startKiB = ResidentKiB();
    long warmKiB = -1;
    long middleKiB = -1;
    const long warmUpFrames = std::min<long>(kWarmUpMinutes * 60L * kFramesPerSecond, totalFrames / 4);
    const auto clockStart = std::chrono::steady_clock::now();

    for (long frame = 0; frame < totalFrames; ++frame) {
        const long second = frame / kFramesPerSecond;
        const bool onSecond = frame % kFramesPerSecond == 0;

        if (onSecond && second > 0 && second % (kReloadMusicEveryMinutes * 60) == 0) {
            // The music's records go and come back at the end of the list;
            // the channels that played them stop and start again.
            for (int16_t e : {kMusic, kMusicTransposed}) {
                if (driver.bank[e].Unload(&driver) != 0 || !Load(driver, e)) failure.Report("music reload", frame);
            }
            std::tie(musicA, musicB) = startMusic();
            if (musicA < 0) failure.Report("music restart", frame);
            musicFrames = 0;
            lastAge = 0;
            ++reloads;
        } else if (onSecond && second > 0 && second % kReloadEffectsEverySeconds == 0) {
            for (int16_t e : {kBlip, kChirp, kOgg}) {
                if (driver.bank[e].Unload(&driver) != 0 || !Load(driver, e)) failure.Report("effect reload", frame);
            }
            ++reloads;
        }
        if (onSecond && second % kEffectEverySeconds == 0) {
            // Blip, chirp, blip, Ogg, ... each with a touch of pitch or pan.
            const long turn = second / kEffectEverySeconds;
            const int16_t entry = turn % 4 == 3 ? kOgg : turn % 2 ? kChirp : kBlip;
            const int8_t channel = driver.PlaySound(entry, -2.0f, 0, static_cast<int8_t>(turn % 17 - 8), 0);
            if (channel >= 0) {
                driver.channels[channel].pitchOffset = static_cast<int16_t>(turn % 7 - 3);
                ++effectsStarted;
            }
        }

        driver.Stream();
        ++musicFrames;

        // The music channels count every frame they are mixed.
        const SoundChannel& a = driver.channels[musicA];
        if (a.mediaIndex < 0 || a.mediaType != MEDIA_VGM) {
            failure.Report("the music channel stopped", frame);
        } else if (a.age != static_cast<uint16_t>(musicFrames)) {
            failure.Report("the music channel's age lost count", frame);
        }
        if (a.age < lastAge) ++agesWrapped;
        lastAge = a.age;

        bool sounding = false;
        for (int s = 0; s < driver.FrameSamples() && !sounding; ++s) sounding = driver.mix[0][s] != 0;
        silentFrames = sounding ? 0 : silentFrames + 1;
        if (silentFrames == kLongestSilentFrames) failure.Report("five seconds of silence", frame);

        if (frame == warmUpFrames) warmKiB = ResidentKiB();
        if (frame == totalFrames / 2) middleKiB = ResidentKiB();
    }

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - clockStart).count();
    const long endKiB = ResidentKiB();

    std::printf("audio rendered:     %.1f minutes (%ld frames) in %.1f s, %.0f times real time\n",
                totalFrames / 3600.0, totalFrames, seconds, totalFrames / 60.0 / seconds);
    std::printf("resident memory:    start %ld KiB, after %.1f minutes %ld KiB, middle %ld KiB, end %ld KiB, "
                "peak %ld KiB\n",
                startKiB, warmUpFrames / 3600.0, warmKiB, middleKiB, endKiB, StatusKiB("VmHWM"));
    std::printf("effects started:    %ld; unload/load rounds: %ld\n", effectsStarted, reloads);
    std::printf("music channel age:  %u now, wrapped past 65535 %ld times\n",
                static_cast<unsigned>(driver.channels[musicA].age), agesWrapped);
    std::printf("mix wrap-arounds:   %llu samples\n", static_cast<unsigned long long>(driver.wrappedSamples));

    if (endKiB - warmKiB > kAllowedGrowthKiB) failure.Report("resident memory grew", totalFrames);
    if (totalFrames > 65536 + 600 && agesWrapped == 0) failure.Report("no age wrapped", totalFrames);
    if (failure.count > 0) {
        std::printf("FAILED: %d check(s)\n", failure.count);
        return 3;
    }
    std::printf("all checks held\n");
    return 0;
}
