// Presses a key through the X server's XTest extension, as xdotool does, and
// tells how much audio had been captured at that moment.
//
//   press_key CAPTURE KEY HOLD_MS
//
// KEY is an X key name ("4", "r", "Escape"). Prints the size of CAPTURE in
// stereo frames of 16-bit samples just before the key goes down and just
// after the X server has taken the event, then holds the key for HOLD_MS
// milliseconds and releases it. Both readings are taken within this one
// process, so a busy machine does not stretch the moment they bracket, as it
// does the start of a program between a shell's two commands.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "audio_files.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: press_key CAPTURE KEY HOLD_MS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "press_key: cannot open the X display\n");
        return 2;
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "press_key: the X server has no XTest extension\n");
        return 2;
    }
    const KeySym symbol = XStringToKeysym(argv[2]);
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) {
        std::fprintf(stderr, "press_key: no key '%s' on this keyboard\n", argv[2]);
        return 2;
    }
    const long before = e2e::CapturedFrames(argv[1]);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XSync(display, False);
    const long after = e2e::CapturedFrames(argv[1]);
    std::printf("%ld %ld\n", before, after);
    std::fflush(stdout);
    usleep(static_cast<useconds_t>(std::atoi(argv[3])) * 1000);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
