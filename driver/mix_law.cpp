// The mixing law on levels in decibels, and its tables per setting.
#include "driver/mix_law.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessary {
namespace {

// Pan step in dB per unit, -20*log10(2)/8: eight units halve the far side.
constexpr double kPanStepDb = -0.752574989159953;
// The floor of the law, 20*log10(2^-16): the level of one part in 65536.
constexpr double kFloorDb = -96.32959861247399;
constexpr double kFullScale = 32767.0;
constexpr double kFadeScale = 1.0 / 128.0;

// Level law for one side. The sample becomes a level in dB relative to full
// scale, is bent linearly toward the floor by the fade share and shifted by
// the gain, is held at the floor, and goes back to a linear value.
double ApplyLevel(double v, double fadeShare, double gainDb) {
    if (v == 0.0) return 0.0;
    const double fullScale = v > 0.0 ? kFullScale : -kFullScale;
    const double level = 20.0 * std::log10(v / fullScale);
    double shifted = level + (kFloorDb - level) * fadeShare + gainDb;
    if (shifted < kFloorDb) shifted = kFloorDb;
    return fullScale * std::pow(10.0, shifted / 20.0);
}

// Truncation toward zero; a result beyond 16 bits (only a positive total gain
// or a negative total fade can give one) saturates.
int16_t ToSample(double v) {
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    if (std::isnan(v)) return 0;
    return static_cast<int16_t>(v);
}

// Pan: the far side falls by kPanStepDb per unit; the near side becomes a
// blend moving from itself alone toward the average of both sides.
double FarFactor(int8_t pan) { return std::pow(10.0, std::abs(pan) * kPanStepDb / 20.0); }
double NearWeight(double far) { return far + (1.0 - far) * 0.5; }
double Blend(double near, double nearInput, double farInput) { return near * nearInput + (1.0 - near) * farInput; }

// The two fades add as plain signed bytes, without clamping.
double FadeShare(int fadeSum) { return fadeSum * kFadeScale; }

double GainDb(uint64_t bits) {
    double gain;
    std::memcpy(&gain, &bits, sizeof gain);
    return gain;
}

}  // namespace

MixSetting MakeMixSetting(float masterGainDb, int8_t masterFade, float gainDb, int8_t fade, int8_t pan) {
    const double gain = static_cast<double>(masterGainDb) + static_cast<double>(gainDb);
    MixSetting setting;
    setting.fadeSum = static_cast<int>(masterFade) + static_cast<int>(fade);
    std::memcpy(&setting.gainBits, &gain, sizeof gain);
    setting.pan = pan;
    return setting;
}

MixedSample MixLaw(int16_t left, int16_t right, const MixSetting& setting) {
    double l = left;
    double r = right;
    if (setting.pan != 0) {
        const double far = FarFactor(setting.pan);
        const double near = NearWeight(far);
        if (setting.pan > 0) {
            const double blended = Blend(near, r, l);
            l = far * l;
            r = blended;
        } else {
            const double blended = Blend(near, l, r);
            r = far * r;
            l = blended;
        }
    }
    const double fadeShare = FadeShare(setting.fadeSum);
    const double gainDb = GainDb(setting.gainBits);
    return {ToSample(ApplyLevel(l, fadeShare, gainDb)), ToSample(ApplyLevel(r, fadeShare, gainDb))};
}

// ---------------------------------------------------------------------------
// Tables of one setting
// ---------------------------------------------------------------------------

// Every table starts empty: tag 0 is never a setting's tag.
MixTables::MixTables(const MixSetting& setting) : setting_(setting), single_(new uint32_t[65536]()) {
    Retarget(setting);
}

void MixTables::Retarget(const MixSetting& setting) {
    setting_ = setting;
    if (++tag_ > 0xFFFF) {
        // Every tag has been used: empty the tables for real and start over.
        std::memset(single_.get(), 0, 65536 * sizeof(uint32_t));
        if (pairs_) std::memset(pairs_.get(), 0, (size_t{1} << kPairBits) * sizeof(PairEntry));
        tag_ = 1;
    }
    if (setting_.pan != 0 && !pairs_) pairs_.reset(new PairEntry[size_t{1} << kPairBits]());
    // The law's values that do not depend on the sample, computed as the law
    // computes them.
    fadeShare_ = FadeShare(setting_.fadeSum);
    gainDb_ = GainDb(setting_.gainBits);
    far_ = setting_.pan != 0 ? FarFactor(setting_.pan) : 1.0;
    near_ = NearWeight(far_);
}

