/*
 * Turns the bytes of a log file into something the driver can load, and works out how long the log
 * plays. PrepareVgmBytes unpacks gzip just to read the header, converts when the version calls for
 * it, and leaves the sample counts in VgmInput. LoadVgmFile runs it and passes either the
 * converted or the original bytes to the driver. PlanLogLoops later needs that same filled
 * VgmInput, since it uses both the counts and the conversion report.
 */
#include "tools/vgm_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/gzip_bytes.h"
#include "convert/vgm_format.h"
#include "tools/file_bytes.h"
#include "tools/load_errors.h"
#include "tools/media_info.h"

namespace tools {
namespace {

constexpr size_t kLargestLog = size_t{256} << 20;
// A VGM log counts its time in samples at 44100 Hz, 735 to a frame.
constexpr double kLogSamplesPerFrame = 735.0;

uint32_t HeaderField(const std::vector<uint8_t>& vgm, size_t offset) {
    // A header too short to hold the field reads as 0, which callers treat as the field being
    // absent.
    return vgm.size() >= offset + 4 ? tessary::convert::Le32(vgm.data() + offset) : 0;
}

}  // namespace

float VgmInput::GainDb() const {
    return static_cast<float>(tessary::convert::VolumeModifierDb(conversion.report));
}

bool PrepareVgmBytes(const std::vector<uint8_t>& bytes, VgmInput& input, std::string& error) {
    input = VgmInput();
    std::vector<uint8_t> plain;
    const std::vector<uint8_t>* vgm = &bytes;
    if (tessary::convert::IsGzip(bytes.data(), bytes.size())) {
        if (tessary::convert::Gunzip(bytes.data(), bytes.size(), kLargestLog, plain) !=
            tessary::convert::GunzipResult::kDone) {
            // The lengths stay 0 here, so a later loop plan has no pass length.
            return true;
        }
        vgm = &plain;
    }
    const bool isVgm = vgm->size() >= 12 && std::memcmp(vgm->data(), "Vgm ", 4) == 0;
    if (isVgm && HeaderField(*vgm, 0x08) > tessary::convert::kVersion150) {
        // The converter gets the bytes as they came, still packed if they were gzip; the unpacked
        // copy serves only the header checks.
        input.conversion = tessary::convert::ConvertVgm(bytes.data(), bytes.size());
        if (!input.conversion.ok()) {
            error = input.conversion.reason;
            return false;
        }
        input.converted = true;
        // From here the header fields come from the converted log, so the counts match what the
        // driver plays.
        vgm = &input.conversion.vgm;
    }
    input.totalSamples = HeaderField(*vgm, 0x18);
    // A zero at 0x1C means no loop point, and the loop count at 0x20 is then ignored.
    input.loopSamples = HeaderField(*vgm, 0x1C) ? HeaderField(*vgm, 0x20) : 0;
    return true;
}

bool LoadVgmFile(SoundDriver& driver, SoundFile& entry, const std::string& path, MediaType type, VgmInput& input,
                 std::string& error) {
    input = VgmInput();
    std::vector<uint8_t> bytes;
    std::string unread;
    int code = 0;
    if (!ReadFileBytes(path, kLargestLog, bytes, unread)) {
        code = (driver.*LoaderFor(type))(path.c_str(), &entry);
    } else {
        if (!PrepareVgmBytes(bytes, input, error)) return false;
        const std::vector<uint8_t>& log = input.converted ? input.conversion.vgm : bytes;
        // Converted bytes are plain VGM whatever the file was, so the type changes with them.
        code = driver.LoadFromMemory(input.converted ? MEDIA_VGM : type, log.data(), log.size(), &entry);
    }
    if (code != 0) error = input.converted ? ConvertedRefusalText(code) : LoadErrorText(path, type, code);
    return code == 0;
}

std::string ConvertedText(const std::string& path, const VgmInput& input) {
    return path + ": VGM " + VgmVersionText(input.conversion.report.sourceVersion) + " converted to 1.50 in memory";
}

std::string ConvertedRefusalText(int code) {
    return "the converted log is refused by the loader (code " + std::to_string(code) + ")";
}

LogLoops PlanLogLoops(const VgmInput& input, int wanted, bool wholeStreamLoops, int rate, double tempo) {
    LogLoops plan;
    if (tempo <= 0.0) return plan;  // a log at tempo 0 stands still
    // rate / 60 is an integer division giving whole output samples per frame: at 48000 it is 800,
    // so 441000 log samples become 480000 at tempo 1.
    auto output = [&](double logSamples) { return std::llround(logSamples * (rate / 60) / kLogSamplesPerFrame / tempo); };
    const double total = static_cast<double>(input.totalSamples);
    plan.passSamples = output(total);
    // The stated length holds the loop once; a loop longer than it is no
    // loop the header can place.
    double loop = input.loopSamples <= input.totalSamples ? static_cast<double>(input.loopSamples) : 0.0;
    if (loop == 0.0 && wholeStreamLoops) loop = total;
    if (loop == 0.0 || wanted <= 0) return plan;
    plan.loops = tessary::convert::LoopsToPlay(wanted, input.conversion.report);
    // A very short loop could round to 0, so at least one sample is kept.
    plan.loopSamples = std::max(1LL, output(loop));
    // The total already includes one pass of the loop, so only the extra ones are added: total
    // 441000, loop 176400 and 2 loops give 617400 log samples, or 672000 at rate 48000.
    plan.endSample = output(total + (plan.loops - 1) * loop);
    return plan;
}

}  // namespace tools
