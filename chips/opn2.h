// The hardware model of the FM chip: the YM2612 (OPN2) as the silicon
// behaves, and its later integrated form, the YM3438.
//
// Beside the classic model (chips/ym2612.h), which renders at the output rate
// with its own envelope and LFO curves, this model steps the chip at its
// native rate, clock / 144 (53 267 Hz on an NTSC console), with the chip's
// own counters: the envelope generator ticking every third sample through its
// 64-rate step table, the 7-bit LFO, the 20-bit phase generator with its
// detune table, the log-sine and exponent ROMs, the algorithms with the
// die's one-sample delays, the 9-bit channel outputs and, on the discrete
// YM2612, the crossover ("ladder") offset of its DAC. A polyphase FIR filter
// (chips/fir_resampler.h) brings the native samples to the output rate.
//
// Units: operator registers are kept in the register order of the chip
// (slot 0 = operator 1 at offset +0, slot 1 = operator 3 at +4, slot 2 =
// operator 2 at +8, slot 3 = operator 4 at +C). The state is plain data that
// copies byte by byte; it lives inside the FM unit's record (YM2612_State),
// so the driver's per-channel chip copies carry it.
//
// Where the die-level and the other accurate description of the chip
// disagree, the choice made is noted where it applies (frequency latch,
// decay-to-sustain test, end of envelope, hold-high level, saturation,
// panned-off ladder level, CSM).
#pragma once

#include <cstdint>
#include <type_traits>

#include "chips/fir_resampler.h"

// Which chip the FM unit models (the record's `Model`).
enum YM_Model : int32_t {
    YM_MODEL_CLASSIC = 0,  // the classic model of chips/ym2612.h
    YM_MODEL_YM2612 = 1,   // discrete YM2612: ladder offset on its DAC
    YM_MODEL_YM3438 = 2,   // integrated YM3438: a clean DAC
};

// Voices a render call keeps silent (its `muted` argument, 0 for none): bit c
// (0-5) FM channel c + 1, YM_MUTE_DAC the DAC that sounds in channel 6's
// place while 0x2B enables it. Only the output is gated: a muted channel's
// operators, envelopes and feedback run on as if it sounded, so it comes
// back where it would be.
constexpr uint32_t YM_MUTE_DAC = 1u << 6;

// Envelope states.
enum : uint8_t { OPN2_ATTACK = 0, OPN2_DECAY = 1, OPN2_SUSTAIN = 2, OPN2_RELEASE = 3 };

struct OPN2_Operator {
    // Registers as written.
    uint8_t detune;       // 0x30 bits 6-4 (bit 2 of it: subtract)
    uint8_t multiple;     // 0x30 bits 3-0
    uint8_t totalLevel;   // 0x40, 7 bits
    uint8_t keyScale;     // 0x50 bits 7-6
    uint8_t attackRate;   // 0x50, 5 bits
    uint8_t amOn;         // 0x60 bit 7
    uint8_t decayRate;    // 0x60, 5 bits (D1R)
    uint8_t sustainRate;  // 0x70, 5 bits (D2R)
    uint8_t sustainLevel; // 0x80 bits 7-4
    uint8_t releaseRate;  // 0x80, 4 bits
    uint8_t ssg;          // 0x90, 4 bits: 8 enable, 4 invert, 2 alternate, 1 hold
    uint8_t keyRegister;  // the key bit of the last 0x28 write for this operator
    // Envelope generator.
    uint8_t state;        // OPN2_ATTACK ... OPN2_RELEASE
    uint8_t keyed;        // key state as the chip last sampled it
    uint8_t inverted;     // SSG-EG inversion in force (while keyed)
    uint8_t rate;         // effective rate (0-63) of the current state
    uint16_t level;       // 10-bit attenuation, 0 loudest, 0x3FF silent
    uint16_t tickMask;    // the rate steps on ticks where (counter & tickMask) == 0
    uint8_t keyScaleRate; // rate scaling: key code >> (3 - keyScale)
    uint8_t savedTotalLevel;  // BackupTL's copy
    // Phase generator.
    uint16_t fnum;        // F-number (11 bits) and block in force for this operator
    uint8_t block;        //   (the channel's, or channel 3's special frequency)
    uint8_t keyCode;      // 5-bit key code of that frequency
    uint32_t phase;       // 20-bit accumulator
    uint32_t increment;   // added per sample (vibrato included)
};

