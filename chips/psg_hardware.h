// The PSG as the hardware behaves: the generators' own counters in whole
// ticks of clock / 16, exact to the tick.
//
// Tones: a 10-bit counter per generator counts down once per tick; when it
// runs out it reloads the period N and the output flips, so the frequency is
// clock / (32 N) exactly (N = 0x0FE gives 440.4 Hz). N = 0 and N = 1 hold the
// output high (sample playback relies on it). Outputs are bipolar.
// Volume: 2 dB per step of the 4-bit attenuation, 15 off.
// Noise: a counter reloading with 0x10, 0x20 or 0x40 ticks, or tone 2's
// period for rate 3; the shift register moves once per two expiries. The
// Mega Drive's chip has a 16-bit register (white noise taps bits 0 and 3,
// a 57 337-step sequence from reset; periodic noise one set bit circulating
// through 16 places); the discrete TI chip a 15-bit one (taps 0 and 1,
// periodic 15), chosen by a VGM log's header. Any write to the noise
// register restarts the shift register. The noise output is the register's
// bit 0: high or nothing.
//
// Each output sample is the average of the generators over the sample's
// exact span of time: every counter expiry falls at its own tick, so the
// pitch is exact and the edges are not rounded to the output rate.
//
// Decision (relative loudness of PSG and FM, not established on consoles): a
// full-volume tone swings +-3413, noise 0-6826, the same swing as in the
// classic model, so a log's balance does not change with the model.
#pragma once

#include <cstdint>

struct PSG_HwState {
    int32_t tickPhase;        // time from the start of the next output sample to the next tick
    int32_t counter[4];       // ticks until each generator's counter runs out
    int32_t output[3];        // tone outputs: +1 or -1
    int32_t noiseToggle;      // the noise counter's flip-flop; the register shifts as it rises
    uint32_t noiseRegister;   // the shift register; bit 0 is the noise output
    uint32_t noiseTaps;       // feedback taps of white noise
    int32_t noiseWidth;       // register width in bits
};

// The attenuation table: level per step, x 32767 (10^(-n/10)), 15 off.
extern const int32_t kPsgHardwareVolume[16];

// Noise forms: the Mega Drive's (taps 0x0009, 16 bits) and the TI chip's
// (taps 0x0003, 15 bits).
constexpr uint32_t kPsgSegaNoiseTaps = 0x0009;
constexpr int32_t kPsgSegaNoiseWidth = 16;

// Sets the clock and output rate (the time units of the counters).
void PSG_HwInit(int clock, int rate);
// Power-on state: counters run out at the next tick, tones high, the Sega
// noise form.
void PSG_HwReset(PSG_HwState& hw);
// The noise register's form: `taps` within `width` bits (2-16); anything
// else (0 taps, a width out of range) is the Mega Drive's form. Restarts the
// register.
void PSG_HwSetNoiseForm(PSG_HwState& hw, uint32_t taps, int width);
// A write to the noise control register: the shift register restarts.
void PSG_HwRestartNoise(PSG_HwState& hw);
// One shift of the noise register, white (fed back from the taps) or
// periodic (bit 0 re-entering at the top).
void PSG_HwShiftNoise(PSG_HwState& hw, bool white);
// Adds `length` samples of the generators set by `reg` (the PSG's eight
// registers: periods 0, 2, 4, attenuations 1, 3, 5, 7, noise control 6)
// into both sides, but for those `muted` names (bit g: generator g), which
// run on unheard.
void PSG_HwUpdate(PSG_HwState& hw, const int32_t* reg, int32_t* left, int32_t* right, int length,
                  uint32_t muted = 0);
