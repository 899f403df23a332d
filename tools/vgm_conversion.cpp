#include "tools/vgm_conversion.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// The driver's loaders read files: the bytes go through a private temporary
// file until the library loads from memory.
int LoadConvertedVgm(SoundDriver& driver, SoundFile& entry, const std::vector<uint8_t>& vgm) {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/tessary-converted-XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0) return 1;
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        std::remove(path.c_str());
        return 1;
    }
    const bool written = std::fwrite(vgm.data(), 1, vgm.size(), file) == vgm.size();
    const bool closed = std::fclose(file) == 0;
    const int code = written && closed ? driver.LoadVGM(path.c_str(), &entry) : 1;
    std::remove(path.c_str());
    return code;
}

}  // namespace tools
