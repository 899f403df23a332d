// The Yamaha YM2612 (OPN2), the FM synthesis chip of the Mega Drive.
//
// Six channels of four operators each (operators are called "slots" here),
// eight operator connections ("algorithms"), envelope generators with SSG-EG,
// a low-frequency oscillator for vibrato and tremolo, two timers, the
// channel-3 special frequency mode and the 8-bit DAC that replaces channel 6.
//
// The unit is procedural: one global state record `YM2612`, global lookup
// tables in upper case and free functions with the chip's prefix. Everything
// that changes while the chip plays lives in the record; the tables depend
// only on the clock and output rate given to YM2612_Init. The record is plain
// data: it may point into the global tables but never into itself, so a
// byte-for-byte copy is a complete, independent chip. The driver relies on
// that to give every sound channel a private chip.
//
// Number formats (all 32-bit two's complement, wrapping; >> on signed values
// is arithmetic):
//   phase          2^26 units per waveform cycle; bits 14..25 pick one of
//                  4096 sine positions.
//   attenuation    envelope steps of 20*log10(65536)/4096 = 0.0235 dB;
//                  4096 steps span 96.33 dB; 0 is full level.
//   Env_Count      bits 16+ index ENV_TAB. Below 0x10000000: attack section;
//                  0x10000000..0x1FFFFFFF: decay section (level = (count>>16)
//                  - 4096); 0x20000000: silence (end value).
//   amplitude      an operator output is at most 2^28-1 in magnitude and is
//                  added straight to the phase of the operator it modulates;
//                  a channel sample is the carrier sum >> 14.
//   LFO counter    a 28-bit cycle; bits 18..27 pick one of 1024 positions.
//   interpolation  14-bit phase; 16384 stands for one output sample.
#pragma once

#include <cstdint>
#include <type_traits>

#include "chips/opn2.h"

// ---------------------------------------------------------------------------
// The state record
// ---------------------------------------------------------------------------

// One operator. Registers 0x30-0x9F address slot i at offset 4*i within each
// group; the chip's operator numbering maps as operator 1 = slot 0,
// operator 2 = slot 2, operator 3 = slot 1, operator 4 = slot 3.
struct YM_Slot {
    const int32_t* Detune_Row;  // row of DT_TAB picked by the DT bits (rows 4-7 negative)
    int32_t Multiple;           // 2*MUL, or 1 when MUL is 0
    int32_t Total_Level;        // 7-bit TL as written
    int32_t TL_Steps;           // Total_Level << 5, in envelope steps (32 steps = 0.75 dB)
    int32_t Sustain_Level;      // Env_Count value where the decay phase ends (SL_TAB entry)
    int32_t KS_Shift;           // 3 - RS (key-scale setting)
    int32_t KS_Rate;            // Key_Code >> KS_Shift the rate steps were last taken at
    int32_t SSG_Mode;           // SSG-EG bits: 3 enable, 2 invert, 1 alternate, 0 hold; or 0
    const int32_t* Attack_Rates;   // row of AR_TAB (or NULL_RATE), indexed by KS_Rate
    const int32_t* Decay_Rates;    // row of DR_TAB (or NULL_RATE)
    const int32_t* Sustain_Rates;  // row of DR_TAB (or NULL_RATE)
    const int32_t* Release_Rates;  // row of DR_TAB
    uint32_t Phase_Acc;         // phase accumulator (wraps modulo 2^32)
    int32_t Phase_Inc;          // per computed sample; -1 in slot 0 marks the channel stale
    int32_t Env_Phase;          // 0 attack, 1 decay, 2 sustain, 3 release
    int32_t Env_Count;          // envelope counter
    int32_t Env_Step;           // added to Env_Count per computed sample
    int32_t Env_Limit;          // Env_Count value at which the current phase ends
    int32_t Attack_Step;
    int32_t Decay_Step;
    int32_t Sustain_Step;
    int32_t Release_Step;
    int32_t Restart_Mask;       // 0 or -1, ANDed with the attack start point at key-on
    int32_t AM_Shift;           // tremolo shift in force: channel AM_Sens if AM_On, else 31
    int32_t AM_On;              // 0x80 when the AM bit is set
    int32_t Saved_TL;           // Total_Level saved by BackupTL
};

