// The YM2612's register interface: the four ports, the register image, the
// global, operator and channel registers, key on and off, the recalculation
// of phase and envelope increments, reset and the status read.
//
// The chip has two banks of 256 registers, reached through an address port
// and a data port each (ports 0/1 first bank, 2/3 second bank). The global
// registers 0x22-0x2B exist only in the first bank. Operator registers
// 0x30-0x9F hold one byte per operator: bits 0-1 of the address pick the
// channel within the bank (3 names none), bits 2-3 the operator slot.
// Channel registers 0xA0-0xB6 hold one byte per channel.
#include <algorithm>

#include "chips/chip_math.h"
#include "chips/ym2612.h"

namespace {

constexpr int32_t kAttackEnd = 0x10000000;   // first decay-section counter value
constexpr int32_t kEnvelopeEnd = 0x20000000; // silence, where every envelope parks

constexpr int kChannel3 = 2;

// Tells the renderer to recalculate the channel's four phase and envelope
// increments before its next sample.
void MarkStale(YM_Channel& channel) { channel.Slots[0].Phase_Inc = -1; }

int32_t KeyCode(int32_t fnum, int32_t block) { return (block << 2) | FKEY_TAB[fnum >> 7]; }

// An 8-bit DAC value as a signed sample centred on 128, scaled by 2^7.
int32_t DacSample(uint8_t data) { return (static_cast<int32_t>(data) - 128) * 128; }

// Timer A counts (1024 - A) chip samples of 4096 units each. Its counter
// restarts only when the setting actually changes.
void UpdateTimerA() {
    const int32_t period = (1024 - YM2612.TimerA_Value) << 12;
    if (YM2612.TimerA_Period != period) {
        YM2612.TimerA_Period = period;
        YM2612.TimerA_Count = period;
    }
}

// The row of an envelope rate table that a 5-bit rate setting selects, read
// from entry 2*rate on so that Rates[KS_Rate] adds the key scaling. A setting
// of 0 stops the phase whatever the key scaling.
const int32_t* RateRow(const int32_t* table, int rate) { return rate == 0 ? NULL_RATE : table + 2 * rate; }

// The envelope step in force follows the phase; a sustain or release that has
// already reached silence keeps its step of 0.
void FollowPhase(YM_Slot& slot) {
    switch (slot.Env_Phase) {
    case 0: slot.Env_Step = slot.Attack_Step; break;
    case 1: slot.Env_Step = slot.Decay_Step; break;
    case 2:
        if (slot.Env_Count < kEnvelopeEnd) slot.Env_Step = slot.Sustain_Step;
        break;
    case 3:
        if (slot.Env_Count < kEnvelopeEnd) slot.Env_Step = slot.Release_Step;
        break;
    default: break;
    }
}

// 0xA0-0xA2 / 0xA8-0xAA  ffff ffff  F-number low 8 bits
void SetFnumLow(YM_Channel& channel, int n, uint8_t data) {
    channel.Fnum[n] = (channel.Fnum[n] & 0x700) + data;
    channel.Key_Code[n] = KeyCode(channel.Fnum[n], channel.Block[n]);
}

// 0xA4-0xA6 / 0xAC-0xAE  --bb bfff  block, F-number high 3 bits
// The hardware latches the high byte until the low byte is written; this
// model applies each half at once, which only matters between the two writes.
void SetFnumHigh(YM_Channel& channel, int n, uint8_t data) {
    channel.Fnum[n] = ((data & 7) << 8) + (channel.Fnum[n] & 0xFF);
    channel.Block[n] = (data >> 3) & 7;
    channel.Key_Code[n] = KeyCode(channel.Fnum[n], channel.Block[n]);
}

}  // namespace

