// Load-time sample-rate conversion: blocks of M input frames become L output
// frames, each read off the parabola through three consecutive samples.
#include "driver/rate_converter.h"

#include <algorithm>
#include <utility>

#include "driver/tessary.h"

namespace tessary {
namespace {

// The position step, in the converter's integer position units, is 147 for
// both factors: raising by 160/147 it advances one output frame (slot =
// pos / 147), lowering by 147/160 it advances one input frame (slot =
// pos / 160 picks the last input frame that falls into each output slot).
constexpr int kPositionStep = 147;
// The largest block: 160 output frames.
constexpr int kMaxBlockFrames = 160;

// Signed 16-bit little-endian samples.
struct Signed16 {
    static constexpr int kBytes = 2;
    static constexpr double kMax = 32767.0;
    static constexpr double kMin = -32768.0;
    static double Read(const uint8_t* p) {
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    }
    static void Write(uint8_t* p, int v) {
        const auto bits = static_cast<uint16_t>(v);
        p[0] = static_cast<uint8_t>(bits & 0xFF);
        p[1] = static_cast<uint8_t>(bits >> 8);
    }
};

// Unsigned 8-bit samples with 128 as silence; the converter works on the
// byte minus 128.
struct Unsigned8 {
    static constexpr int kBytes = 1;
    static constexpr double kMax = 127.0;
    static constexpr double kMin = -128.0;
    static double Read(const uint8_t* p) { return static_cast<double>(p[0]) - 128.0; }
    static void Write(uint8_t* p, int v) { p[0] = static_cast<uint8_t>(v + 128); }
};

// Held to the sample range, otherwise truncated toward zero.
template <class Codec>
int Limit(double v) {
    if (v > Codec::kMax) return static_cast<int>(Codec::kMax);
    if (v < Codec::kMin) return static_cast<int>(Codec::kMin);
    return static_cast<int>(v);
}

}  // namespace

// The parabola a x^2 + b x + c through (0, y0), (1, y1), (2, y2).
//
// Row reduction of its augmented matrix
//     0 0 1 | y0
//     1 1 1 | y1
//     4 2 1 | y2
// (MediaPCM::RREF) always takes the same path: column 0 pivots on row 1
// (rows 0 and 1 swap), column 1 on row 2 (rows 1 and 2 swap, pivot -2),
// column 2 on 1. Written out, the value column goes through exactly these
// operations:
//     u = (y2 - 4 * y1) / -2
//     b = u - 1.5 * y0
//     a = (y1 - u) - (-0.5 * y0)
//     c = y0
// (the other steps subtract zero multiples, divide by 1 or multiply by 1,
// which leave a double as it is). The samples are integers of at most 16
// bits, so every intermediate value is a multiple of 1/2 below 2^20 in
// magnitude: each operation is exact, and the result is bit for bit the
// one of the reduction, which solves one 3 x 3 system per input frame and
// plane for the same numbers.
Parabola FitParabola(double y0, double y1, double y2) {
    const double u = (y2 - 4.0 * y1) / -2.0;
    return {(y1 - u) - (-0.5 * y0), u - 1.5 * y0, y0};
}

namespace {

template <class Codec, int Planes>
void ConvertLayout(const uint8_t* input, size_t inFrames, uint8_t* output, size_t outFrames,
                   int up, int down) {
    constexpr int kFrameBytes = Planes * Codec::kBytes;
    const double upFactor = up;
    const double downFactor = down;
    const int blockFrames = std::min(up, kMaxBlockFrames);

    // Working value of plane p of input frame n; frames past the end repeat
    // the last one.
    auto sample = [&](size_t n, int p) {
        const size_t clamped = std::min(n, inFrames - 1);
        return Codec::Read(input + clamped * kFrameBytes + p * Codec::kBytes);
    };

    int scratch[Planes][kMaxBlockFrames];
    size_t n0 = 0;  // first input frame of the block
    size_t o0 = 0;  // first output frame of the block
    while (n0 < inFrames) {
        long pos = 0;    // position within the block, in 1/L input frame
        int filled = 0;  // scratch slots written in this block
        for (size_t j = 0;; ++j) {
            const size_t n = n0 + j;
            Parabola curve[Planes];
            for (int p = 0; p < Planes; ++p) {
                curve[p] = FitParabola(sample(n, p), sample(n + 1, p), sample(n + 2, p));
            }
            for (double t = static_cast<double>(pos % up); t < upFactor; t += downFactor) {
                const long slot = pos / down;
                if (slot >= blockFrames) break;
                const double u = t / upFactor;
                for (int p = 0; p < Planes; ++p) {
                    const double v = ((u * curve[p].a) * u + u * curve[p].b) + curve[p].c;
                    scratch[p][slot] = Limit<Codec>(v);
                }
                filled = std::max(filled, static_cast<int>(slot) + 1);
                pos += kPositionStep;
            }
            if (j + 1 >= static_cast<size_t>(down) || n + 1 >= inFrames) break;
        }

        // Only the frames that lie wholly within the output are copied.
        const size_t room = o0 < outFrames ? outFrames - o0 : 0;
        const size_t count = std::min({static_cast<size_t>(blockFrames), room, static_cast<size_t>(filled)});
        for (size_t k = 0; k < count; ++k) {
            uint8_t* frame = output + (o0 + k) * kFrameBytes;
            for (int p = 0; p < Planes; ++p) Codec::Write(frame + p * Codec::kBytes, scratch[p][k]);
        }
        o0 += static_cast<size_t>(up);
        n0 += static_cast<size_t>(down);
    }
}

}  // namespace

RateConversion ChooseConversion(int32_t driverRate, long fileRate) {
    if (driverRate == 48000) {
        if (fileRate == 48000) return {48000, 1, 1};
        if (fileRate == 44100) return {48000, 160, 147};
        if (fileRate == 22050) return {24000, 160, 147};
        return {12000, 160, 147};
    }
    if (fileRate == 48000) return {44100, 147, 160};
    return {static_cast<int32_t>(fileRate), 1, 1};
}

uint64_t ConvertedBytes(uint64_t inputBytes, const RateConversion& conversion, int frameBytes) {
    const uint64_t bytes = static_cast<uint64_t>(conversion.up) * inputBytes /
                           static_cast<uint64_t>(conversion.down);
    return bytes - bytes % static_cast<uint64_t>(frameBytes);
}

void ConvertRate(const uint8_t* input, size_t inputBytes, uint8_t* output, size_t outputBytes,
                 int numChannels, int bitsPerSample, const RateConversion& conversion) {
    const size_t frameBytes = static_cast<size_t>(FrameBytes(numChannels, bitsPerSample));
    const size_t inFrames = inputBytes / frameBytes;
    const size_t outFrames = outputBytes / frameBytes;
    const bool mono = numChannels == 1;
    const int up = conversion.up;
    const int down = conversion.down;
    if (bitsPerSample == 16) {
        if (mono) ConvertLayout<Signed16, 1>(input, inFrames, output, outFrames, up, down);
        else ConvertLayout<Signed16, 2>(input, inFrames, output, outFrames, up, down);
    } else {
        if (mono) ConvertLayout<Unsigned8, 1>(input, inFrames, output, outFrames, up, down);
        else ConvertLayout<Unsigned8, 2>(input, inFrames, output, outFrames, up, down);
    }
}

}  // namespace tessary

// Gauss-Jordan elimination of a 3 x 4 augmented matrix. A column with no
// non-zero entry left below the current row is passed over; when no column is
// left the remaining rows are all zero and stay as they are.
void MediaPCM::RREF(double matrix[3][4]) {
    int column = 0;
    for (int row = 0; row < 3; ++row) {
        int pivotRow = -1;
        while (column < 4) {
            for (int i = row; i < 3 && pivotRow < 0; ++i) {
                if (matrix[i][column] != 0.0) pivotRow = i;
            }
            if (pivotRow >= 0) break;
            ++column;
        }
        if (pivotRow < 0) return;

        if (pivotRow != row) {
            for (int k = 0; k < 4; ++k) std::swap(matrix[pivotRow][k], matrix[row][k]);
        }
        const double pivot = matrix[row][column];
        for (int k = 0; k < 4; ++k) matrix[row][k] /= pivot;
        for (int other = 0; other < 3; ++other) {
            if (other == row) continue;
            const double factor = matrix[other][column];
            for (int k = 0; k < 4; ++k) matrix[other][k] -= factor * matrix[row][k];
        }
        ++column;
    }
}