struct YM_Channel {
    int32_t Op1_Out[2];         // operator 1 output history: [0] latest, [1] the one before
    int32_t Prev_Out;           // previous computed sample (interpolation)
    int32_t Out;                // current computed sample
    int32_t Left_Mask;          // 0 or -1 (all ones)
    int32_t Right_Mask;
    int32_t Algorithm;          // 0-7
    int32_t Feedback_Shift;     // 9 - FB: FB 0 still feeds back slightly; 31 only mid-reset
    int32_t PM_Sens;            // LFO_FMS_TAB entry
    int32_t AM_Sens;            // LFO_AMS_TAB entry
    int32_t Fnum[4];            // [0] the channel's; [1..3] channel-3 special-mode operators
    int32_t Block[4];           // 3-bit octave, parallel to Fnum
    int32_t Key_Code[4];        // (Block << 2) | FKEY_TAB[Fnum >> 7]
    YM_Slot Slots[4];
};

struct YM2612_State {
    int32_t Clock_Hz;
    int32_t Chip_Rate;          // rate the channels compute at
    int32_t Timer_Step;         // timer units per output sample
    int32_t Status_Flags;       // bit 0 timer A overflow, bit 1 timer B
    int32_t Address_Port0;      // address latched through port 0 (first bank)
    int32_t Address_Port1;      // address latched through port 2 (second bank)
    uint32_t LFO_Counter;       // LFO phase accumulator (wraps modulo 2^32)
    int32_t LFO_Step;           // added per output sample; 0 while the LFO is off
    int32_t TimerA_Value;       // 10-bit setting
    int32_t TimerA_Period;      // (1024 - TimerA_Value) << 12
    int32_t TimerA_Count;
    int32_t TimerB_Value;       // 8-bit setting
    int32_t TimerB_Period;      // (256 - TimerB_Value) << 16
    int32_t TimerB_Count;
    int32_t Mode_Reg;           // last value written to 0x27
    int32_t DAC_Switch;         // 0x80 while 0x2B enables the DAC
    int32_t DAC_Sample;         // (value - 128) << 7
    double Freq_Ratio;          // chip sample periods per computed sample
    int32_t Interp_Count;       // interpolation phase carried between calls
    int32_t Interp_Step;        // trunc(16384 / ratio), or 16384 without interpolation
    YM_Channel Channels[6];
    int32_t Regs[2][256];       // register image; -1 = not written since reset
    // The chip model the functions below act as: YM_MODEL_CLASSIC works on
    // the fields above; the hardware models (chips/opn2.h) on Hw, and the
    // functions hand every call to them.
    int32_t Model;
    OPN2_State Hw;
};

// The SSG-EG mode as it sounds: the inversion (bit 2) applies only while the
// operator is keyed. In release -- before its first key-on and after its
// key-off -- an operator plays its raw level, so one parked at the bottom of
// the scale is silent rather than inverted to full level. (Key-off turns an
// inverted level into the real one first, so the release starts where the
// note was; see KEY_OFF.)
inline int32_t YM_SoundingSsgMode(const YM_Slot& slot) {
    return slot.Env_Phase == 3 ? (slot.SSG_Mode & ~4) : slot.SSG_Mode;
}

static_assert(std::is_trivially_copyable_v<YM2612_State>,
              "the driver copies chip states byte by byte");

// The one chip the functions below act on. The driver swaps channel copies
// in and out of it.
extern YM2612_State YM2612;

// ---------------------------------------------------------------------------
// Tables (global, shared by every copy of the record)
// ---------------------------------------------------------------------------

// Amplitude of an attenuation in envelope steps, (2^28-1) / 10^(i*0.0235/20)
// for i <= 3327, 0 beyond; the second half (12288 + i) is the negative.
extern int32_t TL_TAB[24576];
// Per sine position, an index into TL_TAB: TL_TAB[SIN_TAB[p] + e] is the
// operator output at position p and attenuation e.
extern int32_t SIN_TAB[4096];
// Attenuation for Env_Count >> 16: 0-4095 attack curve, 4096-8191 linear
// decay, 8192 = 4095.
extern int32_t ENV_TAB[8200];
// For an attenuation j, the attack-section Env_Count with that attenuation.
extern int32_t DECAY_TO_ATTACK[4104];
extern const int32_t SL_TAB[16];
// Phase increment of each F-number at block 7 before the multiple.
extern uint32_t FINC_TAB[2048];
extern int32_t AR_TAB[128];
extern int32_t DR_TAB[96];
extern const int32_t NULL_RATE[32];
extern int32_t DT_TAB[8][32];
extern int32_t LFO_ENV_TAB[1024];    // tremolo depth 0..501
extern int32_t LFO_FREQ_TAB[1024];   // vibrato value -511..511
extern int32_t LFO_INC_TAB[8];       // LFO_Step per LFO frequency setting
extern const uint32_t DT_DEF_TAB[4][32];
extern const int32_t FKEY_TAB[16];
extern const int32_t LFO_AMS_TAB[4];
extern const int32_t LFO_FMS_TAB[8];

