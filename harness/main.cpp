// The interactive harness: a 320 x 240 window that shows what plays, a driver
// with 2 channels, 256 bank entries and 48000 Hz, the four demonstration
// files, and a loop that hands the Allegro audio stream a frame whenever it
// has room for one, taking the keys just before each frame; a 60 Hz timer
// redraws the window.
//
// Allegro appears here and in status_display.cpp only; what the keys do is in
// key_map.cpp, what the window says in status_text.cpp, how frames fill the
// stream's buffers in frame_feeder.h.
#include <allegro.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/tessary.h"
#include "harness/frame_feeder.h"
#include "harness/key_map.h"
#include "harness/load_report.h"
#include "harness/status_display.h"
#include "harness/status_text.h"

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

// What Allegro buffers between a rendered frame and the loudspeaker, which
// sets how soon a key is heard (with Allegro's defaults about a quarter of a
// second). Its ALSA driver writes one period per 10 ms pass of a background
// thread, mixing the next period as it writes one, into a device buffer of
// kPeriods periods; its stream is a looped sample of two halves, and a half
// is handed out only once the mixer has left it. Periods of 600 samples
// (12.5 ms) leave the background thread a quarter to spare; a stream buffer
// of one period makes each half exactly what one mix reads, so the loop has
// two mixes' time to refill a half. A frame is then heard about five periods
// after it is rendered. The rate is the driver's, so that Allegro's mixer
// does not resample.
constexpr int kPeriod = 600;  // samples: the device's period and the stream's buffer
constexpr int kPeriods = 2;

// The settings go in as overrides: set_config_int would write them into the
// user's allegro.cfg (or create one beside the program) when Allegro exits.
void OverrideSoundSettings() {
    const std::string settings = "[sound]\nsound_freq = " + std::to_string(harness::kRate) +
                                 "\nalsa_fragsize = " + std::to_string(kPeriod) +
                                 "\nalsa_numfrags = " + std::to_string(kPeriods) + "\n";
    override_config_data(settings.c_str(), static_cast<int>(settings.size()));
}

// Written by Allegro's timer thread, read by the main loop. Atomic, since the
// timer callback runs on a thread of its own.
std::atomic<int> timer{0};
std::atomic<int> timerChanged{0};

void TimerUpdate() {
    timer.fetch_add(1, std::memory_order_relaxed);
    timerChanged.store(1, std::memory_order_release);
}
END_OF_FUNCTION(TimerUpdate)

// Says on stderr which demonstration files did not load and why, and where
// to start the harness when none of them is in the working folder.
void ReportLoadFailures(const harness::DemoLoadReport& report) {
    for (const harness::LoadFailure& failure : report.failures) {
        std::fprintf(stderr, "%s: could not load %s (bank entry %d): %s; its keys play nothing.\n", kProgram,
                     harness::kDemoBank[failure.entry].fileName, failure.entry, failure.reason.c_str());
    }
    if (report.noneHere) {
        std::fprintf(stderr, "%s: none of the %d demonstration files is in this folder: %s.\n", kProgram,
                     harness::kDemoFileCount, harness::kStartFolderHint);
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

    OverrideSoundSettings();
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
    const harness::DemoLoadReport loadReport = harness::ReportDemoLoad(harness::LoadDemoBank(driver));
    ReportLoadFailures(loadReport);

    LOCK_VARIABLE(timer);
    LOCK_VARIABLE(timerChanged);
    LOCK_FUNCTION(TimerUpdate);
    install_int_ex(TimerUpdate, BPS_TO_TIMER(60));

    AUDIOSTREAM* stream = nullptr;
    if (soundReady) {
        stream = play_audio_stream(kPeriod, 16, 1, harness::kRate, 255, 128);
        if (!stream) std::fprintf(stderr, "%s: cannot open an audio stream; running silently.\n", kProgram);
    }

    harness::HeldKeys held;
    harness::StatusDisplay display(harness::LoadNoteLines(loadReport));
    harness::FrameFeeder feeder(driver);
    double timing = -1.0;  // the timing test's result, to be shown
    // One pass: the keys, then the next frame (the timing test's while the
    // comma key is down).
    auto pass = [&] {
        harness::HandleKeys(key, held, driver);
        if (key[KEY_COMMA]) timing = harness::RunTimingTest(driver);
        else driver.Stream();
    };
    while (!key[KEY_ESC]) {
        const bool tick = timerChanged.exchange(0, std::memory_order_acquire) != 0;
        // The stream sets the pace: each buffer it has free is asked for
        // first, then filled, rendering a pass's frame as the buffer needs
        // one. With no buffer free nothing is rendered and no sound moves
        // on, so no frame is ever thrown away. The mixer may free a buffer
        // twice within a tick, so the loop looks again at once, giving the
        // processor to others between looks (rest(0) yields without
        // sleeping). Without a stream the tick paces the passes.
        void* buffer = stream ? get_audio_stream_buffer(stream) : nullptr;
        if (buffer) {
            feeder.Fill(static_cast<uint16_t*>(buffer), kPeriod, pass);
            free_audio_stream_buffer(stream);
        } else if (!stream && tick) {
            pass();
        }
        if (timing >= 0.0) {
            allegro_message("Time = %f", timing);  // once its frame is handed over
            timing = -1.0;
        }
        if (tick) display.Draw(driver);
        if (!buffer) rest(0);
    }

    remove_timer();
    if (stream) stop_audio_stream(stream);
    return 0;
}
END_OF_MAIN()