// Port 0/2 latch an address, port 1/3 write data to the latched register of
// the first/second bank. Registers 0x30 and up are filtered: a value equal to
// the register image is skipped, as chip logs repeat writes freely and most
// handlers would redo work (or restart state) for nothing. The global
// registers below 0x30 are never filtered, because key on/off, the DAC and
// the timer flags act on every write. The second bank has no global
// registers, so its writes below 0x30 are ignored.
int YM2612_Write(uint8_t port, uint8_t data) {
    if (YM2612.Model != YM_MODEL_CLASSIC) {
        OPN2_Write(YM2612.Hw, port, data);
        return 0;
    }
    switch (port & 3) {
    case 0:
        YM2612.Address_Port0 = data;
        return 0;
    case 2:
        YM2612.Address_Port1 = data;
        return 0;
    case 1: {
        const int a = YM2612.Address_Port0 & 0xFF;
        if (a == 0x2A) {
            // DAC samples stream at several kHz: the hot path skips the image.
            YM2612.DAC_Sample = DacSample(data);
            return 0;
        }
        if (a < 0x30) {
            YM2612.Regs[0][a] = data;
            YM_SET(a, data);
            return 0;
        }
        if (YM2612.Regs[0][a] == data) return 2;
        YM2612.Regs[0][a] = data;
        if (a < 0xA0) {
            SLOT_SET(a, data);
        } else {
            CHANNEL_SET(a, data);
        }
        return 0;
    }
    default: {
        const int a = YM2612.Address_Port1 & 0xFF;
        if (a < 0x30) return 1;
        if (YM2612.Regs[1][a] == data) return 2;
        YM2612.Regs[1][a] = data;
        if (a < 0xA0) {
            SLOT_SET(0x100 + a, data);
        } else {
            CHANNEL_SET(0x100 + a, data);
        }
        return 0;
    }
    }
}

// The global registers of the first bank.
int YM_SET(int address, uint8_t data) {
    switch (address) {
    case 0x22:
        // 0x22  ---- eccc  LFO enable, frequency
        // Enabling (or changing the frequency) lets the counter run on from
        // where it was; disabling stops it at the start of its cycle.
        if (data & 8) {
            YM2612.LFO_Step = LFO_INC_TAB[data & 7];
        } else {
            YM2612.LFO_Counter = 0;
            YM2612.LFO_Step = 0;
        }
        break;

    case 0x24:
        // 0x24  aaaa aaaa  timer A bits 9-2
        YM2612.TimerA_Value = (data << 2) | (YM2612.TimerA_Value & 3);
        UpdateTimerA();
        break;

    case 0x25:
        // 0x25  ---- --aa  timer A bits 1-0
        YM2612.TimerA_Value = (YM2612.TimerA_Value & 0x3FC) | (data & 3);
        UpdateTimerA();
        break;

    case 0x26: {
        // 0x26  bbbb bbbb  timer B: 16 * (256 - B) chip samples
        YM2612.TimerB_Value = data;
        const int32_t period = (256 - data) << 16;
        if (YM2612.TimerB_Period != period) {
            YM2612.TimerB_Period = period;
            YM2612.TimerB_Count = period;
        }
        break;
    }

    case 0x27:
        // 0x27  mmrr eell  mode (bit 7 CSM, bit 6 channel-3 special), reset
        //                  flag B/A, enable flag B/A, run timer B/A
        // Entering or leaving the special mode changes where channel 3's
        // operators take their frequencies from.
        if ((data ^ YM2612.Mode_Reg) & 0x40) MarkStale(YM2612.Channels[kChannel3]);
        // A flag survives only while its enable bit is set and its reset bit clear.
        YM2612.Status_Flags &= (data >> 2) & ~(data >> 4);
        YM2612.Mode_Reg = data;
        break;

    case 0x28: {
        // 0x28  ssss -ccc  key on/off: operators 4 3 2 1, channel (0-2, 4-6)
        int c = data & 3;
        if (c == 3) return 1;
        if (data & 4) c += 3;
        YM_Channel& channel = YM2612.Channels[c];
        // Operators 1, 2, 3, 4 are slots 0, 2, 1, 3.
        static constexpr int kSlotOfOperator[4] = {0, 2, 1, 3};
        for (int op = 0; op < 4; ++op) {
            if (data & (0x10 << op)) {
                KEY_ON(channel, kSlotOfOperator[op]);
            } else {
                KEY_OFF(channel, kSlotOfOperator[op]);
            }
        }
        break;
    }

    case 0x2A:
        // 0x2A  dddd dddd  DAC sample, unsigned around 128
        YM2612.DAC_Sample = DacSample(data);
        break;

    case 0x2B:
        // 0x2B  d--- ----  DAC replaces channel 6
        YM2612.DAC_Switch = data & 0x80;
        break;

    default:
        // 0x23, 0x29 and everything outside 0x22-0x2B: no function.
        break;
    }
    return 0;
}

