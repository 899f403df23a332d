/*
 * Sorts out which types go through the sampled path, and words the outcome of a load from the
 * flags and codes in its SampledLoad.
 */
#include "tools/sampled_conversion.h"

#include "tools/load_errors.h"

namespace tools {

bool IsSampledType(MediaType type) {
    return type == MEDIA_NONE || (type & MEDIA_FAMILY_MASK) == MEDIA_FAMILY_PCM;
}

std::string SampledConvertedText(const std::string& path, MediaType type,
                                 const tessary::convert::SampledLoad& load) {
    if (!load.converted) return "";
    // With MEDIA_NONE there is no loader whose refusal could be quoted.
    const std::string why = type == MEDIA_NONE
                                ? "no loader reads this kind of file"
                                : "refused by the loader (" + LoadErrorText(path, type, load.loaderCode) + ")";
    return path + ": " + why + "; converted in memory: " + tessary::convert::ConversionSummary(load.conversion.report);
}

std::string SampledRefusalText(const std::string& path, MediaType type,
                               const tessary::convert::SampledLoad& load) {
    // Without a conversion the loader's code is all there is to explain.
    return load.conversionTried ? load.reason : LoadErrorText(path, type, load.code);
}

}  // namespace tools
