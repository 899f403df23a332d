// A game's sound bank: music and effects with priorities, loaded from files
// and from memory (as from an asset archive), started, shaped and stopped as
// a game does it.
//
//     game_bank DEMO_FOLDER
//
// DEMO_FOLDER holds the demonstration files of the Tessary sources (demo/).
// Everything is rendered as fast as it goes, with no audio device; the
// program prints what happens frame by frame.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/tessary.h"

namespace {

// Bank entries, as a game would name them.
enum Sound : int16_t { kMusic, kJingle, kCoin, kVoice, kSoundCount };

// Stands for an asset archive: the bytes of one member.
std::vector<unsigned char> ReadAsset(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void Frames(SoundDriver& driver, int count) {
    for (int f = 0; f < count; ++f) driver.Stream();  // the game's 60 Hz tick
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DEMO_FOLDER\n", argv[0]);
        return 1;
    }
    const std::string folder = std::string(argv[1]) + "/";

    // Three channels: music on one, effects share the others.
    SoundDriver driver(/*channels*/ 3, /*bank size*/ kSoundCount, /*rate*/ 48000);

    // Priorities decide who gives way when every channel is busy: the music
    // highest, the coin lowest. Chip logs take `loop` as a switch (the loop
    // point is in the file); sampled sounds as a loop point in seconds.
    driver.bank[kMusic].SetFile(nullptr, MEDIA_VGZ, /*priority*/ 100, /*loop*/ 0.0);
    driver.bank[kJingle].SetFile((folder + "VAV.VGM").c_str(), MEDIA_VGM, 50, -1.0);
    driver.bank[kCoin].SetFile((folder + "extras/SAMPLE.WAV").c_str(), MEDIA_WAV, 10, -1.0);
    driver.bank[kVoice].SetFile((folder + "QTXEDIT.OGG").c_str(), MEDIA_OGG, 40, -1.0);

    // The music comes from memory; the buffer may go once the call returns.
    {
        const std::vector<unsigned char> asset = ReadAsset(folder + "QTX.VGZ");
        const LoadResult r = driver.bank[kMusic].LoadFromMemory(&driver, asset.data(), asset.size());
        std::printf("music from memory: %s\n", r.text);
        if (!r) return 2;
    }
    for (int16_t e = kJingle; e < kSoundCount; ++e) {
        const LoadResult r = driver.bank[e].LoadWithResult(&driver);
        std::printf("%s: %s\n", driver.bank[e].fileName.get(), r.text);
        if (!r) return 2;
    }

    // Music, 3 dB down, a little faster.
    const int8_t music = driver.PlaySound(kMusic, -3.0f, 0, 0, 0);
    driver.channels[music].tempo = 1.1f;
    Frames(driver, 60);

    // Two effects take the two free channels; the jingle a semitone higher.
    const int8_t jingle = driver.PlaySound(kJingle, 0.0f, 0, /*pan*/ -8, 0);
    if (jingle >= 0) driver.channels[jingle].pitch = 1.0594631f;
    const int8_t voice = driver.PlaySound(kVoice, 0.0f, 0, 8, 0);
    std::printf("music on channel %d, jingle on %d, voice on %d\n", music, jingle, voice);
    Frames(driver, 30);

    // Every channel is busy with a sound above the coin's priority: no
    // channel is taken, nothing stops.
    std::printf("coin while all play higher priorities: %d\n", driver.PlaySound(kCoin, 0.0f, 0, 0, 0));

    // A menu opens: the music holds where it is, and carries on after.
    driver.PauseChannel(music);
    Frames(driver, 30);
    driver.ResumeChannel(music);

    // Only the melody: the FM channels 5 and 6, the DAC and the noise muted.
    driver.channels[music].mutedVoices = VOICE_FM5 | VOICE_FM6 | VOICE_DAC | VOICE_NOISE;
    Frames(driver, 60);
    driver.channels[music].mutedVoices = 0;

    // The voice stops early; now the coin finds a channel.
    driver.StopSound(kVoice);
    const int8_t coin = driver.PlaySound(kCoin, -6.0f, 0, 0, 0);
    std::printf("coin after the voice stopped: channel %d\n", coin);
    int frames = 0;
    while (driver.IsEntryPlaying(kCoin) && frames < 600) {
        driver.Stream();
        ++frames;
    }
    std::printf("the coin ended after %d frames; the music plays: %s\n", frames,
                driver.IsEntryPlaying(kMusic) ? "yes" : "no");

    // Unloading stops what plays the sound and frees its memory.
    driver.bank[kMusic].Unload(&driver);
    std::printf("after unloading, the music plays: %s\n", driver.IsEntryPlaying(kMusic) ? "yes" : "no");
    return driver.IsEntryPlaying(kMusic) || coin < 0 ? 1 : 0;
}
