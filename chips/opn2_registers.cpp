// The register interface of the hardware FM model: the ports, the register
// fields, power-on state and the status read.
//
// Writes only record what the registers say and mark what must be worked
// out again (a channel's frequencies and rates); the render applies them
// before its next sample, as the chip takes them at its next sample. Key
// on/off is sampled by the chip once per sample, so writes with no time
// between them act together: a key-off and key-on in one instant are no
// new key-on.
#include <cstring>

#include "chips/opn2.h"
#include "chips/opn2_envelope.h"
#include "chips/opn2_internal.h"
#include "chips/opn2_operator.h"
#include "chips/opn2_phase.h"

namespace {

constexpr int kChannel3 = 2;

// Channel-3 special frequencies: 0xA8 + n feeds slot kSpecialSlot[n]
// (0xA8 operator 3, 0xA9 operator 1, 0xAA operator 2).
constexpr int kSpecialSlot[3] = {1, 0, 2};
// 0x28 bits 4-7 key operators 1, 2, 3, 4: slots 0, 2, 1, 3.
constexpr int kSlotOfKeyBit[4] = {0, 2, 1, 3};

void MarkAllStale(OPN2_State& chip) {
    for (OPN2_Channel& channel : chip.channels) channel.stale = 1;
}

void WriteGlobal(OPN2_State& chip, uint8_t address, uint8_t data) {
    switch (address) {
        case 0x22: {
            const bool enable = (data & 8) != 0;
            const int rate = data & 7;
            // Off holds the counter at 0; on again starts from there.
            if (!enable) chip.lfoCounter = 0;
            if (!enable || !chip.lfoEnabled || chip.lfoWait > opn2::kLfoPeriod[rate]) {
                chip.lfoWait = opn2::kLfoPeriod[rate];
            }
            chip.lfoEnabled = enable;
            chip.lfoRate = static_cast<uint8_t>(rate);
            MarkAllStale(chip);  // vibrato and tremolo follow the counter
            break;
        }
        case 0x24: chip.timerA = (data << 2) | (chip.timerA & 3); break;
        case 0x25: chip.timerA = (chip.timerA & 0x3FC) | (data & 3); break;
        case 0x26: chip.timerB = data; break;
        case 0x27: {
            // A timer loads its period when it is started.
            if ((data & 1) && !(chip.mode & 1)) chip.timerACount = 1024 - chip.timerA;
            if ((data & 2) && !(chip.mode & 2)) chip.timerBCount = 256 - chip.timerB;
            chip.status &= static_cast<uint8_t>(~((data >> 4) & 3));
            if (((data ^ chip.mode) & 0xC0) != 0) chip.channels[kChannel3].stale = 1;
            chip.mode = data;
            chip.keysChanged = 1;  // CSM may have been switched
            break;
        }
        case 0x28: {
            int c = data & 3;
            if (c == 3) break;  // no channel
            if (data & 4) c += 3;
            OPN2_Channel& channel = chip.channels[c];
            for (int bit = 0; bit < 4; ++bit) {
                channel.op[kSlotOfKeyBit[bit]].keyRegister = (data >> (4 + bit)) & 1;
            }
            chip.keysChanged = 1;
            break;
        }
        case 0x2A: chip.dacData = data; break;
        case 0x2B: chip.dacEnabled = (data & 0x80) ? 1 : 0; break;
        case 0x2C: chip.dacTestBit = (data >> 3) & 1; break;
        default: break;
    }
}

void WriteOperator(OPN2_State& chip, int bank, uint8_t address, uint8_t data) {
    const int c = address & 3;
    if (c == 3) return;
    OPN2_Channel& channel = chip.channels[c + 3 * bank];
    OPN2_Operator& op = channel.op[(address >> 2) & 3];
    switch (address & 0xF0) {
        case 0x30:
            op.detune = (data >> 4) & 7;
            op.multiple = data & 15;
            break;
        case 0x40: op.totalLevel = data & 0x7F; break;
        case 0x50:
            op.keyScale = data >> 6;
            op.attackRate = data & 31;
            break;
        case 0x60:
            op.amOn = data >> 7;
            op.decayRate = data & 31;
            break;
        case 0x70: op.sustainRate = data & 31; break;
        case 0x80:
            op.sustainLevel = data >> 4;
            op.releaseRate = data & 15;
            break;
        case 0x90: op.ssg = data & 15; break;
        default: break;
    }
    channel.stale = 1;
}

void WriteChannel(OPN2_State& chip, int bank, uint8_t address, uint8_t data) {
    const int c = address & 3;
    if (c == 3) return;
    OPN2_Channel& channel = chip.channels[c + 3 * bank];
    switch (address & 0xFC) {
        case 0xA0:
            // Decision: one latch for the whole chip that keeps its value
            // after use (the die's); the low byte applies it.
            channel.fnum = static_cast<uint16_t>(((chip.frequencyLatch & 7) << 8) | data);
            channel.block = (chip.frequencyLatch >> 3) & 7;
            channel.stale = 1;
            break;
        case 0xA4: chip.frequencyLatch = data; break;
        case 0xA8:
            if (bank != 0) break;
            chip.specialFnum[kSpecialSlot[c]] = static_cast<uint16_t>(((chip.specialLatch & 7) << 8) | data);
            chip.specialBlock[kSpecialSlot[c]] = (chip.specialLatch >> 3) & 7;
            chip.channels[kChannel3].stale = 1;
            break;
        case 0xAC:
            if (bank == 0) chip.specialLatch = data;
            break;
        case 0xB0:
            channel.algorithm = data & 7;
            channel.feedback = (data >> 3) & 7;
            break;
        case 0xB4:
            channel.leftMask = (data & 0x80) ? -1 : 0;
            channel.rightMask = (data & 0x40) ? -1 : 0;
            channel.ams = (data >> 4) & 3;
            channel.fms = data & 7;
            channel.stale = 1;
            break;
        default: break;
    }
}

}  // namespace