// A key-on restarts an operator only from its release: the phase starts over
// and the attack resumes from the attenuation the release had reached (the
// attack curve's point of equal level), or from silence when Restart_Mask was
// cleared by an algorithm change.
void KEY_ON(YM_Channel& channel, int s) {
    YM_Slot& slot = channel.Slots[s];
    if (slot.Env_Phase != 3) return;
    slot.Phase_Acc = 0;
    slot.Env_Count = DECAY_TO_ATTACK[ENV_TAB[slot.Env_Count >> 16]] & slot.Restart_Mask;
    slot.Restart_Mask = -1;
    slot.Env_Step = slot.Attack_Step;
    slot.Env_Limit = kAttackEnd;
    slot.Env_Phase = 0;
}

// A key-off moves any sounding phase to the release. The release runs in the
// decay section, so an attack is first converted to the decay-section point
// of the same attenuation.
void KEY_OFF(YM_Channel& channel, int s) {
    YM_Slot& slot = channel.Slots[s];
    if (slot.Env_Phase == 3) return;
    if (slot.Env_Count < kAttackEnd) slot.Env_Count = (ENV_TAB[slot.Env_Count >> 16] << 16) + kAttackEnd;
    if (slot.SSG_Mode & 4) {
        // SSG-EG inversion ends with the key: the level the note was heard
        // at becomes the real level, so the release starts there instead of
        // jumping. This model mirrors the total level with the envelope
        // (4095 - envelope - TL), so the envelope to keep is that minus TL
        // once more; where the mirrored level lies above the total level
        // the release starts from full envelope level.
        const int32_t mirrored = 4095 - ENV_TAB[slot.Env_Count >> 16] - 2 * slot.TL_Steps;
        slot.Env_Count = (std::clamp(mirrored, 0, 4095) << 16) + kAttackEnd;
    }
    slot.Env_Step = slot.Release_Step;
    slot.Env_Limit = kEnvelopeEnd;
    slot.Env_Phase = 3;
}

// Operator registers 0x30-0x9F; address carries 0x100 for the second bank.
int SLOT_SET(int address, uint8_t data) {
    int c = address & 3;
    if (c == 3) return 1;
    if (address & 0x100) c += 3;
    YM_Channel& channel = YM2612.Channels[c];
    YM_Slot& slot = channel.Slots[(address >> 2) & 3];

    switch (address & 0xF0) {
    case 0x30:
        // 0x30  -ddd mmmm  detune, multiple (0 means 1/2)
        slot.Multiple = (data & 15) ? 2 * (data & 15) : 1;
        slot.Detune_Row = DT_TAB[(data >> 4) & 7];
        MarkStale(channel);
        break;

    case 0x40:
        // 0x40  -ttt tttt  total level, 0.75 dB per step
        slot.Total_Level = data & 0x7F;
        slot.TL_Steps = slot.Total_Level << 5;
        break;

    case 0x50:
        // 0x50  kk-a aaaa  key scale, attack rate
        // The new key scaling reaches the four steps at the next recalculation.
        slot.KS_Shift = 3 - (data >> 6);
        MarkStale(channel);
        slot.Attack_Rates = RateRow(AR_TAB, data & 31);
        slot.Attack_Step = slot.Attack_Rates[slot.KS_Rate];
        if (slot.Env_Phase == 0) slot.Env_Step = slot.Attack_Step;
        break;

    case 0x60:
        // 0x60  a--d dddd  tremolo on, first decay rate
        slot.AM_On = data & 0x80;
        slot.AM_Shift = slot.AM_On ? channel.AM_Sens : 31;
        slot.Decay_Rates = RateRow(DR_TAB, data & 31);
        slot.Decay_Step = slot.Decay_Rates[slot.KS_Rate];
        if (slot.Env_Phase == 1) slot.Env_Step = slot.Decay_Step;
        break;

    case 0x70:
        // 0x70  ---d dddd  second decay (sustain) rate
        slot.Sustain_Rates = RateRow(DR_TAB, data & 31);
        slot.Sustain_Step = slot.Sustain_Rates[slot.KS_Rate];
        if (slot.Env_Phase == 2 && slot.Env_Count < kEnvelopeEnd) slot.Env_Step = slot.Sustain_Step;
        break;

    case 0x80:
        // 0x80  ssss rrrr  sustain level, release rate
        // The 4-bit release rate is the 5-bit rate 2*RR+1. A decay in
        // progress keeps the sustain level it started with.
        slot.Sustain_Level = SL_TAB[data >> 4];
        slot.Release_Rates = DR_TAB + 4 * (data & 15) + 2;
        slot.Release_Step = slot.Release_Rates[slot.KS_Rate];
        if (slot.Env_Phase == 3 && slot.Env_Count < kEnvelopeEnd) slot.Env_Step = slot.Release_Step;
        break;

    case 0x90:
        // 0x90  ---- eiah  SSG-EG: enable, invert, alternate, hold
        slot.SSG_Mode = (data & 8) ? (data & 15) : 0;
        break;

    default: break;
    }
    return 0;
}

