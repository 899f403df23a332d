// Gzip in memory, for the converter's input (VGZ files) and for the tools
// that write .vgz files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessary::convert {

// True when the bytes start with the gzip magic number.
bool IsGzip(const uint8_t* data, size_t size);

enum class GunzipResult { kDone, kDamaged, kTooLarge };

// Decompresses a gzip file (every member of it, one after the other) into
// `out`: kDamaged when the stream is damaged or ends early, kTooLarge when
// it holds more than `limit` bytes (`out` is then empty).
GunzipResult Gunzip(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out);

// The bytes as a gzip file, best compression.
std::vector<uint8_t> Gzip(const std::vector<uint8_t>& bytes);

}  // namespace tessary::convert
