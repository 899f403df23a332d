// Running a command-line program as a user runs it, for the tests of the
// tools.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace cli_support {

struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

inline RunResult Run(const std::string& program, const std::string& arguments) {
    RunResult run;
    const std::string command = program + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

}  // namespace cli_support
