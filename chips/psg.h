// The SN76489-type programmable sound generator of the Mega Drive (PSG):
// three square-wave tone generators and one noise generator, each with a
// 4-bit attenuation, written through one byte-wide port.
//
// Port protocol: a byte with bit 7 set is a latch byte
//     1 c c t d d d d   c: channel 0-3, t: 1 = attenuation, 0 = period/noise,
//                       d: low four bits of the value
// and a byte with bit 7 clear is a data byte
//     0 x d d d d d d   d: bits 4-9 of the latched tone period
//
// Like the FM unit it keeps one global state record `PSG`, global tables and
// free functions; the record is plain data so that the driver can give every
// channel its own byte-for-byte copy. Output is mono: a generator that is
// high adds its level to both the left and the right sample, never negative.
#pragma once

#include <cstdint>
#include <type_traits>

#include "chips/psg_hardware.h"

struct PSG_State {
    int32_t Latched_Channel;   // channel of the last latch byte: 0-2 tones, 3 noise
    int32_t Latched_Register;  // register of the last latch byte, 0-7 (channel*2 + type)
    int32_t Reg[8];            // live registers: 0,2,4 tone periods (10 bits); 1,3,5,7
                               // attenuations (15 = off); 6 noise control
    uint32_t Phase[4];         // phase counters (wrap modulo 2^32); bit 16 is the square wave
    int32_t Phase_Step[4];     // added to each phase counter per output sample
    int32_t Level[4];          // output level of each generator (PSG_Volume_Table entry)
    int32_t Noise_Feedback;    // 0x12000 white noise, 0x8000 periodic
    int32_t Noise_Shift;       // noise shift register; bit 0 is the noise output
    int32_t Song_Reg[8];       // registers as the sound data wrote them, before pitch changes
    // The hardware model (chips/psg_hardware.h) when set: the registers above
    // drive Hw's generators instead of the phase accumulators.
    int32_t Hardware;
    PSG_HwState Hw;
};

static_assert(std::is_trivially_copyable_v<PSG_State>,
              "the driver copies chip states byte by byte");

extern PSG_State PSG;

// Phase increment per output sample for each tone period (entry 0 = entry 1).
extern int32_t PSG_Step_Table[1024];
// Noise steps for rates 0-2; entry 3 follows tone 2 (set at each noise write).
extern int32_t PSG_Noise_Step_Table[4];
// Level per attenuation, about 2 dB a step; 15 is silence.
extern int32_t PSG_Volume_Table[16];
// Register image that PSG_Init writes into the chip.
extern int32_t PSG_Save[8];

// `hardware` picks the hardware model for the record it initialises.
void PSG_Init(int clock, int rate, bool hardware = false);
// The noise shift register's form for the hardware model (a VGM log's
// header names it: taps 0x0009 / 16 bits on the Mega Drive, 0x0003 / 15 on
// the TI chip); the classic model has its own and ignores it.
void PSG_SetNoiseForm(uint32_t taps, int width);
void PSG_Write(int data, bool fromSong);
// Adds `length` samples into buffer[0] (left) and buffer[1] (right),
// leaving out the generators `muted` names (bit g: generator g, 0-2 the
// tones, 3 the noise). Only their output is left out: the classic model
// takes a muted generator's level as 0 for the call (its tone counter runs
// on; its noise register, as with any silent noise there, stands still), the
// hardware model runs every counter and the noise register as if it sounded.
void PSG_Update(int32_t* const* buffer, int length, uint32_t muted = 0);

// Driver extensions. Both act on the register latched last; `channel` is
// not consulted.
void PSG_MultiplyPitch(uint8_t channel, float factor);
void PSG_AddPitch(uint8_t channel, int16_t offset);
unsigned PSG_GetCurrentChannel();
void FadeVolumePSG();
