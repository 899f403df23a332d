// Load-time sample-rate conversion: blocks of M input frames become L output
// frames, each read off the parabola through three consecutive samples.
#include "driver/rate_converter.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "driver/resampler.h"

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

// One block: from the frame at `window` on, `available` of them there (the
// frames past them repeat the last one), at most `down` input frames give
// up to `up` output frames, encoded into `block`. Returns how many slots of
// the block were written.
template <class Codec, int Planes>
int ConvertBlock(const uint8_t* window, size_t available, int up, int down, uint8_t* block) {
    constexpr int kFrameBytes = Planes * Codec::kBytes;
    const double upFactor = up;
    const double downFactor = down;
    const int blockFrames = std::min(up, kMaxBlockFrames);

    // Working value of plane p of frame n of the window.
    auto sample = [&](size_t n, int p) {
        const size_t clamped = std::min(n, available - 1);
        return Codec::Read(window + clamped * kFrameBytes + p * Codec::kBytes);
    };

    long pos = 0;    // position within the block, in 1/L input frame
    int filled = 0;  // slots written
    for (size_t j = 0;; ++j) {
        Parabola curve[Planes];
        for (int p = 0; p < Planes; ++p) curve[p] = FitParabola(sample(j, p), sample(j + 1, p), sample(j + 2, p));
        for (double t = static_cast<double>(pos % up); t < upFactor; t += downFactor) {
            const long slot = pos / down;
            if (slot >= blockFrames) break;
            const double u = t / upFactor;
            for (int p = 0; p < Planes; ++p) {
                const double v = ((u * curve[p].a) * u + u * curve[p].b) + curve[p].c;
                Codec::Write(block + slot * kFrameBytes + p * Codec::kBytes, Limit<Codec>(v));
            }
            filled = std::max(filled, static_cast<int>(slot) + 1);
            pos += kPositionStep;
        }
        if (j + 1 >= static_cast<size_t>(down) || j + 1 >= available) break;
    }
    return filled;
}

using BlockFunction = int (*)(const uint8_t*, size_t, int, int, uint8_t*);

BlockFunction BlockFunctionFor(int numChannels, int bitsPerSample) {
    const bool mono = numChannels == 1;
    if (bitsPerSample == 16) return mono ? ConvertBlock<Signed16, 1> : ConvertBlock<Signed16, 2>;
    return mono ? ConvertBlock<Unsigned8, 1> : ConvertBlock<Unsigned8, 2>;
}

// Writes into a caller's buffer, and no further than its end.
class BufferSink final : public FrameSink {
public:
    BufferSink(uint8_t* buffer, size_t room) : at_(buffer), room_(room) {}
    bool Write(const uint8_t* frames, size_t bytes) override {
        const size_t n = std::min(bytes, room_);
        std::copy(frames, frames + n, at_);
        at_ += n;
        room_ -= n;
        return true;
    }

private:
    uint8_t* at_;
    size_t room_;
};

}  // namespace

RateConversion ChooseConversion(int32_t driverRate, long fileRate) {
    const int32_t outputRate = driverRate == 48000 ? 48000 : 44100;
    // The table of the parabola's rates.
    if (outputRate == 48000) {
        if (fileRate == 48000) return {48000, 1, 1};
        if (fileRate == 44100) return {48000, 160, 147};
        if (fileRate == 22050) return {24000, 160, 147};
        if (fileRate == 11025) return {12000, 160, 147};
    } else if (fileRate == 48000) {
        return {44100, 147, 160};
    }
    // Any other rate: the smallest of the output rate / 4, / 2, / 1 that
    // keeps the bandwidth, or the output rate for a rate above it.
    int32_t target = outputRate;
    for (int divisor : {4, 2}) {
        if (fileRate <= outputRate / divisor) {
            target = outputRate / divisor;
            break;
        }
    }
    if (fileRate == target) return {target, 1, 1};
    return {target, 1, 1, fileRate, true};
}

uint64_t RateConversion::StoredFrames(uint64_t inputFrames) const {
    if (resamples) return Resampler::OutputFrames(inputFrames, static_cast<uint64_t>(fileRate), storedRate);
    return static_cast<uint64_t>(up) * inputFrames / static_cast<uint64_t>(down);
}

uint64_t ConvertedBytes(uint64_t inputBytes, const RateConversion& conversion, int frameBytes) {
    const uint64_t frame = static_cast<uint64_t>(frameBytes);
    if (conversion.resamples) return conversion.StoredFrames(inputBytes / frame) * frame;
    const uint64_t bytes = static_cast<uint64_t>(conversion.up) * inputBytes /
                           static_cast<uint64_t>(conversion.down);
    return bytes - bytes % frame;
}

ParabolaConverter::ParabolaConverter(int numChannels, int bitsPerSample, const RateConversion& conversion)
    : convert_(BlockFunctionFor(numChannels, bitsPerSample)),
      up_(conversion.up),
      down_(conversion.down),
      frameBytes_(static_cast<size_t>(FrameBytes(numChannels, bitsPerSample))),
      block_(static_cast<size_t>(kMaxBlockFrames) * frameBytes_) {}

bool ParabolaConverter::ConvertFront(size_t available, uint64_t room, FrameSink& out) {
    const int filled = convert_(pending_.data() + front_, available, up_, down_, block_.data());
    const uint64_t count = std::min({static_cast<uint64_t>(std::min(up_, kMaxBlockFrames)),
                                     static_cast<uint64_t>(filled), room});
    front_ += static_cast<size_t>(down_) * frameBytes_;
    blockOutput_ += static_cast<uint64_t>(up_);
    return count == 0 || out.Write(block_.data(), static_cast<size_t>(count) * frameBytes_);
}

bool ParabolaConverter::Push(const uint8_t* input, size_t bytes, FrameSink& out) {
    pending_.insert(pending_.end(), input, input + bytes);
    // A block is final once the two frames after it are known: the
    // parabola of its last frame reaches two frames ahead.
    const size_t needed = (static_cast<size_t>(down_) + 2) * frameBytes_;
    bool written = true;
    while (written && pending_.size() - front_ >= needed) {
        // Every block before the last lies wholly within the output.
        written = ConvertFront(static_cast<size_t>(down_) + 2, UINT64_MAX, out);
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(front_));
    front_ = 0;
    return written;
}

bool ParabolaConverter::Finish(uint64_t outFrames, FrameSink& out) {
    const size_t frames = pending_.size() / frameBytes_;
    for (size_t start = 0; start < frames; start += static_cast<size_t>(down_)) {
        const uint64_t room = outFrames > blockOutput_ ? outFrames - blockOutput_ : 0;
        if (!ConvertFront(frames - start, room, out)) return false;
    }
    pending_.clear();
    front_ = 0;
    return true;
}

void ConvertRate(const uint8_t* input, size_t inputBytes, uint8_t* output, size_t outputBytes,
                 int numChannels, int bitsPerSample, const RateConversion& conversion) {
    const size_t frameBytes = static_cast<size_t>(FrameBytes(numChannels, bitsPerSample));
    ParabolaConverter converter(numChannels, bitsPerSample, conversion);
    BufferSink sink(output, outputBytes - outputBytes % frameBytes);
    converter.Push(input, inputBytes - inputBytes % frameBytes, sink);
    converter.Finish(outputBytes / frameBytes, sink);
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
