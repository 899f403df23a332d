/*
 * Streams interleaved samples to a temporary ".part" file and renames it once complete. Open
 * writes a header with a data size of zero, Append adds frames and counts their bytes, and Close
 * rewrites the header with that count before the rename. Open must succeed before Append is
 * called.
 */
#include "tools/wav_writer.h"

#include <cstring>
#include <vector>

namespace {

void Put16(uint8_t* p, uint16_t v) {
    // Low byte first, as WAVE requires, whatever the host's byte order.
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 44-byte canonical header for 16-bit stereo at `rate`.
void MakeHeader(uint8_t header[44], int rate, uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk header: 100 frames are 400 data bytes, giving
    // 436.
    Put32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, 1);                        // integer PCM
    Put16(header + 22, 2);                        // stereo
    Put32(header + 24, static_cast<uint32_t>(rate));
    Put32(header + 28, static_cast<uint32_t>(rate) * 4);
    Put16(header + 32, 4);                        // block align
    Put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, dataBytes);
}

}  // namespace

WavWriter::~WavWriter() {
    // A file still open here was never closed through Close(), so its partial output is deleted.
    if (file_) {
        std::fclose(file_);
        std::remove(partPath_.c_str());
    }
}

bool WavWriter::Open(const std::string& path, int rate) {
    path_ = path;
    partPath_ = path + ".part";
    file_ = std::fopen(partPath_.c_str(), "wb");
    if (!file_) return false;
    uint8_t header[44];
    rate_ = rate;
    // This reserves the 44 bytes that Close() overwrites, so samples start at their final offset.
    MakeHeader(header, rate, 0);
    dataBytes_ = 0;
    return std::fwrite(header, 1, sizeof header, file_) == sizeof header;
}

bool WavWriter::Append(const int16_t* left, const int16_t* right, int n) {
    // Nothing to add (a render whose last frame is all trailing silence):
    // an empty vector's data() may be null, which fwrite must not be given.
    if (n <= 0) return true;
    std::vector<uint8_t> bytes(static_cast<size_t>(n) * 4);
    for (int i = 0; i < n; ++i) {
        // Each frame takes 4 bytes, left then right: frame 3 has left at 12 and right at 14.
        Put16(&bytes[i * 4], static_cast<uint16_t>(left[i]));
        Put16(&bytes[i * 4 + 2], static_cast<uint16_t>(right[i]));
    }
    dataBytes_ += static_cast<uint32_t>(bytes.size());
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool WavWriter::Close() {
    if (!file_) return false;
    uint8_t header[44];
    MakeHeader(header, rate_, dataBytes_);
    const bool written = std::fseek(file_, 0, SEEK_SET) == 0 &&
                         std::fwrite(header, 1, sizeof header, file_) == sizeof header;
    // fclose flushes buffered data and can fail, so its result counts too. Clearing the pointer
    // afterwards keeps the destructor from closing the file again.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed || std::rename(partPath_.c_str(), path_.c_str()) != 0) {
        std::remove(partPath_.c_str());
        return false;
    }
    return true;
}
