// The interactive harness: a 320 x 240 window that shows what plays, a driver
// with 2 channels, 256 bank entries and 48000 Hz, the four demonstration
// files, and a loop paced by a 60 Hz timer that handles the keys, renders one
// frame and hands it to an Allegro audio stream.
//
// Allegro appears here and in status_display.cpp only; what the keys do is in
// key_map.cpp, what the window says in status_text.cpp.
#include <allegro.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "driver/tessary.h"
#include "harness/key_map.h"
#include "harness/status_display.h"

static_assert(int(harness::KEY_CODE_1) == int(KEY_1) && int(harness::KEY_CODE_0) == int(KEY_0) &&
                  int(harness::KEY_CODE_9) == int(KEY_9) && int(harness::KEY_CODE_F1) == int(KEY_F1) &&
                  int(harness::KEY_CODE_F12) == int(KEY_F12) && int(harness::KEY_CODE_ESC) == int(KEY_ESC) &&
                  int(harness::KEY_CODE_COMMA) == int(KEY_COMMA) && int(harness::KEY_CODE_Q) == int(KEY_Q) &&
                  int(harness::KEY_CODE_W) == int(KEY_W) && int(harness::KEY_CODE_E) == int(KEY_E) &&
                  int(harness::KEY_CODE_R) == int(KEY_R) && int(harness::KEY_CODE_T) == int(KEY_T) &&
                  int(harness::KEY_CODE_Y) == int(KEY_Y) && int(harness::KEY_CODE_U) == int(KEY_U) &&
                  int(harness::KEY_CODE_I) == int(KEY_I) && int(harness::KEY_CODE_O) == int(KEY_O) &&
                  int(harness::KEY_CODE_P) == int(KEY_P) && int(harness::KEY_CODE_COUNT) == int(KEY_MAX),
              "the key map uses Allegro 4.4's scan codes");

namespace {

constexpr const char* kProgram = "tessary-harness";
constexpr int kFrameSamples = harness::kRate / 60;  // 800 stereo samples per buffer

// Written by Allegro's timer thread, read by the main loop. Atomic, since the
// timer callback runs on a thread of its own.
std::atomic<int> timer{0};
std::atomic<int> timerChanged{0};

void TimerUpdate() {
    timer.fetch_add(1, std::memory_order_relaxed);
    timerChanged.store(1, std::memory_order_release);
}
END_OF_FUNCTION(TimerUpdate)

// Copies the frame into Allegro's buffer: left and right interleaved, and
// with the top bit flipped, which turns signed samples into Allegro's
// unsigned format.
void CopyFrame(const SoundDriver& driver, uint16_t* buffer) {
    for (int i = 0; i < kFrameSamples * 2; ++i) {
        buffer[i] = static_cast<uint16_t>(static_cast<uint16_t>(driver.mix[i % 2][i / 2]) ^ 0x8000);
    }
}

// Allegro needs an X display for its window (and for the keyboard).
int FailWithoutDisplay(const char* what) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "%s: %s%s%s. The harness needs an X display for its window and keyboard: "
                 "%s; on a machine without a screen run it under Xvfb "
                 "(xvfb-run -a %s).\n",
                 kProgram, what, allegro_error[0] ? ": " : "", allegro_error,
                 display && *display ? "DISPLAY is set but could not be used"
                                     : "DISPLAY is not set",
                 kProgram);
    return 1;
}

}  // namespace

int main() {
    if (allegro_init() != 0) return FailWithoutDisplay("Allegro could not start");
    install_keyboard();
    install_timer();

    bool soundReady = install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr) == 0;
    if (!soundReady) {
        // Without a MIDI device Allegro refuses the whole call; digital sound
        // is all the harness needs.
        soundReady = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr) == 0;
    }
    if (!soundReady) {
        std::fprintf(stderr, "%s: no sound device (%s); running silently.\n", kProgram, allegro_error);
    }

    set_color_depth(32);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 320, 240, 0, 0) != 0) {
        return FailWithoutDisplay("cannot open a 320x240 window");
    }
    set_window_title("Tessary harness");

    SoundDriver driver(harness::kChannels, harness::kBankSize, harness::kRate);
    harness::LoadDemoBank(driver);
    for (int e = 0; e < harness::kDemoFileCount; ++e) {
        if (driver.bank[e].mediaIndex < 0) {
            std::fprintf(stderr, "%s: could not load %s (bank entry %d); its keys play nothing.\n",
                         kProgram, harness::kDemoBank[e].fileName, e);
        }
    }

    LOCK_VARIABLE(timer);
    LOCK_VARIABLE(timerChanged);
    LOCK_FUNCTION(TimerUpdate);
    install_int_ex(TimerUpdate, BPS_TO_TIMER(60));

    AUDIOSTREAM* stream = nullptr;
    if (soundReady) {
        stream = play_audio_stream(kFrameSamples, 16, 1, harness::kRate, 255, 128);
        if (!stream) std::fprintf(stderr, "%s: cannot open an audio stream; running silently.\n", kProgram);
    }

    harness::HeldKeys held;
    harness::StatusDisplay display;
    while (!key[KEY_ESC]) {
        // The loop waits for the next tick by spinning; ticks that arrive
        // during a pass merge into one.
        while (timerChanged.load(std::memory_order_acquire) == 0) {
        }
        timerChanged.store(0, std::memory_order_relaxed);

        harness::HandleKeys(key, held, driver);
        if (key[KEY_COMMA]) {
            const double seconds = harness::RunTimingTest(driver);
            allegro_message("Time = %f", seconds);
        }

        driver.Stream();
        display.Draw(driver);

        if (!stream) continue;
        void* buffer = get_audio_stream_buffer(stream);
        if (!buffer) continue;  // the stream is still busy: this frame is dropped
        CopyFrame(driver, static_cast<uint16_t*>(buffer));
        free_audio_stream_buffer(stream);
    }

    remove_timer();
    if (stream) stop_audio_stream(stream);
    return 0;
}
END_OF_MAIN()