// Channel registers 0xA0-0xB6; address carries 0x100 for the second bank.
int CHANNEL_SET(int address, uint8_t data) {
    const int c = address & 3;
    if (c == 3) return 1;
    const bool secondBank = (address & 0x100) != 0;
    YM_Channel& channel = YM2612.Channels[secondBank ? c + 3 : c];
    YM_Channel& channel3 = YM2612.Channels[kChannel3];

    switch (address & 0xFC) {
    case 0xA0:
        SetFnumLow(channel, 0, data);
        MarkStale(channel);
        break;

    case 0xA4:
        SetFnumHigh(channel, 0, data);
        MarkStale(channel);
        break;

    case 0xA8:
        // Channel-3 special mode frequencies exist only in the first bank:
        // 0xA8 operator 3, 0xA9 operator 1, 0xAA operator 2 (Fnum[1..3]);
        // operator 4 keeps the channel's own 0xA2.
        if (secondBank) break;
        SetFnumLow(channel3, c + 1, data);
        MarkStale(channel3);
        break;

    case 0xAC:
        if (secondBank) break;
        SetFnumHigh(channel3, c + 1, data);
        MarkStale(channel3);
        break;

    case 0xB0:
        // 0xB0  --ff faaa  feedback, algorithm
        // A new connection makes each operator's next attack start from
        // silence. Feedback 0 gives a shift of 9, not "off": the hardware's
        // operator 1 always feeds back a little.
        if ((data & 7) != channel.Algorithm) {
            channel.Algorithm = data & 7;
            for (YM_Slot& slot : channel.Slots) slot.Restart_Mask = 0;
        }
        channel.Feedback_Shift = 9 - ((data >> 3) & 7);
        break;

    case 0xB4:
        // 0xB4  lraa -fff  left, right, tremolo depth (AMS), vibrato depth (FMS)
        channel.Left_Mask = (data & 0x80) ? -1 : 0;
        channel.Right_Mask = (data & 0x40) ? -1 : 0;
        channel.AM_Sens = LFO_AMS_TAB[(data >> 4) & 3];
        channel.PM_Sens = LFO_FMS_TAB[data & 7];
        for (YM_Slot& slot : channel.Slots) slot.AM_Shift = slot.AM_On ? channel.AM_Sens : 31;
        break;

    default: break;
    }
    return 0;
}

// Phase increment of a whole channel from its own frequency.
void CALC_FINC_CH(YM_Channel& channel) {
    const int32_t base = static_cast<int32_t>(FINC_TAB[channel.Fnum[0]] >> (7 - channel.Block[0]));
    for (YM_Slot& slot : channel.Slots) CALC_FINC_SL(slot, base, channel.Key_Code[0]);
}

