// The YM2612's timers, DAC output and CSM key-on, and the operations the
// driver adds to the chip: pitch changes, the operator volume fade, two
// queries and a snapshot of the register image.
//
// Everything that changes the chip here goes through YM2612_Write, so the
// register image always matches the state and the duplicate filter applies.
// The extensions act on whichever chip model the record holds; only where
// they read a register field do the models differ.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "chips/chip_math.h"
#include "chips/ym2612.h"

namespace {

bool ValidChannel(int channel) { return channel >= 0 && channel < 6; }

bool Classic() { return YM2612.Model == YM_MODEL_CLASSIC; }

// A channel's F-number and block as the chip holds them.
struct Frequency {
    uint32_t fnum;
    uint32_t block;
};
Frequency ChannelFrequency(int channel) {
    if (Classic()) {
        const YM_Channel& ch = YM2612.Channels[channel];
        return {static_cast<uint32_t>(ch.Fnum[0]), static_cast<uint32_t>(ch.Block[0])};
    }
    const OPN2_Channel& ch = YM2612.Hw.channels[channel];
    return {ch.fnum, ch.block};
}

// Channels 1-3 live in the first bank (ports 0/1), channels 4-6 in the second
// (ports 2/3), at the same register offsets.
void WriteChannelRegister(int channel, int reg, uint8_t data) {
    const uint8_t addressPort = channel < 3 ? 0 : 2;
    YM2612_Write(addressPort, static_cast<uint8_t>(reg + channel % 3));
    YM2612_Write(static_cast<uint8_t>(addressPort + 1), data);
}

// Writes an F-number and block pair, high byte first: the chip holds that
// byte in a latch until the low byte arrives (the classic model applies each
// at once, and ends up the same). A value of 2048 or more does not rescale:
// the block grows by the whole 2048s and the F-number keeps its low eleven
// bits; only three bits of block reach the register.
void WriteFrequency(int channel, uint32_t fnum, uint32_t block) {
    if (fnum > 0x7FF) {
        block += fnum >> 11;
        fnum &= 0x7FF;
    }
    WriteChannelRegister(channel, 0xA4, static_cast<uint8_t>(((block << 3) | (fnum >> 8)) & 0xFF));
    WriteChannelRegister(channel, 0xA0, static_cast<uint8_t>(fnum & 0xFF));
}

// Timer counters go down by a whole call's worth of time at once. A long
// run (or many runs without an overflow being paid back) could push the
// counter below what 32 bits hold; it saturates instead of wrapping round to
// a large positive count, which would silence the timer for ages.
int32_t CountDown(int32_t count, int64_t elapsed) {
    const int64_t next = static_cast<int64_t>(count) - elapsed;
    return static_cast<int32_t>(std::clamp<int64_t>(next, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Timers, DAC output, CSM
// ---------------------------------------------------------------------------

// Lets `length` output samples of time pass for the timers and adds the held
// DAC sample to the output with channel 6's panning. Timer units: 4096 per
// chip sample (144 clock cycles); Timer_Step of them pass per output sample.
// A timer reloads at most once per call, so a call longer than its period
// leaves the counter at or below 0 and it overflows again on the next call.
void YM2612_DacAndTimers_Update(int32_t* const* buffers, int length) {
    // The hardware models run their timers and sound their DAC as they render.
    if (!Classic()) return;
    YM2612_State& chip = YM2612;
    if (chip.DAC_Switch && chip.DAC_Sample && DAC_Enable) {
        const YM_Channel& ch6 = chip.Channels[5];
        const int32_t left = chip.DAC_Sample & ch6.Left_Mask;
        const int32_t right = chip.DAC_Sample & ch6.Right_Mask;
        for (int i = 0; i < length; ++i) {
            buffers[0][i] = chip_math::WrapAdd(buffers[0][i], left);
            buffers[1][i] = chip_math::WrapAdd(buffers[1][i], right);
        }
    }

    // Timer_Step x length in 64 bits, so that long runs cannot wrap; a
    // negative length lets no time pass.
    const int64_t elapsed = std::max<int64_t>(static_cast<int64_t>(chip.Timer_Step) * length, 0);

    if (chip.Mode_Reg & 1) {
        chip.TimerA_Count = CountDown(chip.TimerA_Count, elapsed);
        if (chip.TimerA_Count <= 0) {
            chip.Status_Flags |= (chip.Mode_Reg & 4) >> 2;
            chip.TimerA_Count = chip_math::WrapAdd(chip.TimerA_Count, chip.TimerA_Period);
            // CSM: timer A's overflow keys channel 3 on, which speech and
            // effect drivers use to restart a note at a fixed rate.
            if (chip.Mode_Reg & 0x80) CSM_Key_Control();
        }
    }

    if (chip.Mode_Reg & 2) {
        chip.TimerB_Count = CountDown(chip.TimerB_Count, elapsed);
        if (chip.TimerB_Count <= 0) {
            chip.Status_Flags |= (chip.Mode_Reg & 8) >> 2;
            chip.TimerB_Count = chip_math::WrapAdd(chip.TimerB_Count, chip.TimerB_Period);
        }
    }
}

// Keys on all four operators of channel 3. Like any key-on it restarts only
// operators in release; nothing keys them off again.
void CSM_Key_Control() {
    YM_Channel& ch3 = YM2612.Channels[2];
    for (int s = 0; s < 4; ++s) KEY_ON(ch3, s);
}

// ---------------------------------------------------------------------------
// The driver's extensions
// ---------------------------------------------------------------------------

// Scales the channel's frequency. The product is computed in single
// precision, as the float factor implies, and truncated; it saturates to the
// unsigned 32-bit range (a negative, NaN or huge factor gives 0 or the
// largest value rather than an undefined conversion).
void YM_MultiplyPitch(int8_t channel, float factor) {
    if (!ValidChannel(channel)) return;
    const Frequency f = ChannelFrequency(channel);
    const float product = static_cast<float>(f.fnum) * factor;
    WriteFrequency(channel, chip_math::TruncToUint32(product), f.block);
}

// Shifts the channel's F-number by a signed offset. A sum below 0 seen as
// unsigned exceeds 0x7FF, so the block steps down (modulo 8) and the F-number
// becomes sum + 2048.
void YM_AddPitch(int8_t channel, int16_t offset) {
    if (!ValidChannel(channel)) return;
    const Frequency f = ChannelFrequency(channel);
    const uint32_t sum = f.fnum + static_cast<uint32_t>(static_cast<int32_t>(offset));
    WriteFrequency(channel, sum, f.block);
}

// Attenuates one operator by `amount` total-level steps (0.75 dB each) from
// the level BackupTL saved, down to silence at 127.
void FadeVolumeYM2612(int8_t channel, int8_t slot, uint8_t amount) {
    if (!ValidChannel(channel) || slot < 0 || slot > 3) return;
    const int32_t saved = Classic() ? YM2612.Channels[channel].Slots[slot].Saved_TL
                                    : YM2612.Hw.channels[channel].op[slot].savedTotalLevel;
    const int32_t level = saved + amount;
    WriteChannelRegister(channel, 0x40 + 4 * slot, static_cast<uint8_t>(std::min(level, 127)));
}

void BackupTL(int8_t channel) {
    if (!ValidChannel(channel)) return;
    if (!Classic()) {
        for (OPN2_Operator& op : YM2612.Hw.channels[channel].op) op.savedTotalLevel = op.totalLevel;
        return;
    }
    for (YM_Slot& slot : YM2612.Channels[channel].Slots) slot.Saved_TL = slot.Total_Level;
}

int GetALG(int8_t channel) {
    if (!ValidChannel(channel)) return 0;
    return Classic() ? YM2612.Channels[channel].Algorithm : YM2612.Hw.channels[channel].algorithm;
}

int GetDAC() { return (Classic() ? YM2612.DAC_Switch : YM2612.Hw.dacEnabled) ? 1 : 0; }

// The snapshot is the register image: the first bank's 256 bytes, then the
// second's. In the classic model registers not written since reset hold -1
// and save as 0xFF; the hardware models keep the bytes written, 0 after
// reset.
int YM2612_Save(uint8_t destination[512]) {
    if (!Classic()) {
        std::memcpy(destination, YM2612.Hw.regs, 512);
        return 0;
    }
    for (int i = 0; i < 256; ++i) {
        destination[i] = static_cast<uint8_t>(YM2612.Regs[0][i] & 0xFF);
        destination[256 + i] = static_cast<uint8_t>(YM2612.Regs[1][i] & 0xFF);
    }
    return 0;
}

// Replays a snapshot through the normal write path after a reset, every
// register in address order (key on/off, timers and DAC included). Phases
// and envelope progress are not in the image: envelopes start afresh.
//
// The real chip holds a frequency's high byte (0xA4-0xA6, 0xAC-0xAE) in one
// latch, shared by all channels, until the low byte (0xA0-0xA2, 0xA8-0xAA)
// comes; the hardware models do the same. For them each high byte is
// replayed just before its low byte, or every low byte would take the
// reset latch. The classic model applies each half as it comes, in address
// order as always.
int YM2612_Restore(const uint8_t source[512]) {
    YM2612_Reset();
    const bool latched = !Classic();
    auto replay = [&](int bank, int reg) {
        YM2612_Write(2 * bank, static_cast<uint8_t>(reg));
        YM2612_Write(2 * bank + 1, source[256 * bank + reg]);
    };
    for (int i = 0; i < 256; ++i) {
        const bool low = (i & 0xF4) == 0xA0, high = (i & 0xF4) == 0xA4;
        if (latched && high) continue;
        for (int bank = 0; bank < 2; ++bank) {
            if (latched && low) replay(bank, i + 4);
            replay(bank, i);
        }
    }
    return 0;
}
