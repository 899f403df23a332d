// What the parts of the hardware FM model share among themselves (not used
// outside chips/opn2_*.cpp).
#pragma once

#include "chips/opn2.h"

namespace opn2 {

// 0x27 bits 7-6: 01 or 11 channel-3 special frequencies, 10 CSM (with them).
bool SpecialMode(const OPN2_State& chip);
bool CsmMode(const OPN2_State& chip);

// Works out a channel's operator frequencies, key codes, rates and phase
// increments from its registers (after writes marked it stale).
void RefreshChannel(OPN2_State& chip, int c);

// The chip samples the key states: operators whose key differs from what it
// last saw start an attack or a release.
void SampleKeys(OPN2_State& chip);

// The resampler's filter for the clock and the output rate.
void BuildResampler(int clock, int rate);

// The chip's shared clocks (envelope tick, LFO counter, timers) after `n`
// native samples; returns whether timer A overflowed on the last of them.
bool AdvanceClocks(OPN2_State& chip, int n);

}  // namespace opn2
