/*
 * Turns notes, patches and loudness into register bytes and appends them, with their times, to a
 * chip log. The free functions do the pitch arithmetic; the channel methods pack fields into
 * registers and pick the address from the channel number. Load keeps a copy of the patch that
 * Volume and Multiple read later, so it has to come before them. The PSG writer holds nothing but
 * its log.
 */
#include "tools/demo/fm.h"

#include <algorithm>
#include <cmath>

namespace demo {
namespace {

constexpr double kFmClock = 7670453.0;
constexpr double kPsgClock = 3579545.0;

// Hz of F-number 1 at block 1 and MUL 1.
constexpr double kFnumberHz = kFmClock / 144.0 / 1048576.0;

double HzOf(double midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69.0) / 12.0); }

uint8_t Clamp(int value, int low, int high) { return static_cast<uint8_t>(std::clamp(value, low, high)); }

}  // namespace

// The algorithm is masked to 0-7, but op is used as given and must be 0-3.
bool IsCarrier(uint8_t algorithm, int op) {
    // Which of operators 1-4 reach the output, per connection.
    static const bool kCarriers[8][4] = {
        {false, false, false, true}, {false, false, false, true}, {false, false, false, true},
        {false, false, false, true}, {false, true, false, true},  {false, true, true, true},
        {false, true, true, true},   {true, true, true, true},
    };
    return kCarriers[algorithm & 7][op];
}

FmPitch PitchOf(double midiNote) {
    const double hz = HzOf(midiNote);
    for (int block = 0; block < 8; ++block) {
        const double fnumber = hz / (kFnumberHz * std::pow(2.0, block - 1));
        // Each block up halves the F-number, so the first block under 1236 gives the finest pitch.
        // Note 69 needs 2165 at block 3 and 1083 at block 4, so it gets block 4. Block 7 takes
        // whatever is left, clamped to 11 bits.
        if (fnumber < 1236.0 || block == 7) {
            return {static_cast<uint8_t>(block), static_cast<uint16_t>(std::clamp(std::lround(fnumber), 1L, 2047L))};
        }
    }
    return {7, 2047};
}

// Note 69 gives 254. Notes under about 109 Hz all stick at 1023, the longest period of ten bits.
uint16_t PsgPeriodOf(double midiNote) {
    return static_cast<uint16_t>(std::clamp(std::lround(kPsgClock / (32.0 * HzOf(midiNote))), 1L, 1023L));
}

uint8_t FmChannel::OperatorOffset(int op) {
    static const uint8_t kOffsets[4] = {0, 8, 4, 12};
    return kOffsets[op];
}

void FmChannel::Write(uint32_t time, uint8_t base, int op, uint8_t value) {
    log_.Fm(time, Bank(), static_cast<uint8_t>(base + OperatorOffset(op) + Slot()), value);
}

void FmChannel::Load(uint32_t time, const FmPatch& patch, Pan pan, int attenuation) {
    patch_ = patch;
    for (int op = 0; op < 4; ++op) {
        const FmOperator& o = patch.op[op];
        // Detune is sign and magnitude: 1-3 up, 5-7 down.
        const uint8_t dt = static_cast<uint8_t>(o.dt >= 0 ? o.dt : 4 - o.dt);
        Write(time, 0x30, op, static_cast<uint8_t>(dt << 4 | (o.mul & 15)));
        // Only carriers are attenuated; raising a modulator's total level would dull the tone
        // instead.
        const int tl = o.tl + (IsCarrier(patch.algorithm, op) ? attenuation : 0);
        Write(time, 0x40, op, Clamp(tl, 0, 127));
        Write(time, 0x50, op, static_cast<uint8_t>((o.ks & 3) << 6 | (o.ar & 31)));
        Write(time, 0x60, op, static_cast<uint8_t>((o.am ? 0x80 : 0) | (o.d1r & 31)));
        Write(time, 0x70, op, static_cast<uint8_t>(o.d2r & 31));
        Write(time, 0x80, op, static_cast<uint8_t>((o.sl & 15) << 4 | (o.rr & 15)));
        Write(time, 0x90, op, 0);
    }
    log_.Fm(time, Bank(), static_cast<uint8_t>(0xB0 + Slot()),
            static_cast<uint8_t>((patch.feedback & 7) << 3 | (patch.algorithm & 7)));
    Modulation(time, pan, patch.ams, patch.fms);
}

