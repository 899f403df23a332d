/*
 * Loads a sampled sound as it is through the driver's loader and, when the refusal is one that
 * conversion may mend, tries again with a WAV made by ConvertSound. The memory and the file entry
 * points differ in how they get the bytes and meet in Converted. A SampledLoad carries the story
 * along: loaderCode keeps the first loader's answer, while code, loadedAs and reason describe the
 * final outcome.
 */
#include "convert/sampled_loading.h"

#include <memory>
#include <new>
#include <vector>

#include "driver/byte_source.h"

namespace tessary::convert {
namespace {

// Code 1 of every loader: the file cannot be opened (or no bytes were given).
constexpr int kCannotOpen = 1;

// Expects loaderCode and loadedAs to be set from the first attempt. `load` is a copy that is
// completed and returned.
SampledLoad Converted(SoundDriver& driver, SoundFile& entry, const uint8_t* data, size_t size, SampledLoad load) {
    SoundConvertOptions options;
    options.driverRate = driver.rate;
    options.maxOutputBytes = driver.loadLimits.sampledBytes;
    load.conversionTried = true;
    load.conversion = ConvertSound(data, size, options);
    // Built before loadedAs is overwritten below, because the error text depends on which loader
    // gave the code.
    const std::string refusal = load.loaderCode == LOAD_NO_LOADER
                                    ? std::string("no loader reads this kind of file")
                                    : std::string("refused by the loader (") + LoadErrorText(load.loadedAs, load.loaderCode) + ")";
    if (!load.conversion.ok()) {
        // A result that is too large is reported as the driver's own limit error; any other
        // failure falls back to the first loader's code.
        load.code = load.conversion.code == kSoundTooLarge ? LOAD_OVER_LIMIT : load.loaderCode;
        load.reason = refusal + ", and it cannot be converted: " + load.conversion.reason;
        load.loadedAs = MEDIA_NONE;
        return load;
    }
    const std::vector<uint8_t>& wav = load.conversion.bytes;
    load.loadedAs = MEDIA_WAV;
    // The converted WAV passes through the ordinary loader, which can still refuse it, so
    // `converted` is set only when that succeeds.
    load.code = driver.LoadFromMemory(MEDIA_WAV, wav.data(), wav.size(), &entry);
    load.converted = load.code == 0;
    if (load.code != 0) load.reason = std::string("the converted sound is refused: ") + LoadErrorText(MEDIA_WAV, load.code);
    return load;
}

}  // namespace

// Codes are specific to a loader, so each type has its own range: 5 leads to a conversion for WAV
// but not for Ogg. A file without a loader is tried whatever the code.
bool ConversionMends(MediaType type, int code) {
    switch (type) {
        case MEDIA_NONE: return true;
        case MEDIA_WAV: return code >= 2 && code <= 15;  // the header's layout, format, channels or rate
        case MEDIA_OGG: return code >= 2 && code <= 4;   // no Ogg file, or a stream the decoder does not take
        default: return false;
    }
}

SampledLoad LoadSampledSound(SoundDriver& driver, SoundFile& entry, MediaType type, const uint8_t* data, size_t size) {
    SampledLoad load;
    load.loadedAs = type;
    load.loaderCode = type == MEDIA_NONE ? LOAD_NO_LOADER : driver.LoadFromMemory(type, data, size, &entry);
    load.code = load.loaderCode;
    // A sound that loads directly returns here with the conversion fields untouched.
    if (load.code == 0) return load;
    if (!ConversionMends(type, load.code)) {
        load.reason = LoadErrorText(type, load.code);
        return load;
    }
    return Converted(driver, entry, data, size, load);
}

SampledLoad LoadSampledSoundFile(SoundDriver& driver, SoundFile& entry, MediaType type, const std::string& path) {
    SampledLoad load;
    load.loadedAs = type;
    const MediaLoader loader = LoaderFor(type);
    // LoaderFor gives a pointer to a driver method, or null when the type has none.
    load.loaderCode = loader ? (driver.*loader)(path.c_str(), &entry) : LOAD_NO_LOADER;
    load.code = load.loaderCode;
    if (load.code == 0) return load;
    if (!ConversionMends(type, load.code)) {
        load.reason = LoadErrorText(type, load.code);
        return load;
    }
    // Read whole for the converter: no larger than four times the limit
    // (a 32-bit float file at 96000 Hz is four times its 16-bit 48000 Hz
    // form).
    int64_t size = -1;
    const FileHandle file = OpenSoundFile(path.c_str(), size);
    if (!file) {
        load.code = kCannotOpen;
        load.reason = "cannot open the file";
        return load;
    }
    // Dividing the size avoids a product that could overflow. With a limit of 1000 bytes, 4003
    // still pass and 4004 do not.
    if (static_cast<uint64_t>(size) / 4 > driver.loadLimits.sampledBytes) {
        load.code = LOAD_OVER_LIMIT;
        load.reason = LoadErrorText(type, load.code);
        return load;
    }
    // A failed allocation gives null instead of throwing and is reported like a failed read. An
    // empty file still gets one byte.
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    FileSource source(file.get(), size);
    if (!bytes || !source.ReadAt(0, bytes.get(), static_cast<size_t>(size))) {
        load.code = kCannotOpen;
        load.reason = "the file cannot be read in full";
        return load;
    }
    return Converted(driver, entry, bytes.get(), static_cast<size_t>(size), load);
}

// Gives text such as "F, 6 channels at 96000 Hz to 16-bit stereo at 48000 Hz (mixed down,
// resampled)".
std::string ConversionSummary(const SoundConversionReport& r) {
    std::string from = r.sourceFormat + ", " +
                       (r.sourceChannels == 1   ? std::string("mono")
                        : r.sourceChannels == 2 ? std::string("stereo")
                                                : std::to_string(r.sourceChannels) + " channels") +
                       " at " + std::to_string(r.sourceRate) + " Hz";
    std::string to = std::string("16-bit ") + (r.channels == 1 ? "mono" : "stereo") + " at " + std::to_string(r.rate) + " Hz";
    std::string steps;
    // The steps are named in this fixed order, and the brackets vanish when none applies.
    for (const auto& step : {std::make_pair(r.mixedDown, "mixed down"), std::make_pair(r.averagedToMono, "averaged to mono"),
                             std::make_pair(r.resampled, "resampled"), std::make_pair(r.dithered, "dithered")}) {
        if (step.first) steps += (steps.empty() ? "" : ", ") + std::string(step.second);
    }
    return from + " to " + to + (steps.empty() ? "" : " (" + steps + ")");
}

}  // namespace tessary::convert
