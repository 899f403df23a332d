// The converter of VGM logs newer than 1.50. A gzip input is converted as it
// stands; any other input is taken as a VGM log, most of the time with its
// end-of-file offset repaired and a version of 1.50 or older raised to a
// newer one, so that random changes reach the command pass rather than the
// first checks. Whatever comes out must be a refusal with its reason, or a
// VGM 1.50 file that the driver's loader accepts; that file is then played
// for a few frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "convert/gzip_bytes.h"
#include "convert/vgm_convert.h"
#include "convert/vgm_format.h"
#include "fuzz/fuzz_driver.h"

namespace {

const fuzz::InputFile kFile(".vgm");

// Small bounds, so that the fuzzer's inputs stay fast: the bounds
// themselves are what a large input meets.
tessary::convert::ConvertLimits Limits() {
    tessary::convert::ConvertLimits limits;
    limits.maxInputBytes = 1 << 20;
    limits.maxPcmBytes = 4 << 20;
    limits.streamBytesBase = 256 << 10;
    return limits;
}

constexpr int kFramesPlayed = 3;

// Versions the converter takes, for an input that holds an older one.
constexpr uint32_t kNewerVersions[] = {0x151, 0x160, 0x161, 0x170, 0x171};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (!tessary::convert::IsGzip(data, size) && fuzz::ShouldRepair(data, size)) {
        fuzz::RepairVgmEndOffset(bytes);
        if (bytes.size() >= 12 && tessary::convert::Le32(bytes.data() + 8) <= tessary::convert::kVersion150) {
            fuzz::Choices choose(data, size);
            const uint32_t newer = choose.Pick(kNewerVersions);
            for (int b = 0; b < 4; ++b) bytes[8 + b] = static_cast<uint8_t>(newer >> (8 * b));
        }
    }
    const tessary::convert::ConversionResult result =
        tessary::convert::ConvertVgm(bytes.data(), bytes.size(), Limits());
    if (!result.ok()) {
        if (result.reason.empty() || !result.vgm.empty()) std::abort();  // a refusal says why and gives nothing
        return 0;
    }
    (void)tessary::convert::ReportLines(result.report);
    if (result.report.unchanged) return 0;  // the VGM target plays those

    // The converted log must load; a few frames of it play (the VGM target
    // plays logs at length, with the host's controls).
    if (!kFile.Write(result.vgm.data(), result.vgm.size())) return 0;
    SoundDriver driver(1, 1, 48000);
    driver.bank[0].SetFile(kFile.path(), MEDIA_VGM, 0, 0.0);
    driver.bank[0].Load(&driver);
    if (driver.bank[0].mediaIndex < 0) std::abort();
    driver.PlaySound(0, 0.0f, 0, 0, 0);
    for (int frame = 0; frame < kFramesPlayed; ++frame) driver.Stream();
    return 0;
}
