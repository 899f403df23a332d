// Compares one sound as the harness played it, captured from the audio device,
// with tessary-render's render of the same sound.
//
//   capture_check CAPTURE.raw REFERENCE.wav START STOP END [--max-latency-ms MS]
//
// CAPTURE is what the program wrote to the audio device: signed 16-bit
// little-endian stereo at 48000 Hz. START and STOP are the capture positions,
// in stereo sample frames, at the moments the keys that start and stop the
// sound were pressed; END is where the capture is read up to. Between START
// and END the capture must hold: silence, the render from its first sample
// on (scaled by the mixer's fixed volume), and silence again from shortly
// after STOP. A frame the program lost shows as a jump forward in the
// alignment of capture and render (a skip); stale audio played again shows as
// a jump back (a repeat).
//
// Prints the onset and stop latencies after the keys, the alignment and any
// skip or repeat, then one line of figures for scripts. Exit status: 0 when
// the capture matches, 1 when it does not (or a latency is above the limit),
// 2 when the files cannot be read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio_files.h"

namespace {

using namespace e2e;

constexpr double kRate = 48000.0;
// Allegro's mixer multiplies each side by a fixed volume and rounds down:
// the capture lies within this many steps of the scaled render.
constexpr double kTolerance = 1.5;
constexpr long kBlock = 240;           // 5 ms: the piece matched after a break
constexpr long kSearch = 96000;        // 2 s: how far a break may jump either way
constexpr long kAlignWindow = 1024;    // frames correlated to find the onset
constexpr int kMaxBreaks = 2000;       // a capture this broken is not worth walking further

double Ms(long frames) { return frames * 1000.0 / kRate; }

// Capture against render, frame by frame, at the mixer's scale per side.
struct Comparison {
    const Audio& capture;
    const Audio& reference;
    double scale[2] = {0.5, 0.5};

