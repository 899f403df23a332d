// The mixing law and the memory that saves evaluating it.
//
// The law turns one channel's rendered sample into what it adds to the
// frame: a level in decibels (log10), shifted by the gains, bent toward the
// floor by the fade, and back to a linear value (pow). Per stereo sample that
// is up to two log10 and three pow calls, the dearest work of the whole
// driver after the FM chip.
//
// Yet the law is a pure function. At one setting -- the fade sum (master +
// channel), the gain sum (master + channel) and the pan -- each side's result
// depends on nothing but that side's 16-bit input, and for the near side of a
// panned channel on the pair of inputs. So the result computed for an input
// at a setting is remembered and used again whenever the same input meets the
// same setting: the value is the one the law gives, bit for bit, because it
// is the law's own earlier result for exactly the same doubles. Music repeats
// sample values all the time (a held note, silence, a loop), and a channel
// keeps its setting for many frames, so most samples are found.
//
// Internal to the driver: the mixer uses it.
#pragma once

#include <cstdint>
#include <memory>

namespace tessary {

// One channel's mixing setting, with the values of the law derived from it.
struct MixSetting {
    int fadeSum;           // master fade + channel fade, as plain signed bytes
    uint64_t gainBits;     // bits of the double master gain + channel gain
    int8_t pan;

    bool operator==(const MixSetting& other) const {
        return fadeSum == other.fadeSum && gainBits == other.gainBits && pan == other.pan;
    }
};

MixSetting MakeMixSetting(float masterGainDb, int8_t masterFade, float gainDb, int8_t fade, int8_t pan);

// What one stereo sample adds to each side of the frame.
struct MixedSample {
    int16_t left;
    int16_t right;
};

// The law itself for one stereo sample, evaluated in full. The tables below
// compute their entries with the same steps on the same doubles.
MixedSample MixLaw(int16_t left, int16_t right, const MixSetting& setting);

// The results of the law at one setting, filled in as inputs are met.
class MixTables {
public:
    explicit MixTables(const MixSetting& setting);

    const MixSetting& setting() const { return setting_; }

    // Forgets every result and takes up another setting.
    void Retarget(const MixSetting& setting);

    // One stereo sample through the law at this setting.
    MixedSample Mix(int16_t left, int16_t right) {
        if (setting_.pan == 0) return {Single(left), Single(right)};
        // The far side depends on its own input alone, the near side on both.
        if (setting_.pan > 0) return {Single(left), Near(right, left)};
        return {Near(left, right), Single(right)};
    }

    // Mixes n stereo samples (the low 16 bits of each slot, read as a
    // signed sample; n at most 800) into the frame's two sides, adding with
    // 16-bit wrap-around. Returns how many of the 2n additions wrapped.
    uint64_t MixInto(const int32_t* left, const int32_t* right, int n, int16_t* mixLeft, int16_t* mixRight);

    uint64_t lastUse = 0;

private:
    // An entry holds the tag of the setting it was computed for in its high
    // 16 bits and the result in its low 16; an entry with another tag is
    // empty. Changing the tag empties a whole table at once.
    static uint32_t Entry(uint32_t tag, int16_t result) { return tag << 16 | static_cast<uint16_t>(result); }
    static int16_t Result(uint32_t entry) { return static_cast<int16_t>(static_cast<uint16_t>(entry)); }

    // The side that depends on its own input alone: both sides without pan,
    // the far side with it. One entry per 16-bit input.
    int16_t Single(int16_t input) {
        const uint32_t entry = single_[static_cast<uint16_t>(input)];
        if (entry >> 16 != tag_) return FillSingle(input);
        return Result(entry);
    }

    // The near side of a panned channel, from its own input and the far
    // side's: a table indexed by a hash of the pair, each entry keeping its
    // pair.
    struct PairEntry {
        uint32_t pair;
        uint32_t entry;
    };
    static constexpr int kPairBits = 14;
    int16_t Near(int16_t nearInput, int16_t farInput) {
        const uint32_t pair = static_cast<uint32_t>(static_cast<uint16_t>(nearInput)) << 16 |
                              static_cast<uint16_t>(farInput);
        PairEntry& slot = pairs_[(pair * 0x9E3779B1u) >> (32 - kPairBits)];
        if (slot.pair != pair || slot.entry >> 16 != tag_) {
            slot.pair = pair;
            slot.entry = Entry(tag_, NearLaw(nearInput, farInput));
        }
        return Result(slot.entry);
    }

    // The law for an input not yet in the table, entered into it.
    int16_t FillSingle(int16_t input);
    int16_t SingleLaw(int16_t input) const;
    int16_t NearLaw(int16_t nearInput, int16_t farInput) const;
    void Derive();

    MixSetting setting_;
    uint32_t tag_ = 0;
    double fadeShare_ = 0.0;
    double gainDb_ = 0.0;
    double far_ = 1.0;   // pan factor of the far side
    double near_ = 1.0;  // weight of the near side's own input
    std::unique_ptr<uint32_t[]> single_;
    std::unique_ptr<PairEntry[]> pairs_;
};

// The tables of the few settings last used: the channels of a frame usually
// share a handful of settings, and each keeps its setting for many frames.
class MixLawCache {
public:
    // The tables of a setting, made ready (a new setting takes over the
    // tables of the setting least recently used). Valid until the next call.
    MixTables& For(const MixSetting& setting);

private:
    static constexpr int kSettings = 8;
    std::unique_ptr<MixTables> tables_[kSettings];
    uint64_t uses_ = 0;
    int last_ = 0;
};

}  // namespace tessary
