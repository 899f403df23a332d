// tessary-compose-demo: writes the demonstration files into a folder.
//
//     tessary-compose-demo demo
//
// The chip logs and the WAV example come out the same, byte for byte, on
// every run; "QTXEDIT.OGG" is encoded from synthesized audio by oggenc
// (vorbis-tools), so its bytes follow the encoder's version.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/demo/compose.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "Usage: tessary-compose-demo FOLDER\n"
                     "Writes VAV.VGM, QTX.VGZ, KRELMONT.VGM, QTXEDIT.OGG and extras/SAMPLE.GYM,\n"
                     "extras/SAMPLE.WAV into FOLDER (made if missing). Needs oggenc on the PATH.\n");
        return argc == 2 ? 0 : 1;
    }
    const std::string error = demo::WriteDemoFolder(argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "tessary-compose-demo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