// Working storage of one render call (rebuilt every call, never copied).
constexpr int YM_LFO_BUFFER_SIZE = 2000;
extern int32_t LFO_ENV_UP[YM_LFO_BUFFER_SIZE];
extern int32_t LFO_FREQ_UP[YM_LFO_BUFFER_SIZE];

// Switch read by YM2612_DacAndTimers_Update; starts at 0, nothing changes it.
extern int32_t DAC_Enable;

// ---------------------------------------------------------------------------
// Set-up and the register interface
// ---------------------------------------------------------------------------

// Builds every table for a clock and output rate and resets the record as
// the chip `model` (YM_Model; any other value is the classic model).
// Returns 1 (changing nothing) when clock or rate is 0, else 0.
int YM2612_Init(int clock, int rate, int interpolation, int32_t model = YM_MODEL_CLASSIC);
// True for the hardware models, which sound the DAC (0x2A) themselves; the
// classic model leaves it to the VGM player.
bool YM2612_SoundsDac();
int YM2612_End();
int YM2612_Reset();
int YM2612_Read();

// port: 0 address bank 1, 1 data bank 1, 2 address bank 2, 3 data bank 2.
// Returns 0 applied, 1 ignored (second-bank address below 0x30),
// 2 skipped (value equal to the register image).
int YM2612_Write(uint8_t port, uint8_t data);

int YM_SET(int address, uint8_t data);
int SLOT_SET(int address, uint8_t data);
int CHANNEL_SET(int address, uint8_t data);
void KEY_ON(YM_Channel& channel, int slot);
void KEY_OFF(YM_Channel& channel, int slot);
void CALC_FINC_CH(YM_Channel& channel);
void CALC_FINC_SL(YM_Slot& slot, int base, int keyCode);

// ---------------------------------------------------------------------------
// Sample generation, timers, DAC
// ---------------------------------------------------------------------------

// Adds `length` output samples into buffers[0] (left) and buffers[1] (right).
// Which channels render is decided once per call, before the first sample:
// a channel whose carriers have all finished is skipped for the whole call,
// and one whose carriers finish during the call sounds to its end.
// `muted` leaves voices out of the output and nothing else (bit c: FM
// channel c + 1; YM_MUTE_DAC: the DAC, which only the hardware models sound
// here; see chips/opn2.h). In the classic model a muted channel's output
// masks are closed for the call.
void YM2612_Update(int32_t* const* buffers, int length, uint32_t muted = 0);
// The same `length` samples, with the same effect on the record, as
// `length` calls of YM2612_Update with length 1 on consecutive entries
// (the silence skip decided before every sample), in one call: what the
// players need between two register writes.
void YM2612_UpdateSampleBySample(int32_t* const* buffers, int length, uint32_t muted = 0);
void YM2612_DacAndTimers_Update(int32_t* const* buffers, int length);
void CSM_Key_Control();

// Envelope phase changes, called by the renderer when a slot's Env_Count
// reaches its Env_Limit; ENV_NEXT_EVENT is indexed by Env_Phase (4-7 never
// occur and do nothing).
using YM_EnvelopeHandler = void (*)(YM_Slot& slot);
extern const YM_EnvelopeHandler ENV_NEXT_EVENT[8];
void Env_Attack_Next(YM_Slot& slot);
void Env_Decay_Next(YM_Slot& slot);
void Env_Substain_Next(YM_Slot& slot);
void Env_Release_Next(YM_Slot& slot);
void Env_NULL_Next(YM_Slot& slot);

// ---------------------------------------------------------------------------
// The driver's extensions
// ---------------------------------------------------------------------------

void YM_MultiplyPitch(int8_t channel, float factor);
void YM_AddPitch(int8_t channel, int16_t offset);
void FadeVolumeYM2612(int8_t channel, int8_t slot, uint8_t amount);
void BackupTL(int8_t channel);
int GetALG(int8_t channel);
int GetDAC();
int YM2612_Save(uint8_t destination[512]);
int YM2612_Restore(const uint8_t source[512]);
