#include "tools/vgm_conversion.h"

#include <cstring>

#include "convert/gzip_bytes.h"
#include "convert/vgm_format.h"
#include "tools/file_bytes.h"

namespace tools {
namespace {

constexpr size_t kLargestLog = size_t{256} << 20;

uint32_t HeaderField(const std::vector<uint8_t>& vgm, size_t offset) {
    return vgm.size() >= offset + 4 ? tessary::convert::Le32(vgm.data() + offset) : 0;
}

}  // namespace

bool PrepareVgm(const std::string& path, VgmInput& input, std::string& error) {
    input = VgmInput();
    std::vector<uint8_t> bytes;
    std::string unread;
    if (!ReadFileBytes(path, kLargestLog, bytes, unread)) return true;  // the loader says why
    std::vector<uint8_t> plain;
    const std::vector<uint8_t>* vgm = &bytes;
    if (tessary::convert::IsGzip(bytes.data(), bytes.size())) {
        if (tessary::convert::Gunzip(bytes.data(), bytes.size(), kLargestLog, plain) !=
            tessary::convert::GunzipResult::kDone) {
            return true;
        }
        vgm = &plain;
    }
    const bool isVgm = vgm->size() >= 12 && std::memcmp(vgm->data(), "Vgm ", 4) == 0;
    if (isVgm && HeaderField(*vgm, 0x08) > tessary::convert::kVersion150) {
        input.conversion = tessary::convert::ConvertVgm(bytes.data(), bytes.size());
        if (!input.conversion.ok()) {
            error = input.conversion.reason;
            return false;
        }
        input.converted = true;
        vgm = &input.conversion.vgm;
    }
    input.totalSamples = HeaderField(*vgm, 0x18);
    input.loopSamples = HeaderField(*vgm, 0x1C) ? HeaderField(*vgm, 0x20) : 0;
    return true;
}

int LoadConvertedVgm(SoundDriver& driver, SoundFile& entry, const std::vector<uint8_t>& vgm) {
    return driver.LoadFromMemory(MEDIA_VGM, vgm.data(), vgm.size(), &entry);
}

}  // namespace tools