// One operator's phase increment, (base + detune) * 2*MUL, and its envelope
// steps for the key code; the steps are looked up again only when the
// key-scaled rate offset changes.
void CALC_FINC_SL(YM_Slot& slot, int base, int keyCode) {
    slot.Phase_Inc = chip_math::WrapMul(chip_math::WrapAdd(base, slot.Detune_Row[keyCode]), slot.Multiple);

    const int32_t r = keyCode >> slot.KS_Shift;
    if (r == slot.KS_Rate) return;
    slot.KS_Rate = r;
    slot.Attack_Step = slot.Attack_Rates[r];
    slot.Decay_Step = slot.Decay_Rates[r];
    slot.Sustain_Step = slot.Sustain_Rates[r];
    slot.Release_Step = slot.Release_Rates[r];
    FollowPhase(slot);
}

// Silences every operator and writes every register of both banks with its
// power-on value through the normal write path, so the derived state and
// the register image agree.
int YM2612_Reset() {
    YM2612_State& chip = YM2612;
    if (chip.Model != YM_MODEL_CLASSIC) {
        OPN2_Reset(chip.Hw, chip.Model);
        return 0;
    }
    chip.Status_Flags = 0;
    chip.Address_Port0 = 0;
    chip.Address_Port1 = 0;
    chip.LFO_Counter = 0;
    chip.TimerA_Value = 0;
    chip.TimerA_Period = 0;
    chip.TimerA_Count = 0;
    chip.TimerB_Value = 0;
    chip.TimerB_Period = 0;
    chip.TimerB_Count = 0;
    chip.DAC_Switch = 0;
    chip.DAC_Sample = 0;
    chip.Interp_Count = 0;

    for (YM_Channel& channel : chip.Channels) {
        channel.Op1_Out[0] = 0;
        channel.Op1_Out[1] = 0;
        channel.Prev_Out = 0;
        channel.Out = 0;
        channel.Left_Mask = -1;
        channel.Right_Mask = -1;
        channel.Algorithm = 0;
        // Out of the 0-7 feedback range, so the 0xB0 writes below always apply.
        channel.Feedback_Shift = 31;
        channel.PM_Sens = 0;
        channel.AM_Sens = 0;
        for (int n = 0; n < 4; ++n) {
            channel.Fnum[n] = 0;
            channel.Block[n] = 0;
            channel.Key_Code[n] = 0;
        }
        for (YM_Slot& slot : channel.Slots) {
            slot.Phase_Acc = 0;
            slot.Phase_Inc = 0;
            slot.Env_Count = kEnvelopeEnd;
            slot.Env_Step = 0;
            slot.Env_Limit = 0;
            slot.Env_Phase = 3;
            slot.Restart_Mask = 0;
        }
    }

    // An image of "never written" lets none of the writes below be filtered.
    for (auto& bank : chip.Regs) {
        for (int32_t& reg : bank) reg = -1;
    }

    // Both sides on, no LFO sensitivity.
    for (int r = 0xB6; r >= 0xB4; --r) {
        YM2612_Write(0, static_cast<uint8_t>(r));
        YM2612_Write(2, static_cast<uint8_t>(r));
        YM2612_Write(1, 0xC0);
        YM2612_Write(3, 0xC0);
    }
    // Every other register from algorithm/feedback down to the LFO: 0.
    for (int r = 0xB2; r >= 0x22; --r) {
        YM2612_Write(0, static_cast<uint8_t>(r));
        YM2612_Write(2, static_cast<uint8_t>(r));
        YM2612_Write(1, 0);
        YM2612_Write(3, 0);
    }
    // The DAC at its centre value: silence.
    YM2612_Write(0, 0x2A);
    YM2612_Write(1, 0x80);
    return 0;
}

int YM2612_Read() { return YM2612.Model != YM_MODEL_CLASSIC ? OPN2_Read(YM2612.Hw) : YM2612.Status_Flags; }
