// The command table of VGM logs, for the shared chip-log frame machinery.
//
// A VGM stream is a sequence of one-byte commands with little-endian operands.
// Waits count samples at 44100 Hz, 735 to a sixtieth of a second; a wait of k
// is worth n x k / 735 output samples at n samples per frame. With the
// classic chip model the FM chip's DAC is played by the player itself: DAC
// writes through register 0x2A and samples fetched from the log's data block
// set `dacSample`, which sounds in the centre while register 0x2B enables the
// DAC. The hardware models sound their DAC themselves: the player hands them
// the bytes.
#pragma once

#include <cstdint>

#include "driver/chip_log_player.h"
#include "driver/tessary.h"

namespace tessary {

struct VgmCommands {
    using Record = MediaVGM;

    // A DAC byte b is kept as (b + 128) mod 256, so that its low byte read
    // as a signed number is b - 128.
    static int16_t DacValue(uint8_t byte) { return static_cast<int16_t>((byte + 128) & 0xFF); }

    static uint8_t DacEnable(const MediaVGM& record) { return record.dacEnable; }

    static void Restart(SoundChannel& channel, MediaVGM& record) {
        channel.dataPosition = 0;
        PSG_SetNoiseForm(record.psgNoiseTaps, record.psgNoiseWidth);
    }

    static void Loop(SoundChannel& channel, MediaVGM& record) {
        channel.dataPosition = record.blockStart;
    }

    // The DAC sample in the centre: (b - 128) x 256 x 1/3 while the DAC is
    // enabled, between -10922 and 10837.
    static int32_t DacTerm(const SoundChannel& channel) {
        if (!GetDAC() || YM2612_SoundsDac()) return 0;
        const int8_t sample = static_cast<int8_t>(channel.dacSample & 0xFF);
        return static_cast<int32_t>(static_cast<float>(sample * 256) * (1.0f / 3.0f));
    }

    static CommandResult Execute(ChipLogFrame& frame, MediaVGM& record) {
        SoundChannel& channel = frame.channel();
        const uint8_t* data = record.data.get();
        const int64_t length = DataLength(data, record.length);
        const int64_t at = channel.position;
        if (!InsideData(at, 1, length)) return CommandResult::kEndOfData;

        const uint8_t command = data[at];
        // Operand bytes follow the command byte; `Has(k)` tells whether k of
        // them lie inside the data.
        auto Has = [&](int64_t count) { return InsideData(at + 1, count, length); };
        auto Operand = [&](int index) { return data[at + 1 + index]; };
        auto Advance = [&](int64_t bytes) { channel.position = static_cast<int32_t>(at + bytes); };
        const double n = frame.samplesPerFrame();

        switch (command) {
            case 0x4F:  // Game Gear PSG stereo: no such thing on the Mega Drive
                if (!Has(1)) return CommandResult::kEndOfData;
                Advance(2);
                return CommandResult::kContinue;

            case 0x50:  // PSG write
                if (!Has(1)) return CommandResult::kEndOfData;
                WritePsg(channel, Operand(0));
                Advance(2);
                return CommandResult::kContinue;

            case 0x52:  // FM port 0
                if (!Has(2)) return CommandResult::kEndOfData;
                if (Operand(0) == 0x2A) {
                    SetDac(channel, Operand(1));
                } else {
                    WriteFmRegister(channel, 0, Operand(0), Operand(1));
                }
                Advance(3);
                return CommandResult::kContinue;

            case 0x53:  // FM port 1
                if (!Has(2)) return CommandResult::kEndOfData;
                WriteFmRegister(channel, 1, Operand(0), Operand(1));
                Advance(3);
                return CommandResult::kContinue;

            case 0x61: {  // wait nnnn log samples
                if (!Has(2)) return CommandResult::kEndOfData;
                const int samples = Operand(0) | Operand(1) << 8;
                frame.Wait(n * samples / 735.0);
                Advance(3);
                return CommandResult::kContinue;
            }

            case 0x62:  // one NTSC frame, 735 log samples
                frame.Wait(n);
                Advance(1);
                return CommandResult::kContinue;

            case 0x63:  // one PAL frame, 882 log samples
                frame.Wait(60.0 * n / 50.0);
                Advance(1);
                return CommandResult::kContinue;

            case 0x66:
                return CommandResult::kEndOfData;

            case 0x67: {  // data block: 0x66, type, 32-bit size, then the bytes
                if (!Has(6)) return CommandResult::kEndOfData;
                const int64_t size = ReadLe32(data + at + 3);
                const int64_t first = at + 7;
                if (!InsideData(first, size, length)) return CommandResult::kEndOfData;
                // Only the latest block counts; the record keeps it for every
                // channel that plays it.
                record.blockStart = static_cast<int32_t>(first);
                channel.dataPosition = static_cast<int32_t>(first);
                Advance(7 + size);
                return CommandResult::kContinue;
            }

            case 0xE0: {  // seek in the data block
                if (!Has(4)) return CommandResult::kEndOfData;
                const int64_t target = int64_t{ReadLe32(data + at + 1)} + record.blockStart;
                // A seek outside the data leaves nothing to read: the DAC
                // commands then play silence.
                channel.dataPosition = InsideData(target, 1, length) ? static_cast<int32_t>(target)
                                                                     : -1;
                Advance(5);
                return CommandResult::kContinue;
            }

            default:
                break;
        }

        if (command >= 0x70 && command <= 0x7F) {  // short wait, 1-16 log samples
            frame.Wait(n * ((command & 0x0F) + 1) / 735.0);
            Advance(1);
            return CommandResult::kContinue;
        }
        if (command >= 0x80 && command <= 0x8F) {  // DAC byte from the block, then wait 0-15
            SetDac(channel, ReadDacByte(channel, data, length));
            frame.Wait(n * (command & 0x0F) / 735.0);
            Advance(1);
            return CommandResult::kContinue;
        }
        // Commands of chips the Mega Drive does not have (a log of a system
        // with an FM sound unit, say) are stepped over with their operands,
        // whose count the VGM format fixes by range: reading them as
        // commands would turn their data into waits and writes. Any other
        // byte is stepped over alone.
        const int operands = OtherChipOperands(command);
        if (!Has(operands)) return CommandResult::kEndOfData;
        Advance(1 + operands);
        return CommandResult::kContinue;
    }

private:
    // A DAC byte: kept for the player's own DAC, and handed to a chip model
    // that sounds its DAC.
    static void SetDac(SoundChannel& channel, uint8_t byte) {
        channel.dacSample = DacValue(byte);
        if (!YM2612_SoundsDac()) return;
        YM2612_Write(0, 0x2A);
        YM2612_Write(1, byte);
    }

    // Operand bytes of the commands that address other chips or are reserved
    // with a fixed size, in logs up to version 1.50.
    static int OtherChipOperands(uint8_t command) {
        if (command >= 0x30 && command <= 0x4E) return 1;
        if (command == 0x51 || (command >= 0x54 && command <= 0x5F)) return 2;
        if (command >= 0xA0 && command <= 0xBF) return 2;
        if (command >= 0xC0 && command <= 0xDF) return 3;
        if (command >= 0xE1) return 4;
        return 0;
    }

    static uint32_t ReadLe32(const uint8_t* bytes) {
        return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
               static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }

    // The next sample byte of the data block; outside the data it is 0x80,
    // the DAC's centre, which plays as silence.
    static uint8_t ReadDacByte(SoundChannel& channel, const uint8_t* data, int64_t length) {
        if (!InsideData(channel.dataPosition, 1, length)) return 0x80;
        return data[channel.dataPosition++];
    }
};

}  // namespace tessary
