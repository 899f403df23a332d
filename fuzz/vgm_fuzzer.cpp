// VGM chip logs through the whole driver: loader, command player, both chips.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_driver.h"

namespace {

// The end-of-file offset at 0x04 counts from 0x04 and must match the size
// exactly; a changed length breaks it every time.
void RepairEndOffset(std::vector<uint8_t>& bytes) {
    if (bytes.size() < 8) return;
    const uint32_t offset = static_cast<uint32_t>(bytes.size() - 4);
    for (int b = 0; b < 4; ++b) bytes[4 + b] = static_cast<uint8_t>(offset >> (8 * b));
}

const fuzz::InputFile kFile(".vgm");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (fuzz::ShouldRepair(data, size)) RepairEndOffset(bytes);
    return fuzz::LoadAndPlay(bytes, MEDIA_VGM, kFile);
}
