// The smallest host: load one sound file, play it, and write what the driver
// renders to a WAV file.
//
//     play_file SOUND [SECONDS] [OUT.wav]
//
// The kind of file comes from its extension (.vgm .vgz .gym .wav .ogg). A
// file the driver refuses is named with the reason, and the program exits
// with status 2.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/tessary.h"

namespace {

MediaType TypeOf(std::string path) {
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string ext = path.size() > 4 ? path.substr(path.size() - 4) : "";
    if (ext == ".vgm") return MEDIA_VGM;
    if (ext == ".vgz") return MEDIA_VGZ;
    if (ext == ".gym") return MEDIA_GYM;
    if (ext == ".wav") return MEDIA_WAV;
    if (ext == ".ogg") return MEDIA_OGG;
    return MEDIA_NONE;
}

void PutLe(std::FILE* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>(value >> (8 * i)) & 0xFF, out);
}

// 16-bit stereo PCM, the canonical 44-byte header.
bool WriteWav(const char* path, const std::vector<int16_t>& interleaved, int rate) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    const uint32_t bytes = static_cast<uint32_t>(interleaved.size() * 2);
    std::fputs("RIFF", out);
    PutLe(out, 36 + bytes, 4);
    std::fputs("WAVEfmt ", out);
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);              // integer PCM
    PutLe(out, 2, 2);              // stereo
    PutLe(out, static_cast<uint32_t>(rate), 4);
    PutLe(out, static_cast<uint32_t>(rate) * 4, 4);
    PutLe(out, 4, 2);
    PutLe(out, 16, 2);
    std::fputs("data", out);
    PutLe(out, bytes, 4);
    for (int16_t sample : interleaved) PutLe(out, static_cast<uint16_t>(sample), 2);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SOUND [SECONDS] [OUT.wav]\n", argv[0]);
        return 1;
    }
    const char* path = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;

    // One channel, one bank entry, 48000 Hz output.
    SoundDriver driver(1, 1, 48000);
    SoundFile& entry = driver.bank[0];
    entry.SetFile(path, TypeOf(path), /*priority*/ 0, /*loop*/ -1.0);  // play once
    const LoadResult loaded = entry.LoadWithResult(&driver);
    if (!loaded) {
        std::fprintf(stderr, "%s: %s\n", path, loaded.text);
        return 2;
    }

    const int8_t channel = driver.PlaySound(0, /*gain dB*/ 0.0f, /*fade*/ 0, /*pan*/ 0, /*spare*/ 0);
    std::vector<int16_t> audio;
    int peak = 0;
    const int frames = static_cast<int>(seconds * 60.0);
    int played = 0;
    // One call of Stream per sixtieth of a second; here as fast as it goes.
    for (; played < frames && driver.IsChannelPlaying(channel); ++played) {
        driver.Stream();
        for (int s = 0; s < driver.FrameSamples(); ++s) {
            audio.push_back(driver.mix[0][s]);
            audio.push_back(driver.mix[1][s]);
            peak = std::max({peak, std::abs(driver.mix[0][s]), std::abs(driver.mix[1][s])});
        }
    }
    std::printf("%s: %d frames (%.2f s), peak %d\n", path, played, played / 60.0, peak);
    if (argc > 3 && !WriteWav(argv[3], audio, driver.rate)) {
        std::fprintf(stderr, "%s: cannot write\n", argv[3]);
        return 1;
    }
    return 0;
}