namespace opn2 {

bool SpecialMode(const OPN2_State& chip) { return (chip.mode & 0xC0) != 0; }
bool CsmMode(const OPN2_State& chip) { return (chip.mode & 0xC0) == 0x80; }

void RefreshChannel(OPN2_State& chip, int c) {
    OPN2_Channel& channel = chip.channels[c];
    const bool special = c == kChannel3 && SpecialMode(chip);
    const int lfo = chip.lfoEnabled ? chip.lfoCounter : 0;
    for (int s = 0; s < 4; ++s) {
        OPN2_Operator& op = channel.op[s];
        // In special mode operators 1-3 take their own frequencies; the
        // key code, detune and rate scaling follow each one's own.
        op.fnum = special && s != 3 ? chip.specialFnum[s] : channel.fnum;
        op.block = special && s != 3 ? chip.specialBlock[s] : channel.block;
        op.keyCode = static_cast<uint8_t>(KeyCode(op.fnum, op.block));
        op.keyScaleRate = static_cast<uint8_t>(KeyScaleRate(op.keyCode, op.keyScale));
        RefreshRate(op);
        op.increment = PhaseIncrement(op.fnum, op.block, op.keyCode, op.detune, op.multiple,
                                      VibratoDelta(op.fnum, channel.fms, lfo));
    }
    channel.stale = 0;
}

void SampleKeys(OPN2_State& chip) {
    for (int c = 0; c < 6; ++c) {
        OPN2_Channel& channel = chip.channels[c];
        const uint8_t csm = c == kChannel3 ? chip.csmKey : 0;
        for (OPN2_Operator& op : channel.op) {
            const uint8_t want = op.keyRegister | csm;
            if (want == op.keyed) continue;
            if (want) {
                KeyOn(op);
                op.phase = 0;
            } else {
                KeyOff(op);
            }
        }
    }
    chip.keysChanged = 0;
}

}  // namespace opn2

void OPN2_Init(int clock, int rate) {
    opn2::BuildOperatorTables();
    opn2::BuildResampler(clock, rate);
}

void OPN2_Reset(OPN2_State& chip, int32_t model) {
    std::memset(&chip, 0, sizeof chip);
    chip.model = model;
    chip.egWait = opn2::kEnvelopeTickSamples;
    chip.lfoWait = opn2::kLfoPeriod[0];
    chip.timerACount = 1024;
    chip.timerBCount = 256;
    chip.dacData = 0x80;
    for (int c = 0; c < 6; ++c) {
        OPN2_Channel& channel = chip.channels[c];
        channel.leftMask = channel.rightMask = -1;
        chip.regs[c / 3][0xB4 + c % 3] = 0xC0;
        for (OPN2_Operator& op : channel.op) {
            op.level = opn2::kLevelSilent;
            op.state = OPN2_RELEASE;
        }
        opn2::RefreshChannel(chip, c);
    }
    FirReset(chip.resampler);
}

void OPN2_Write(OPN2_State& chip, uint8_t port, uint8_t data) {
    const int bank = (port >> 1) & 1;
    if ((port & 1) == 0) {
        chip.address[bank] = data;
        return;
    }
    const uint8_t address = chip.address[bank];
    if (address < 0x30) {
        // The global registers exist in the first bank only.
        if (bank != 0) return;
        if (address != 0x2A) chip.regs[0][address] = data;
        WriteGlobal(chip, address, data);
        return;
    }
    chip.regs[bank][address] = data;
    if (address < 0xA0) {
        WriteOperator(chip, bank, address, data);
    } else {
        WriteChannel(chip, bank, address, data);
    }
}

int OPN2_Read(const OPN2_State& chip) { return chip.status; }
