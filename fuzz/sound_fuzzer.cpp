// The sound converter (libsndfile in, the canonical WAV or Ogg Vorbis out)
// and the players' way of loading sampled files through it. Each input is a
// sound file of any format; the options come from a hash of it. Whatever
// comes out must be a refusal with its reason, or a file the driver's loader
// takes, which then plays for a few frames.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "convert/sampled_loading.h"
#include "convert/sound_convert.h"
#include "fuzz/fuzz_driver.h"

namespace {

// A small bound keeps the inputs fast; the bound itself is what a large
// input meets.
constexpr uint64_t kMaxOutputBytes = 1 << 20;
constexpr int kFramesPlayed = 3;

constexpr long kRates[] = {0, 0, 0, 11025, 22050, 44100, 48000, 8000, 96000};
constexpr double kLevels[] = {-1.0, 0.0, -20.0, -96.0};

tessary::convert::SoundConvertOptions ChooseOptions(fuzz::Choices& choose) {
    tessary::convert::SoundConvertOptions options;
    // Ogg Vorbis one input in eight: its encoder is the slow part.
    options.output = choose.Below(8) == 0 ? tessary::convert::SoundOutput::kOgg : tessary::convert::SoundOutput::kWav;
    options.quality = static_cast<float>(choose.Below(12)) - 1.0f;
    options.mono = choose.Below(4) == 0;
    options.rate = choose.Pick(kRates);
    options.driverRate = choose.Below(4) == 0 ? 44100 : 48000;
    options.normalize = choose.Below(4) == 0;
    options.normalizeDbfs = choose.Pick(kLevels);
    options.trim = choose.Below(3) == 0;
    options.maxOutputBytes = kMaxOutputBytes;
    return options;
}

void LoadAndPlay(SoundDriver& driver, MediaType type, const std::vector<uint8_t>& bytes) {
    SoundFile& entry = driver.bank[0];
    entry.SetFile(nullptr, type, 0, 0.0);
    if (entry.LoadFromMemory(&driver, bytes.data(), bytes.size()).code != 0) std::abort();  // what it writes loads
    driver.PlaySound(0, 0.0f, 0, 0, 0);
    for (int frame = 0; frame < kFramesPlayed; ++frame) driver.Stream();
    entry.Unload(&driver);
}

}  // namespace

// libsndfile 1.2.0 (Debian 12) loses the vorbis_info set-up it allocates
// when it refuses some damaged Ogg Vorbis headers inside sf_open (a plain C
// program that only calls sf_open on
// corpus/sound/leak-libsndfile-failed-open shows it). The converter cannot
// reach that memory. LeakSanitizer matches a suppression against the frames
// it can name, and libsndfile's are unnamed, so the target passes over
// blocks that vorbis_info_init allocates. The converter's own Vorbis encoder
// clears its vorbis_info, which the unit tests check under LeakSanitizer
// with no suppression.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Choices choose(data, size);
    const tessary::convert::SoundConvertOptions options = ChooseOptions(choose);
    const tessary::convert::SoundConversionResult result = tessary::convert::ConvertSound(data, size, options);
    (void)tessary::convert::SoundReportLines(result.report);
    SoundDriver driver(1, 2, options.driverRate == 44100 ? 44100 : 48000);
    if (!result.ok()) {
        if (result.reason.empty() || !result.bytes.empty()) std::abort();  // a refusal says why and gives nothing
    } else {
        const bool ogg = options.output == tessary::convert::SoundOutput::kOgg;
        if (!ogg && result.bytes.size() != 44 + result.report.frames * result.report.channels * 2) std::abort();
        LoadAndPlay(driver, ogg ? MEDIA_OGG : MEDIA_WAV, result.bytes);
    }

    // A player's load: as it is when the WAV loader takes it, else converted.
    driver.loadLimits.sampledBytes = kMaxOutputBytes;
    SoundFile& entry = driver.bank[1];
    entry.SetFile(nullptr, MEDIA_WAV, 0, -1.0);
    const tessary::convert::SampledLoad load = tessary::convert::LoadSampledSound(driver, entry, MEDIA_WAV, data, size);
    if (load.ok() != (entry.mediaIndex >= 0) || (!load.ok() && load.reason.empty())) std::abort();
    if (load.ok()) {
        driver.PlaySound(1, 0.0f, 0, 0, 0);
        for (int frame = 0; frame < kFramesPlayed; ++frame) driver.Stream();
    }
    return 0;
}
