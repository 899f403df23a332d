// What each key of the harness does.
#include "harness/key_map.h"

#include <ctime>

namespace harness {
namespace {

// Number key n restarts bank entry n - 1 (key 0: entry 9) and sets the
// playback controls of the channel it got. Key 1 plays entry 0 a semitone
// lower and a semitone faster; key 2 plays entry 1 four semitones faster.
struct NumberKey {
    int code;
    int16_t entry;
    float pitch;
    float tempo;
};
constexpr NumberKey kNumberKeys[10] = {
    {KEY_CODE_1, 0, 0.943875f, 1.059463f},
    {KEY_CODE_1 + 1, 1, 1.0f, 1.259921f},
    {KEY_CODE_1 + 2, 2, 1.0f, 1.0f},
    {KEY_CODE_1 + 3, 3, 1.0f, 1.0f},
    {KEY_CODE_1 + 4, 4, 1.0f, 1.0f},
    {KEY_CODE_1 + 5, 5, 1.0f, 1.0f},
    {KEY_CODE_1 + 6, 6, 1.0f, 1.0f},
    {KEY_CODE_1 + 7, 7, 1.0f, 1.0f},
    {KEY_CODE_9, 8, 1.0f, 1.0f},
    {KEY_CODE_0, 9, 1.0f, 1.0f},
};

// Letter keys stop bank entries 0..9 for as long as they are held.
constexpr int kStopKeys[10] = {KEY_CODE_Q, KEY_CODE_W, KEY_CODE_E, KEY_CODE_R, KEY_CODE_T,
                               KEY_CODE_Y, KEY_CODE_U, KEY_CODE_I, KEY_CODE_O, KEY_CODE_P};

// F1..F12 restart bank entry 2 transposed by these F-number offsets.
constexpr int16_t kFunctionKeyOffsets[12] = {0, 51, 105, 163, 224, 288,
                                             1794, 1832, 1871, 1911, 1954, 2001};
constexpr int16_t kTransposedEntry = 2;

// Edge trigger: true once per press.
bool Pressed(const volatile char* keys, int code, bool& held) {
    if (!keys[code]) {
        held = false;
        return false;
    }
    if (held) return false;
    held = true;
    return true;
}

// Stops the entry and starts it again at unity gain, centred. Returns the
// channel or null when no channel could be taken.
SoundChannel* Restart(SoundDriver& driver, int16_t entry) {
    driver.StopSound(entry);
    const int8_t channel = driver.PlaySound(entry, 0.0f, 0, 0, 0);
    return channel < 0 ? nullptr : &driver.channels[channel];
}

}  // namespace

std::array<int, kDemoFileCount> LoadDemoBank(SoundDriver& driver) {
    for (int e = 0; e < kDemoFileCount; ++e) {
        const DemoFile& file = kDemoBank[e];
        driver.bank[e].SetFile(file.fileName, file.type, file.priority, file.loop);
    }
    // What SoundFile::Load does, keeping each entry's code.
    std::array<int, kDemoFileCount> codes{};
    for (int e = 0; e < kDemoFileCount; ++e) {
        SoundFile& entry = driver.bank[e];
        if (entry.mediaIndex < 0) codes[e] = entry.LoadWithResult(&driver).code;
    }
    return codes;
}

void HandleKeys(const volatile char* keys, HeldKeys& held, SoundDriver& driver) {
    for (int k = 0; k < 10; ++k) {
        const NumberKey& key = kNumberKeys[k];
        if (!Pressed(keys, key.code, held.number[k])) continue;
        if (SoundChannel* channel = Restart(driver, key.entry)) {
            channel->pitch = key.pitch;
            channel->tempo = key.tempo;
        }
    }
    for (int k = 0; k < 10; ++k) {
        if (keys[kStopKeys[k]]) driver.StopSound(static_cast<int16_t>(k));
    }
    for (int k = 0; k < 12; ++k) {
        if (!Pressed(keys, KEY_CODE_F1 + k, held.function[k])) continue;
        if (SoundChannel* channel = Restart(driver, kTransposedEntry)) {
            channel->pitchOffset = kFunctionKeyOffsets[k];
        }
    }
}

double RunTimingTest(SoundDriver& driver) {
    const std::clock_t start = std::clock();
    for (int16_t entry = 0; entry < 4; ++entry) driver.PlaySound(entry, 0.0f, 0, 0, 0);
    driver.Stream();
    const std::clock_t stop = std::clock();
    return static_cast<double>(stop - start) / CLOCKS_PER_SEC;
}

}  // namespace harness
