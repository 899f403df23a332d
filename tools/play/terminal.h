// The terminal as tessary-play's interface uses it, and the signals that end
// or suspend it. The terminal is put back as it was on every way out: a
// normal end, q, Ctrl-C and the other signals that ask a program to end
// (handled by the main loop, which then leaves the terminal and ends through
// the same signal), Ctrl-Z (left before the stop, taken again on return),
// and the signals of a crash (put back from the handler, then the signal's
// own action).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace play {

class Terminal {
public:
    Terminal() = default;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal() { Leave(); }

    // Keys one by one as they are typed (no echo, no line editing; Ctrl-C and
    // Ctrl-Z still send their signals), the alternate screen, no cursor.
    // False, changing nothing, when standard input or output is no terminal.
    bool Enter();
    // The terminal as it was before Enter; does nothing when not entered.
    void Leave();
    bool Entered() const { return entered_; }

    // Width of the terminal in characters (80 when it cannot tell).
    size_t Columns() const;
    // Replaces the screen's text by `lines`.
    void Draw(const std::vector<std::string>& lines);

private:
    bool entered_ = false;
};

// Signals and wake-ups for the main loop: SIGINT, SIGTERM, SIGHUP and
// SIGQUIT ask to quit, SIGTSTP to suspend, SIGWINCH to draw again; the audio
// thread wakes the loop when a track ends. One per program.
class Events {
public:
    Events() = default;
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;
    ~Events();

    // Installs the handlers and the wake-up pipe. False, with the reason.
    bool Open(std::string& error);
    // Wakes Wait: from any thread, or a signal handler.
    static void Wake();

    // Waits up to `timeoutMs` for a wake-up, a signal, or (when `readInput`)
    // bytes on standard input, and returns the bytes read.
    std::string Wait(int timeoutMs, bool readInput);

    // The signal that asked to quit, or 0.
    int QuitSignal() const;
    // Whether standard input has closed (the terminal is gone).
    bool InputClosed() const { return inputClosed_; }
    // Whether Ctrl-Z or a resize came since the last call.
    bool TakeSuspend();
    bool TakeResize();

    // Stops the program as Ctrl-Z would have, once the terminal is left;
    // returns when it is continued.
    static void SuspendNow();
    // Ends the program through `signal`'s own action, as if it had not been
    // handled (so a shell sees the signal).
    [[noreturn]] static void EndThrough(int signal);

private:
    bool open_ = false;
    bool inputClosed_ = false;
};

}  // namespace play
