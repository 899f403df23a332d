// The command table of GYM logs, for the shared chip-log frame machinery.
//
// A GYM stream has four commands: wait one sixtieth of a second (0), an FM
// write through port 0 (1, register and value) or port 1 (2), and a PSG write
// (3, one byte). The loader appends the end marker 4. Every FM write goes to
// the chip, DAC registers included; the player adds no DAC term of its own,
// since a GYM log has no timing finer than a frame to place DAC samples by.
#pragma once

#include <cstdint>

#include "driver/chip_log_player.h"
#include "driver/tessary.h"

namespace tessary {

struct GymCommands {
    using Record = MediaGYM;

    // The DAC starts switched off, whatever the channel's last sound left.
    static uint8_t DacEnable(const MediaGYM&) { return 0; }
    // A GYM log comes from a Mega Drive: its PSG's noise form.
    static void Restart(SoundChannel&, MediaGYM&) { PSG_SetNoiseForm(kPsgSegaNoiseTaps, kPsgSegaNoiseWidth); }
    static void Loop(SoundChannel&, MediaGYM&) {}
    static int32_t DacTerm(const SoundChannel&) { return 0; }

    static CommandResult Execute(ChipLogFrame& frame, MediaGYM& record) {
        SoundChannel& channel = frame.channel();
        const uint8_t* data = record.data.get();
        const int64_t length = DataLength(data, record.length);
        const int64_t at = channel.position;
        if (!InsideData(at, 1, length)) return CommandResult::kEndOfData;

        // Operands never reach into the last byte, the end marker that the
        // loader appends.
        auto Has = [&](int64_t count) { return InsideData(at + 1, count, length - 1); };
        auto Operand = [&](int index) { return data[at + 1 + index]; };
        auto Advance = [&](int64_t bytes) { channel.position = static_cast<int32_t>(at + bytes); };

        switch (data[at]) {
            case 0:  // wait one frame
                frame.Wait(frame.samplesPerFrame());
                Advance(1);
                return CommandResult::kContinue;

            case 1:  // FM port 0
            case 2:  // FM port 1
                // A write cut short by the end of a truncated file ends the
                // stream instead of taking the end marker as an operand.
                if (!Has(2)) return CommandResult::kEndOfData;
                WriteFmRegister(channel, data[at] - 1, Operand(0), Operand(1));
                Advance(3);
                return CommandResult::kContinue;

            case 3:  // PSG
                if (!Has(1)) return CommandResult::kEndOfData;
                WritePsg(channel, Operand(0));
                Advance(2);
                return CommandResult::kContinue;

            case 4:  // end marker
                return CommandResult::kEndOfData;

            default:  // a byte outside the table is stepped over
                Advance(1);
                return CommandResult::kContinue;
        }
    }
};

}  // namespace tessary
