// Compares what a program wrote to its audio output with tessary-render's
// renders of the files it played, in order: exactly, sample for sample.
//
//   sequence_check OUTPUT.raw REFERENCE.wav...
//
// OUTPUT is signed 16-bit little-endian stereo at 48000 Hz, such as SDL's
// disk output writes (exactly what the audio callback delivered). It must
// hold each reference from its first sound to its last, every sample equal,
// in order, with only silence before, between and after them: no sample lost,
// repeated or changed. Prints where each was found and the silence before
// it; exit status 0 when all match, 1 when not, 2 when a file cannot be read.
#include <cstdio>
#include <string>

#include "audio_files.h"

namespace {

using namespace e2e;

constexpr double kRate = 48000.0;

bool Silent(const Audio& audio, long frame) { return audio.At(frame, 0) == 0 && audio.At(frame, 1) == 0; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sequence_check OUTPUT.raw REFERENCE.wav...\n");
        return 2;
    }
    Audio output;
    if (!ReadRaw(argv[1], output)) {
        std::fprintf(stderr, "sequence_check: cannot read %s\n", argv[1]);
        return 2;
    }
    long at = 0;  // the next output frame to look at
    for (int i = 2; i < argc; ++i) {
        Audio reference;
        std::string why;
        if (!ReadWav(argv[i], reference, why)) {
            std::fprintf(stderr, "sequence_check: %s: %s\n", argv[i], why.c_str());
            return 2;
        }
        long first = 0, last = reference.Frames();
        while (first < last && Silent(reference, first)) ++first;
        while (last > first && Silent(reference, last - 1)) --last;
        const long silence = at;
        while (at < output.Frames() && Silent(output, at)) ++at;
        std::printf("%s: from %.3f s of the output, after %.1f ms of silence\n", argv[i], at / kRate,
                    (at - silence) * 1000.0 / kRate);
        for (long r = first; r < last; ++r, ++at) {
            if (at >= output.Frames()) {
                std::printf("FAIL: the output ends %.1f ms into the sound's %.1f ms\n", (r - first) * 1000.0 / kRate,
                            (last - first) * 1000.0 / kRate);
                return 1;
            }
            if (output.At(at, 0) != reference.At(r, 0) || output.At(at, 1) != reference.At(r, 1)) {
                std::printf("FAIL: at %.4f s of the sound (output %.4f s): %d %d, the render has %d %d\n",
                            r / kRate, at / kRate, output.At(at, 0), output.At(at, 1), reference.At(r, 0),
                            reference.At(r, 1));
                return 1;
            }
        }
        std::printf("  %.3f s equal sample for sample\n", (last - first) / kRate);
    }
    for (; at < output.Frames(); ++at) {
        if (!Silent(output, at)) {
            std::printf("FAIL: sound after the last file, at %.3f s of the output\n", at / kRate);
            return 1;
        }
    }
    std::printf("ok: every file played once, in order, as rendered\n");
    return 0;
}
