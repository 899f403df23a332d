// The harness's keyboard map and its demonstration bank, kept free of Allegro
// so that it can be tested without a window. The key codes are Allegro 4.4's
// indices into its `key` array; main.cpp checks that they agree.
#pragma once

#include <array>
#include <cstdint>

#include "driver/tessary.h"

namespace harness {

// Allegro 4.4 scan codes.
enum KeyCode : int {
    KEY_CODE_E = 5, KEY_CODE_I = 9, KEY_CODE_O = 15, KEY_CODE_P = 16,
    KEY_CODE_Q = 17, KEY_CODE_R = 18, KEY_CODE_T = 20, KEY_CODE_U = 21, KEY_CODE_W = 23,
    KEY_CODE_Y = 25,
    KEY_CODE_0 = 27, KEY_CODE_1 = 28, KEY_CODE_9 = 36,
    KEY_CODE_F1 = 47, KEY_CODE_F12 = 58,
    KEY_CODE_ESC = 59,
    KEY_CODE_COMMA = 72,
    KEY_CODE_COUNT = 127,
};

// The four demonstration files, read from the working directory.
struct DemoFile {
    const char* fileName;
    MediaType type;
    int8_t priority;
    double loop;
};
constexpr DemoFile kDemoBank[] = {
    {"VAV.VGM", MEDIA_VGM, 64, -1.0},          // plays once
    {"QTX.VGZ", MEDIA_VGZ, 64, 0.0},           // loops
    {"KRELMONT.VGM", MEDIA_VGM, 64, -1.0},     // plays once
    {"QTXEDIT.OGG", MEDIA_OGG, 64, 5.07189583},  // loop point in seconds
};
constexpr int kDemoFileCount = sizeof(kDemoBank) / sizeof(kDemoBank[0]);

constexpr int8_t kChannels = 2;
constexpr int16_t kBankSize = 256;
constexpr int32_t kRate = 48000;

// Registers the demonstration bank and loads every entry not yet loaded.
// Returns each entry's loader result: 0 when it is loaded, otherwise the
// code its loader refused the file with.
std::array<int, kDemoFileCount> LoadDemoBank(SoundDriver& driver);

// Edge-trigger memory of the number and function keys: true while a key is
// still held after its action fired.
struct HeldKeys {
    bool number[10] = {};    // keys 1..9, then 0
    bool function[12] = {};  // F1..F12
};

// One pass over the keys, in the harness's order: number keys 1-9, 0 (edge),
// letters Q..P (level), F1-F12 (edge). `keys` is indexed by KeyCode; a
// non-zero value means the key is down.
void HandleKeys(const volatile char* keys, HeldKeys& held, SoundDriver& driver);

// The timing test of the comma key: start entries 0-3 (no stop before) and
// render one frame. Returns the processor time it took, in seconds.
double RunTimingTest(SoundDriver& driver);

}  // namespace harness
