// VGM chip logs through the whole driver: loader, command player, both chips.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_driver.h"

namespace {

const fuzz::InputFile kFile(".vgm");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (fuzz::ShouldRepair(data, size)) fuzz::RepairVgmEndOffset(bytes);
    return fuzz::LoadAndPlay(bytes, MEDIA_VGM, kFile);
}