    double Error(long c, long r, int side) const {
        return std::fabs(capture.At(c, side) - scale[side] * reference.At(r, side));
    }
    bool Matches(long c, long r) const {
        return r >= 0 && r < reference.Frames() && Error(c, r, 0) <= kTolerance && Error(c, r, 1) <= kTolerance;
    }
    // Whether capture frames [c, c + n) equal render frames [r, r + n).
    bool BlockMatches(long c, long r, long n) const {
        if (r < 0 || r + n > reference.Frames()) return false;
        for (long i = 0; i < n; ++i) {
            if (!Matches(c + i, r + i)) return false;
        }
        return true;
    }
    // Whether render frames [r, r + n) are loud enough to be told apart from
    // other music and from silence.
    bool Distinct(long r, long n) const {
        if (r < 0) return false;
        for (long i = 0; i < n && r + i < reference.Frames(); ++i) {
            if (std::abs(reference.At(r + i, 0)) > 64 || std::abs(reference.At(r + i, 1)) > 64) return true;
        }
        return false;
    }
};

// Normalised cross-correlation of capture frames from `c` and render frames
// from `r`, over `n` frames of both sides.
double Correlation(const Audio& capture, long c, const Audio& reference, long r, long n) {
    double cr = 0, cc = 0, rr = 0;
    for (long i = 0; i < n; ++i) {
        for (int side = 0; side < 2; ++side) {
            const double x = capture.At(c + i, side), y = reference.At(r + i, side);
            cr += x * y;
            cc += x * x;
            rr += y * y;
        }
    }
    return cc > 0 && rr > 0 ? cr / std::sqrt(cc * rr) : 0.0;
}

long FirstNonZero(const Audio& audio, long from, long to) {
    for (long f = std::max(0L, from); f < std::min(to, audio.Frames()); ++f) {
        if (audio.At(f, 0) != 0 || audio.At(f, 1) != 0) return f;
    }
    return -1;
}

// Finds Allegro's mixer scale per side: the first stretch of kAlignWindow
// frames after the onset that correlates with some stretch of the render's
// first seconds (a break inside a stretch spoils it, so up to eight are
// tried). Returns the best correlation found, and where.
double FitScale(Comparison& cmp, long onset, long end, long& captureAt, long& renderAt) {
    double best = -2;
    for (int k = 0; k < 8 && best < 0.99; ++k) {
        const long c = onset + k * kAlignWindow;
        if (c + kAlignWindow > end) break;
        for (long r = 0; r + kAlignWindow <= std::min(cmp.reference.Frames(), kSearch / 2 + c - onset); ++r) {
            const double x = Correlation(cmp.capture, c, cmp.reference, r, kAlignWindow);
            if (x > best) best = x, captureAt = c, renderAt = r;
        }
    }
    for (int side = 0; side < 2; ++side) {
        double xy = 0, yy = 0;
        for (long i = 0; i < kAlignWindow; ++i) {
            const double y = cmp.reference.At(renderAt + i, side);
            xy += cmp.capture.At(captureAt + i, side) * y;
            yy += y * y;
        }
        cmp.scale[side] = yy > 0 ? xy / yy : 0.0;
    }
    return best;
}

struct WalkResult {
    int skips = 0, repeats = 0, breaks = 0;
    long skipped = 0, repeated = 0, unmatched = 0;  // frames
    long largestError = 0;
};

// Walks capture frames [from, to), which should play the render from frame
// `first` on. `played` is the furthest render frame heard so far: a break
// that lands beyond it lost the frames between (a skip, also at the start);
// one that lands before it plays old audio again (a repeat, until the walk
// passes `played` once more).
WalkResult Walk(const Comparison& cmp, long from, long to, long first) {
    WalkResult w;
    long lag = from - first;  // capture frame = render frame + lag
    long played = first;
    long unmatchedFrom = -1, unmatchedRun = 0;
    auto reportUnmatched = [&] {
        if (unmatchedRun == 0) return;
        std::printf("at %.3f s of the sound: %.1f ms that match no part of the render (silence or other audio)\n",
                    unmatchedFrom / kRate, Ms(unmatchedRun));
        unmatchedRun = 0;
    };
    for (long c = from; c < to && w.breaks < kMaxBreaks;) {
        const long r = c - lag;
        if (cmp.Matches(c, r)) {
            for (int side = 0; side < 2; ++side)
                w.largestError = std::max(w.largestError, std::lround(cmp.Error(c, r, side)));
            if (r < played) ++w.repeated;
            played = std::max(played, r + 1);
            ++c;
            continue;
        }
        ++w.breaks;
        const long n = std::min(kBlock, to - c);
        long found = -1;
        for (long d = 0; d <= kSearch && found < 0; ++d) {
            for (const long candidate : {played + d, played - d}) {
                if (found < 0 && cmp.Distinct(candidate, n) && cmp.BlockMatches(c, candidate, n)) found = candidate;
                if (d == 0) break;
            }
        }
        if (found < 0) {
            if (unmatchedRun == 0) unmatchedFrom = played;
            unmatchedRun += n;
            w.unmatched += n;
            c += n;
            continue;
        }
        reportUnmatched();
        if (found > played) {
            ++w.skips;
            w.skipped += found - played;
            std::printf("at %.3f s of the sound: skip of %.1f ms\n", played / kRate, Ms(found - played));
        } else if (found < played) {
            ++w.repeats;
            std::printf("at %.3f s of the sound: a jump back of %.1f ms\n", played / kRate, Ms(played - found));
        }
        lag = c - found;
    }
    reportUnmatched();
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && !(argc == 8 && std::string(argv[6]) == "--max-latency-ms")) {
        std::fprintf(stderr, "usage: capture_check CAPTURE.raw REFERENCE.wav START STOP END [--max-latency-ms MS]\n");
        return 2;
    }
    Audio capture, reference;
    std::string why;
    if (!ReadRaw(argv[1], capture)) {
        std::fprintf(stderr, "capture_check: cannot read %s\n", argv[1]);
        return 2;
    }
    if (!ReadWav(argv[2], reference, why)) {
        std::fprintf(stderr, "capture_check: %s: %s\n", argv[2], why.c_str());
        return 2;
    }
    const long start = std::atol(argv[3]), stopKey = std::atol(argv[4]);
    const long end = std::min(std::atol(argv[5]), capture.Frames());
    const double maxLatencyMs = argc == 8 ? std::atof(argv[7]) : 0.0;
    if (!(0 <= start && start < stopKey && stopKey < end) || reference.Frames() < kSearch) {
        std::fprintf(stderr, "capture_check: want START < STOP < END within the %ld captured frames, "
                     "and a render of at least 2 s\n", capture.Frames());
        return 2;
    }
    bool ok = true;
    auto fail = [&ok](const char* format, auto... args) {
        std::printf("FAIL: ");
        std::printf(format, args...);
        std::printf("\n");
        ok = false;
    };

