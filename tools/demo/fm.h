// Programming the two chips of a chip log: FM instrument patches, notes on
// the FM channels (frequency, key on and off, loudness) and on the PSG.
//
// FM frequencies: a channel sounds F-number x 2^(block - 1) x MUL x
// (7670453 / 144) / 2^20 Hz, the F-number being 11 bits and the block 3.
#pragma once

#include <cstdint>

#include "tools/demo/chip_log.h"

namespace demo {

// One operator's registers, as the chip packs them.
struct FmOperator {
    uint8_t mul = 1;   // frequency multiple 0-15 (0 = one half)
    int8_t dt = 0;     // detune -3..3
    uint8_t tl = 0;    // total level 0-127, 0.75 dB per step down
    uint8_t ks = 0;    // key scaling 0-3: higher notes run their envelope faster
    uint8_t ar = 31;   // attack rate 0-31
    uint8_t d1r = 0;   // first decay rate 0-31
    uint8_t d2r = 0;   // second decay rate 0-31, after the sustain level
    uint8_t sl = 0;    // sustain level 0-15, 3 dB per step
    uint8_t rr = 8;    // release rate 0-15
    bool am = false;   // tremolo from the LFO
};

// A voice: four operators (in the chip's numbering, operator 1 to 4), the
// connection and the feedback of operator 1.
struct FmPatch {
    uint8_t algorithm = 0;  // 0-7
    uint8_t feedback = 0;   // 0-7
    FmOperator op[4];
    uint8_t ams = 0;        // tremolo depth 0-3
    uint8_t fms = 0;        // vibrato depth 0-7
};

// True for the operators (0-3) that the algorithm sends to the output.
bool IsCarrier(uint8_t algorithm, int op);

// Stereo placement of an FM channel (register 0xB4 bits 7 and 6).
enum class Pan : uint8_t { kCentre = 0xC0, kLeft = 0x80, kRight = 0x40 };

struct FmPitch {
    uint8_t block;
    uint16_t fnumber;
};

// The block and F-number of a note (MIDI numbering, 69 = A at 440 Hz,
// fractions allowed) for operators at MUL 1: the F-number is kept between
// 618 and 1236, so that a factor near 1 never leaves the 11 bits.
FmPitch PitchOf(double midiNote);

// The PSG tone period of a note: the chip plays 3579545 / (32 x period) Hz.
uint16_t PsgPeriodOf(double midiNote);

// Writes to one FM channel (0-5) of a chip log.
class FmChannel {
public:
    FmChannel(ChipLog& log, int channel) : log_(log), channel_(channel) {}

    // All operator and channel registers of the patch; `attenuation` is
    // added to the carriers' total levels (0.75 dB per step).
    void Load(uint32_t time, const FmPatch& patch, Pan pan = Pan::kCentre, int attenuation = 0);
    // Loudness of the next notes: the carriers' total levels of the loaded
    // patch plus `attenuation`.
    void Volume(uint32_t time, int attenuation);
    // Pan, tremolo and vibrato depth (register 0xB4).
    void Modulation(uint32_t time, Pan pan, uint8_t ams, uint8_t fms);
    // One operator's frequency multiple (register 0x30 with the patch's detune).
    void Multiple(uint32_t time, int op, uint8_t mul);
    // Block and F-number: the high byte (0xA4) before the low byte (0xA0),
    // which completes the frequency.
    void Frequency(uint32_t time, FmPitch pitch);
    void KeyOn(uint32_t time);
    void KeyOff(uint32_t time);
    // Frequency then key on, and key off after `length` samples.
    void Note(uint32_t time, uint32_t length, FmPitch pitch);

    const FmPatch& patch() const { return patch_; }

private:
    int Bank() const { return channel_ < 3 ? 0 : 1; }
    uint8_t Slot() const { return static_cast<uint8_t>(channel_ % 3); }
    // Register offset of operator op (0-3) within a group: the chip orders
    // its operator registers 1, 3, 2, 4.
    static uint8_t OperatorOffset(int op);
    void Write(uint32_t time, uint8_t base, int op, uint8_t value);

    ChipLog& log_;
    int channel_;
    FmPatch patch_;
};

// Writes to the PSG: tone generators 0-2 and the noise generator 3.
class PsgWriter {
public:
    explicit PsgWriter(ChipLog& log) : log_(log) {}
    // Attenuation 0 (loudest) to 15 (off), 2 dB per step: one latch byte.
    void Volume(uint32_t time, int generator, int attenuation);
    // A tone period: latch byte with the low four bits, data byte with the
    // high six.
    void Period(uint32_t time, int generator, uint16_t period);
    // Noise: white (true) or periodic, rate 0-2 (clock / 512, 1024, 2048)
    // or 3 (follows tone 2).
    void Noise(uint32_t time, bool white, int rate);

private:
    ChipLog& log_;
};

}  // namespace demo
