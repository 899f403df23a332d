// The chip set-up shared by the YM2612 benchmark and its instruction-count
// driver: six sustained voices of one algorithm at the driver's settings.
#pragma once

#include <cstdint>

#include "chips/ym2612.h"

namespace ym_bench {

inline void Write(int bank, int reg, int value) {
    YM2612_Write(static_cast<uint8_t>(bank * 2), static_cast<uint8_t>(reg));
    YM2612_Write(static_cast<uint8_t>(bank * 2 + 1), static_cast<uint8_t>(value));
}

// Six sustained voices of one algorithm, every operator audible, each at its
// own pitch; with the LFO, full vibrato and tremolo depth.
inline void SetUpChip(int algorithm, bool lfo) {
    YM2612_Init(7670453, 48000, 1);
    for (int c = 0; c < 6; ++c) {
        const int bank = c / 3;
        const int ch = c % 3;
        for (int slot = 0; slot < 4; ++slot) {
            const int op = ch + 4 * slot;
            Write(bank, 0x30 + op, 0x01 + slot);
            Write(bank, 0x40 + op, slot * 8);
            Write(bank, 0x50 + op, 0x1F);
            Write(bank, 0x60 + op, lfo ? 0x80 : 0x00);
            Write(bank, 0x70 + op, 0x00);
            Write(bank, 0x80 + op, 0x0F);
        }
        Write(bank, 0xB0 + ch, 0x18 | algorithm);
        Write(bank, 0xB4 + ch, lfo ? 0xF7 : 0xC0);
        const int fnum = 0x200 + 0x40 * c;
        Write(bank, 0xA4 + ch, (3 << 3) | (fnum >> 8));
        Write(bank, 0xA0 + ch, fnum & 0xFF);
        Write(0, 0x28, 0xF0 | (c < 3 ? c : c + 1));
    }
    if (lfo) Write(0, 0x22, 0x0B);
}

}  // namespace ym_bench