    // Onset: the first sound after the key, and which render frame it is (a
    // sound whose beginning was lost starts past the render's first sound).
    const long onset = FirstNonZero(capture, start, stopKey);
    if (onset < 0 || onset + kAlignWindow > end) {
        std::printf("FAIL: nothing was heard between the start and stop keys\n");
        return 1;
    }
    Comparison cmp{capture, reference};
    long captureAt = onset, renderAt = 0;
    const double correlation = FitScale(cmp, onset, end, captureAt, renderAt);
    std::printf("onset: %.1f ms after the key; capture frame %ld plays render frame %ld (correlation %.5f)\n",
                Ms(onset - start), captureAt, renderAt, correlation);
    std::printf("mixer scale: left %.5f, right %.5f\n", cmp.scale[0], cmp.scale[1]);
    if (correlation < 0.99) fail("the capture does not look like the render (correlation %.3f)", correlation);

    // Stop: where the capture falls silent for good.
    long silentFrom = end;
    while (silentFrom > onset && capture.At(silentFrom - 1, 0) == 0 && capture.At(silentFrom - 1, 1) == 0)
        --silentFrom;
    if (silentFrom == end) fail("still sounding %.1f ms after the stop key", Ms(end - stopKey));
    else if (silentFrom < stopKey) fail("fell silent %.1f ms before the stop key", Ms(stopKey - silentFrom));
    else std::printf("stop: silent %.1f ms after the key, and stays silent\n", Ms(silentFrom - stopKey));

    // The render's first frame that the mixer's scale does not round to zero
    // is where the capture's sound should begin.
    long audible = 0;
    while (audible < reference.Frames() && std::floor(cmp.scale[0] * reference.At(audible, 0)) == 0 &&
           std::floor(cmp.scale[1] * reference.At(audible, 1)) == 0)
        ++audible;
    const WalkResult w = Walk(cmp, onset, silentFrom, audible);
    const long compared = silentFrom - onset;
    std::printf("compared %.2f s sample by sample: largest difference %ld, %d skip(s) (%.1f ms), "
                "%d repeat(s) (%.1f ms), %.1f ms unmatched\n",
                compared / kRate, w.largestError, w.skips, Ms(w.skipped), w.repeats, Ms(w.repeated),
                Ms(w.unmatched));
    if (w.breaks >= kMaxBreaks) fail("more than %d breaks: not walked to the end", kMaxBreaks);
    if (w.skips || w.repeats || w.unmatched) fail("the capture is not the render played once, in order");

    const double onsetMs = Ms(onset - start), stopMs = Ms(std::max(0L, silentFrom - stopKey));
    if (maxLatencyMs > 0 && onsetMs > maxLatencyMs)
        fail("onset %.1f ms after the key (limit %.0f ms)", onsetMs, maxLatencyMs);
    if (maxLatencyMs > 0 && stopMs > maxLatencyMs)
        fail("silent %.1f ms after the stop key (limit %.0f ms)", stopMs, maxLatencyMs);
    std::printf("figures: onset_ms=%.1f stop_ms=%.1f compared_s=%.2f skips=%d skipped_ms=%.1f repeats=%d "
                "repeated_ms=%.1f unmatched_ms=%.1f\n",
                onsetMs, stopMs, compared / kRate, w.skips, Ms(w.skipped), w.repeats, Ms(w.repeated),
                Ms(w.unmatched));
    return ok ? 0 : 1;
}