struct OPN2_Channel {
    uint16_t fnum;        // 0xA0 / 0xA4: F-number and block
    uint8_t block;
    uint8_t algorithm;    // 0xB0 bits 2-0
    uint8_t feedback;     // 0xB0 bits 5-3
    uint8_t ams;          // 0xB4 bits 5-4
    uint8_t fms;          // 0xB4 bits 2-0
    uint8_t stale;        // frequencies or rates changed: recompute before the next sample
    int32_t leftMask;     // 0xB4 bit 7: -1 sounds on the left, 0 not
    int32_t rightMask;    // 0xB4 bit 6
    int16_t op1Out[2];    // operator 1's last two outputs (feedback): [0] latest
    int16_t op2Previous;  // operator 2's output of the previous sample
    int16_t pad;
    OPN2_Operator op[4];  // register order: operators 1, 3, 2, 4
};

struct OPN2_State {
    int32_t model;              // YM_MODEL_YM2612 or YM_MODEL_YM3438
    uint8_t address[2];         // latched register address, per bank
    uint8_t frequencyLatch;     // high byte of 0xA4-0xA6, applied by the low byte
    uint8_t specialLatch;       // high byte of 0xAC-0xAE, applied by 0xA8-0xAA
    uint16_t specialFnum[3];    // channel-3 special frequencies of slots 0-2
    uint8_t specialBlock[3];    //   (operators 1, 3, 2: registers 0xA9, 0xA8, 0xAA)
    uint8_t mode;               // 0x27 as written
    uint8_t lfoEnabled;         // 0x22 bit 3
    uint8_t lfoRate;            // 0x22 bits 2-0
    uint8_t lfoCounter;         // 7-bit LFO counter
    uint8_t status;             // timer flags: bit 0 A, bit 1 B
    int32_t lfoWait;            // samples until the LFO counter's next step
    uint32_t egCounter;         // envelope tick counter
    int32_t egWait;             // samples until the next envelope tick (1-3)
    int32_t timerA;             // 10-bit setting
    int32_t timerACount;        // samples until timer A overflows
    int32_t timerB;             // 8-bit setting
    int32_t timerBCount;        // prescaled ticks until timer B overflows
    int32_t timerBPrescale;     // samples into the free-running divide-by-16
    uint8_t dacEnabled;         // 0x2B bit 7: the DAC replaces channel 6
    uint8_t dacData;            // 0x2A: unsigned sample around 128
    uint8_t dacTestBit;         // 0x2C bit 3: the DAC value's lowest bit
    uint8_t csmKey;             // channel 3 keyed by a CSM overflow for the next sample
    uint8_t keysChanged;        // a key register changed since the chip last sampled the keys
    uint8_t regs[2][256];       // register image (for the snapshot)
    OPN2_Channel channels[6];
    FirState resampler;         // native rate to output rate
};

static_assert(std::is_trivially_copyable_v<OPN2_State>, "chip states are copied byte by byte");

// Builds the tables that depend on the clock and the output rate (the
// resampler's filter); the rest are constant. Call before any other
// operation of this model.
void OPN2_Init(int clock, int rate);
// Power-on state for the given model: every operator released at 0x3FF,
// both pan bits set, every register 0, DAC, LFO, timers and CSM off.
void OPN2_Reset(OPN2_State& chip, int32_t model);
// port: 0 address bank 1, 1 data bank 1, 2 address bank 2, 3 data bank 2.
void OPN2_Write(OPN2_State& chip, uint8_t port, uint8_t data);
// Adds `length` output samples into buffers[0] (left) and buffers[1] (right)
// at the scale of the classic model (a full carrier near +-16384), leaving
// out the `muted` voices (see YM_MUTE_DAC).
void OPN2_Update(OPN2_State& chip, int32_t* const* buffers, int length, uint32_t muted = 0);
// Status: bit 0 timer A, bit 1 timer B.
int OPN2_Read(const OPN2_State& chip);
