// RIFF WAVE files: the header checks, the rate converter and the PCM player.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_driver.h"

namespace {

// The RIFF size at offset 4 must be the file size - 8, and the data chunk's
// size at offset 40 may not pass the end; a changed length breaks the first
// every time and usually the second.
void RepairSizes(std::vector<uint8_t>& bytes, bool dataSizeToo) {
    if (bytes.size() < 44) return;
    auto put = [&](size_t at, uint32_t value) {
        for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<uint8_t>(value >> (8 * b));
    };
    put(4, static_cast<uint32_t>(bytes.size() - 8));
    if (dataSizeToo) put(40, static_cast<uint32_t>(bytes.size() - 44));
}

const fuzz::InputFile kFile(".wav");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (fuzz::ShouldRepair(data, size)) RepairSizes(bytes, size % 2 == 0);
    return fuzz::LoadAndPlay(bytes, MEDIA_WAV, kFile);
}