int16_t MixTables::FillSingle(int16_t input) {
    const int16_t result = SingleLaw(input);
    single_[static_cast<uint16_t>(input)] = Entry(tag_, result);
    return result;
}

namespace {

// side[s] += add[s] for n samples with 16-bit wrap-around; returns how many
// sums wrapped. Eight at a time where the processor has SSE2: a wrapped sum
// is one where the wrapping and the saturating additions differ.
uint64_t AddWrapping(int16_t* side, const int16_t* add, int n) {
    uint64_t wrapped = 0;
    int s = 0;
#if defined(__SSE2__)
    __m128i same = _mm_setzero_si128();  // per lane: sums that did not wrap (at most 100 each)
    for (; s + 8 <= n; s += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(side + s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + s));
        const __m128i sum = _mm_add_epi16(a, b);
        same = _mm_sub_epi16(same, _mm_cmpeq_epi16(sum, _mm_adds_epi16(a, b)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(side + s), sum);
    }
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), same);
    uint64_t sameCount = 0;
    for (const uint16_t lane : lanes) sameCount += lane;
    wrapped = static_cast<uint64_t>(s) - sameCount;
#endif
    for (; s < n; ++s) {
        const int sum = side[s] + add[s];
        side[s] = static_cast<int16_t>(static_cast<uint16_t>(sum));
        wrapped += sum != side[s];
    }
    return wrapped;
}

}  // namespace

uint64_t MixTables::MixInto(const int32_t* left, const int32_t* right, int n, int16_t* mixLeft,
                            int16_t* mixRight) {
    // The channel's contribution to each side first, then the additions.
    int16_t addLeft[800];
    int16_t addRight[800];
    n = n < 0 ? 0 : n > 800 ? 800 : n;
    const uint32_t* const single = single_.get();
    const uint32_t tag = tag_;
    // The side that depends on its own input alone.
    auto single16 = [&](int32_t slot) {
        const auto input = static_cast<int16_t>(slot);
        const uint32_t entry = single[static_cast<uint16_t>(input)];
        return entry >> 16 == tag ? Result(entry) : FillSingle(input);
    };
    if (setting_.pan == 0) {
        for (int s = 0; s < n; ++s) {
            addLeft[s] = single16(left[s]);
            addRight[s] = single16(right[s]);
        }
    } else if (setting_.pan > 0) {
        for (int s = 0; s < n; ++s) {
            addLeft[s] = single16(left[s]);
            addRight[s] = Near(static_cast<int16_t>(right[s]), static_cast<int16_t>(left[s]));
        }
    } else {
        for (int s = 0; s < n; ++s) {
            addLeft[s] = Near(static_cast<int16_t>(left[s]), static_cast<int16_t>(right[s]));
            addRight[s] = single16(right[s]);
        }
    }
    return AddWrapping(mixLeft, addLeft, n) + AddWrapping(mixRight, addRight, n);
}

int16_t MixTables::SingleLaw(int16_t input) const {
    const double v = input;
    return ToSample(ApplyLevel(setting_.pan != 0 ? far_ * v : v, fadeShare_, gainDb_));
}

int16_t MixTables::NearLaw(int16_t nearInput, int16_t farInput) const {
    return ToSample(ApplyLevel(Blend(near_, nearInput, farInput), fadeShare_, gainDb_));
}

// ---------------------------------------------------------------------------
// The cache of settings
// ---------------------------------------------------------------------------

MixTables& MixLawCache::For(const MixSetting& setting) {
    ++uses_;
    if (!tables_[last_] || !(tables_[last_]->setting() == setting)) {
        int found = -1;
        int empty = -1;
        int oldest = -1;
        for (int t = 0; t < kSettings && found < 0; ++t) {
            if (!tables_[t]) {
                if (empty < 0) empty = t;
            } else if (tables_[t]->setting() == setting) {
                found = t;
            } else if (oldest < 0 || tables_[t]->lastUse < tables_[oldest]->lastUse) {
                oldest = t;
            }
        }
        if (found < 0 && empty >= 0) {
            tables_[empty].reset(new MixTables(setting));
            found = empty;
        } else if (found < 0) {
            tables_[oldest]->Retarget(setting);
            found = oldest;
        }
        last_ = found;
    }
    tables_[last_]->lastUse = uses_;
    return *tables_[last_];
}

}  // namespace tessary