// Starts from the patch's own levels, so calls don't add up and the attenuation given to Load is
// replaced: level 4 loaded with 10 sounds at 14, and Volume with 0 brings it back to 4.
void FmChannel::Volume(uint32_t time, int attenuation) {
    for (int op = 0; op < 4; ++op) {
        if (IsCarrier(patch_.algorithm, op)) Write(time, 0x40, op, Clamp(patch_.op[op].tl + attenuation, 0, 127));
    }
}

// Pan and both depths share one register, so each call must restate all three.
void FmChannel::Modulation(uint32_t time, Pan pan, uint8_t ams, uint8_t fms) {
    log_.Fm(time, Bank(), static_cast<uint8_t>(0xB4 + Slot()),
            static_cast<uint8_t>(static_cast<uint8_t>(pan) | (ams & 3) << 4 | (fms & 7)));
}

// Detune shares this register and would be cleared if left out. The stored patch keeps its own
// multiple.
void FmChannel::Multiple(uint32_t time, int op, uint8_t mul) {
    const int8_t dt = patch_.op[op].dt;
    const uint8_t dtBits = static_cast<uint8_t>(dt >= 0 ? dt : 4 - dt);
    Write(time, 0x30, op, static_cast<uint8_t>(dtBits << 4 | (mul & 15)));
}

// Block 4 with F-number 1083 (0x43B) is written as 0x24, then 0x3B.
void FmChannel::Frequency(uint32_t time, FmPitch pitch) {
    log_.Fm(time, Bank(), static_cast<uint8_t>(0xA4 + Slot()),
            static_cast<uint8_t>((pitch.block & 7) << 3 | (pitch.fnumber >> 8 & 7)));
    log_.Fm(time, Bank(), static_cast<uint8_t>(0xA0 + Slot()), static_cast<uint8_t>(pitch.fnumber & 0xFF));
}

// Keying goes through the first bank for all six channels; channel 4 writes 0xF5.
void FmChannel::KeyOn(uint32_t time) {
    // Register 0x28: operator bits 4-7, channel in bits 0-1 with bit 2 for
    // the second bank.
    log_.Fm(time, 0, 0x28, static_cast<uint8_t>(0xF0 | (Bank() << 2) | Slot()));
}

void FmChannel::KeyOff(uint32_t time) {
    log_.Fm(time, 0, 0x28, static_cast<uint8_t>((Bank() << 2) | Slot()));
}

void FmChannel::Note(uint32_t time, uint32_t length, FmPitch pitch) {
    Frequency(time, pitch);
    KeyOn(time);
    KeyOff(time + length);
}

void PsgWriter::Volume(uint32_t time, int generator, int attenuation) {
    log_.Psg(time, static_cast<uint8_t>(0x90 | (generator & 3) << 5 | Clamp(attenuation, 0, 15)));
}

// The data byte names no generator and goes to the one latched last, so the two bytes must stay
// together. Period 254 on generator 0 is 0x8E, then 0x0F.
void PsgWriter::Period(uint32_t time, int generator, uint16_t period) {
    log_.Psg(time, static_cast<uint8_t>(0x80 | (generator & 3) << 5 | (period & 15)));
    log_.Psg(time, static_cast<uint8_t>(period >> 4 & 0x3F));
}

void PsgWriter::Noise(uint32_t time, bool white, int rate) {
    log_.Psg(time, static_cast<uint8_t>(0xE0 | (white ? 4 : 0) | (rate & 3)));
}

}  // namespace demo
