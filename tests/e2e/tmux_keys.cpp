// Types keys into a tmux pane and tells how much audio had been captured at
// that moment, as press_key does for a window.
//
//   tmux_keys CAPTURE SOCKET TARGET
//
// Reads lines from standard input, each the keys of one `tmux send-keys`
// (e.g. "n", "Space", "C-c"), and answers each with a line "BEFORE AFTER": the
// size of CAPTURE in stereo frames of 16-bit samples just before the keys
// were sent and once tmux has delivered them to the pane. It talks to the
// tmux server as a control-mode client started once, so no program start
// stretches the moment the two readings bracket.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "audio_files.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tmux_keys CAPTURE SOCKET TARGET\n");
        return 2;
    }
    int toTmux[2], fromTmux[2];
    if (pipe(toTmux) != 0 || pipe(fromTmux) != 0) return 2;
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        dup2(toTmux[0], STDIN_FILENO);
        dup2(fromTmux[1], STDOUT_FILENO);
        close(toTmux[1]);
        close(fromTmux[0]);
        execlp("tmux", "tmux", "-S", argv[2], "-C", "attach-session", "-t", argv[3], static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toTmux[0]);
    close(fromTmux[1]);
    FILE* replies = fdopen(fromTmux[0], "r");
    // Reads tmux's lines up to the end of the next command's reply (control
    // mode brackets each reply in %begin ... %end or %error; notifications
    // such as %output come between replies). False when tmux has gone.
    auto awaitReply = [&] {
        char line[65536];
        bool inReply = false;
        while (std::fgets(line, sizeof line, replies)) {
            if (std::strncmp(line, "%begin", 6) == 0) inReply = true;
            if (inReply && (std::strncmp(line, "%end", 4) == 0 || std::strncmp(line, "%error", 6) == 0)) return true;
        }
        return false;
    };
    // The reply to attaching comes first. The pane's output is not wanted:
    // it would pile up between keys.
    const std::string hello = "refresh-client -f no-output\n";
    if (write(toTmux[1], hello.data(), hello.size()) < 0 || !awaitReply()) {
        std::fprintf(stderr, "tmux_keys: no tmux session %s at %s\n", argv[3], argv[2]);
        return 2;
    }
    std::string keys;
    while (std::getline(std::cin, keys)) {
        const std::string command = "send-keys -t " + std::string(argv[3]) + " " + keys + "\n";
        const long before = e2e::CapturedFrames(argv[1]);
        if (write(toTmux[1], command.data(), command.size()) < 0 || !awaitReply()) return 2;
        const long after = e2e::CapturedFrames(argv[1]);
        std::printf("%ld %ld\n", before, after);
        std::fflush(stdout);
    }
    close(toTmux[1]);
    fclose(replies);
    waitpid(child, nullptr, 0);
    return 0;
}
