// GYM register dumps: no header, so every input loads and plays.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_driver.h"

namespace {
const fuzz::InputFile kFile(".gym");
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::LoadAndPlay(std::vector<uint8_t>(data, data + size), MEDIA_GYM, kFile);
}
