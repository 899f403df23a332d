// The mixing law on levels in decibels, and its tables per setting.
#include "driver/mix_law.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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
