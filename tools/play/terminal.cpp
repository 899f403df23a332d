/*
 * Switches the terminal to single-key input on the alternate screen and back, and turns signals
 * into events the main loop can wait for. A handler only sets a flag and writes a byte to a pipe;
 * Wait polls that pipe together with standard input, and the loop then asks for the flags. The
 * saved settings and flags are globals because handlers can reach no object. Only a crash handler
 * restores the terminal itself, since the main loop will not run again.
 */
#include "tools/play/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace play {
namespace {

// The alternate screen with the cursor hidden, and back.
constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeaveScreen[] = "\x1b[?25h\x1b[?1049l";

// What the signal handlers share with the rest: plain flags and the saved
// terminal settings, all set before any handler that reads them is installed.
volatile sig_atomic_t quitSignal = 0;
volatile sig_atomic_t suspendAsked = 0;
volatile sig_atomic_t resizeAsked = 0;
int wakeWrite = -1, wakeRead = -1;
struct termios savedSettings;
volatile sig_atomic_t terminalEntered = 0;

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        // A write may take only part of the bytes or be interrupted by a signal, so it goes on
        // from where it stopped; other errors give up.
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

// Only async-signal-safe calls from here on down to the handlers.
void RestoreTerminalNow() {
    if (!terminalEntered) return;
    // The flush also drops keys typed but not yet read, so they do not reach the shell.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedSettings);
    WriteAll(STDOUT_FILENO, kLeaveScreen, sizeof kLeaveScreen - 1);
    // Cleared last, so that a crash signal midway still finds it set and restores everything
    // again.
    terminalEntered = 0;
}

void WakeNow() {
    if (wakeWrite < 0) return;
    // A handler can run between a failed call and the code that reads its errno.
    const int saved = errno;
    const char byte = 1;
    (void)!write(wakeWrite, &byte, 1);  // a full pipe already wakes the loop
    errno = saved;
}

void OnQuitSignal(int signal) {
    // The first signal wins; it is the one the program later ends through.
    if (!quitSignal) quitSignal = signal;
    WakeNow();
}

void OnSuspendSignal(int) {
    suspendAsked = 1;
    WakeNow();
}

void OnResizeSignal(int) {
    resizeAsked = 1;
    WakeNow();
}

void OnCrashSignal(int signal) {
    RestoreTerminalNow();
    // The signal stays blocked while its handler runs, so the raise takes effect on return, with
    // the default action.
    std::signal(signal, SIG_DFL);
    raise(signal);
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

bool Terminal::Enter() {
    // A second pass would save the raw settings over the original ones.
    if (entered_) return true;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    struct termios raw;
    if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return false;
    raw = savedSettings;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Ctrl-S and Ctrl-Q arrive as plain keys, and Enter as a carriage return.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    // With both at 0, a read returns at once with whatever is there, even nothing.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    for (int signal : kCrashSignals) Handle(signal, OnCrashSignal);
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return false;
    terminalEntered = 1;
    entered_ = true;
    WriteAll(STDOUT_FILENO, kEnterScreen, sizeof kEnterScreen - 1);
    return true;
}

void Terminal::Leave() {
    if (!entered_) return;
    RestoreTerminalNow();
    // Reset only after the restore, so a crash during it is still handled.
    for (int signal : kCrashSignals) std::signal(signal, SIG_DFL);
    entered_ = false;
}

size_t Terminal::Columns() const {
    struct winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void Terminal::Draw(const std::vector<std::string>& lines) {
    // Writes over the old text from the top left, erasing the rest of each line and then
    // everything below, instead of clearing first, which could flicker.
    std::string screen = "\x1b[H";
    for (const std::string& line : lines) screen += line + "\x1b[K\r\n";
    screen += "\x1b[J";
    WriteAll(STDOUT_FILENO, screen.data(), screen.size());
}

Events::~Events() {
    if (!open_) return;
    // The handlers go before the pipe closes, or a late signal would write to a closed descriptor.
    for (int signal : kQuitSignals) std::signal(signal, SIG_DFL);
    std::signal(SIGTSTP, SIG_DFL);
    std::signal(SIGWINCH, SIG_DFL);
    close(wakeRead);
    close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

bool Events::Open(std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) return error = std::string("cannot make a pipe: ") + std::strerror(errno), false;
    for (int fd : fds) {
        // Neither end may block: a handler must not hang on a full pipe, and Wait empties the pipe
        // by reading until nothing is left.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    wakeRead = fds[0];
    wakeWrite = fds[1];
    for (int signal : kQuitSignals) Handle(signal, OnQuitSignal);
    Handle(SIGTSTP, OnSuspendSignal);
    Handle(SIGWINCH, OnResizeSignal);
    open_ = true;
    return true;
}

void Events::Wake() { WakeNow(); }

std::string Events::Wait(int timeoutMs, bool readInput) {
    struct pollfd fds[2] = {{wakeRead, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    std::string input;
    // After a signal the handler's byte is still in the pipe, so the next Wait returns at once.
    if (poll(fds, readInput ? 2 : 1, timeoutMs) <= 0) return input;  // a timeout, or a signal
    char bytes[256];
    if (fds[0].revents & POLLIN) {
        // Many wake-ups merge into one here, so the caller must go by the flags, not count
        // returns.
        while (read(wakeRead, bytes, sizeof bytes) > 0) {
        }
    }
    if (readInput && (fds[1].revents & POLLIN)) {
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n > 0) input.assign(bytes, static_cast<size_t>(n));
    } else if (readInput && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
        inputClosed_ = true;
    }
    return input;
}

int Events::QuitSignal() const { return quitSignal; }

bool Events::TakeSuspend() {
    const bool asked = suspendAsked;
    suspendAsked = 0;
    return asked;
}

bool Events::TakeResize() {
    const bool asked = resizeAsked;
    resizeAsked = 0;
    return asked;
}

void Events::SuspendNow() {
    // The default action is what stops the process; the handler would only set the flag again.
    std::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // stops here until continued
    Handle(SIGTSTP, OnSuspendSignal);
}

void Events::EndThrough(int signal) {
    // No destructors run from here, so the terminal must be left before. If the raise returns,
    // SIGINT (2) gives exit status 130.
    std::signal(signal, SIG_DFL);
    raise(signal);
    std::_Exit(128 + signal);  // a signal whose action is to go on
}

}  // namespace play
