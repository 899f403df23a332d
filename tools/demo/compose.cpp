/*
 * Composes the demonstration files in memory and writes them to disk, running an external encoder
 * for the Ogg Vorbis one. WriteDemoFolder writes the fixed files first and encodes only if that
 * succeeded. Failures travel up as message strings, with an empty string for success, and the
 * first one ends the work. Files written before a failure stay in place.
 */
#include "tools/demo/compose.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "tools/demo/pieces.h"

namespace demo {
namespace {

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The flush pushes buffered bytes out so that a late write error still shows in the stream
    // state. A failed open also ends up as false here.
    return static_cast<bool>(out.flush());
}

// Makes one level only, so a parent must be made before its subfolder. A folder that already
// exists counts as success.
bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

// Runs a program with its arguments (no shell) and waits for it.
bool Run(const std::vector<std::string>& arguments) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execvp returns only if the program could not be started. The child then leaves through
        // _exit, which skips the exit handlers and stdio buffers copied from the parent, and 127
        // reaches the parent as a failure.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    // A child ended by a signal has no exit status and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::vector<DemoOutput> ComposeFixedFiles() {
    return {
        {"VAV.VGM", ComposeVav()},
        {"QTX.VGZ", Gzip(ComposeQtx())},
        {"KRELMONT.VGM", ComposeKrelmont()},
        {"extras/SAMPLE.GYM", ComposeSampleGym()},
        {"extras/SAMPLE.WAV", WavFile(ComposeSampleWavAudio())},
    };
}

std::string WriteFixedFiles(const std::string& folder) {
    // The base folder comes first, then extras/, which some names from ComposeFixedFiles need.
    if (!MakeFolder(folder) || !MakeFolder(folder + "/extras")) return "cannot make " + folder + ": " + std::strerror(errno);
    for (const DemoOutput& file : ComposeFixedFiles()) {
        if (!WriteFile(folder + "/" + file.name, file.bytes)) return "cannot write " + folder + "/" + file.name;
    }
    return "";
}

std::string EncodeQtxEdit(const std::string& folder, const std::string& oggenc) {
    if (!MakeFolder(folder)) return "cannot make " + folder + ": " + std::strerror(errno);
    // The synthesized audio as a WAV file, encoded at quality 5 with a fixed
    // stream serial number (oggenc picks a random one otherwise); then the
    // WAV file goes.
    const std::string wav = folder + "/QTXEDIT.source.wav";
    const std::string ogg = folder + "/QTXEDIT.OGG";
    if (!WriteFile(wav, WavFile(ComposeQtxEdit()))) return "cannot write " + wav;
    const bool encoded = Run({oggenc, "--quiet", "--quality", "5", "--serial", "7000", "--output", ogg, wav});
    // Removed before the result is checked, so that a failed encoding does not leave the
    // intermediate WAV behind.
    std::remove(wav.c_str());
    if (!encoded) return "cannot encode " + ogg + " with " + oggenc + " (is vorbis-tools installed?)";
    return "";
}

std::string WriteDemoFolder(const std::string& folder, const std::string& oggenc) {
    const std::string error = WriteFixedFiles(folder);
    return error.empty() ? EncodeQtxEdit(folder, oggenc) : error;
}

}  // namespace demo
