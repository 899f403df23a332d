// The two chip models on their own: random register writes to the YM2612 and
// the PSG between render calls of one sample and of longer runs, with the
// driver's extensions (pitch multiply and add, operator fade, the saved
// total levels, snapshot save and restore, resets, queries) mixed in, and
// whole-state copies as the driver makes when it swaps channels, and long
// runs with voices muted.
//
// The input is a program of one-byte operations, each followed by its
// operands; the high four bits of an operation choose what it does and the
// low four bits are its small argument. The first byte sets the output rate
// (bit 0), the interpolation switch (bit 1) and the chip model (bits 2-3:
// classic, the hardware YM2612, the hardware YM3438, classic).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chips/psg.h"
#include "chips/ym2612.h"

namespace {

constexpr int kFmClockHz = 7670453;
constexpr int kPsgClockHz = 3579545;
// Longer than the FM renderer's LFO working buffer, so that long runs are
// split inside the renderer.
constexpr int kLongestRun = 4096;

int32_t gLeft[kLongestRun];
int32_t gRight[kLongestRun];

class Program {
public:
    Program(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Done() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Long() { return static_cast<uint32_t>(Word()) | static_cast<uint32_t>(Word()) << 16; }
    // Any 32-bit pattern: NaN, infinities, denormals and negative zero too.
    float Float() {
        const uint32_t bits = Long();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // The next `count` bytes, or null when the program has fewer left.
    const uint8_t* Block(size_t count) {
        if (size_ - at_ < count) return nullptr;
        const uint8_t* block = data_ + at_;
        at_ += count;
        return block;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Both chips add `length` samples, the PSG first, as the players call them,
// leaving out the voices `mutes` names: bit 0 FM channels 1, 3 and 5, bit 1
// FM channels 2, 4 and 6, bit 2 the DAC, bit 3 PSG tone 1 and the noise.
void Render(int length, uint8_t mutes = 0) {
    std::memset(gLeft, 0, sizeof(int32_t) * length);
    std::memset(gRight, 0, sizeof(int32_t) * length);
    int32_t* const buffers[2] = {gLeft, gRight};
    const uint32_t fm = ((mutes & 1) ? 0x15u : 0u) | ((mutes & 2) ? 0x2Au : 0u) | ((mutes & 4) ? YM_MUTE_DAC : 0u);
    PSG_Update(buffers, length, (mutes & 8) ? 0x9u : 0u);
    YM2612_Update(buffers, length, fm);
}

// The chips as the driver sets them up, for one of the two output rates
// with interpolation on or off, as the classic or a hardware model. The
// tables are built again only when the setting changes; the state records
// start fresh for every input.
void PowerOn(uint8_t setting) {
    static int built = -1;
    const int rate = (setting & 1) ? 44100 : 48000;
    const int interpolation = (setting >> 1) & 1;
    const int32_t model = (setting >> 2) & 3;
    if (built != (setting & 15)) {
        YM2612_Init(kFmClockHz, rate, interpolation, model == 3 ? YM_MODEL_CLASSIC : model);
        built = setting & 15;
    }
    YM2612_Reset();
    PSG_Init(kPsgClockHz, rate, YM2612.Model != YM_MODEL_CLASSIC);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Program program(data, size);
    PowerOn(program.Byte());
    uint8_t snapshot[512] = {};
    YM2612_State savedFm = YM2612;
    PSG_State savedPsg = PSG;

    while (!program.Done()) {
        const uint8_t op = program.Byte();
        const uint8_t arg = op & 0x0F;
        switch (op >> 4) {
            case 0x0:
            case 0x1:
            case 0x2: {  // an FM register write: address then data, bank arg & 1
                const uint8_t port = static_cast<uint8_t>((arg & 1) * 2);
                YM2612_Write(port, program.Byte());
                YM2612_Write(static_cast<uint8_t>(port + 1), program.Byte());
                break;
            }
            case 0x3:  // one raw port write, any of the four ports
                YM2612_Write(arg & 3, program.Byte());
                break;
            case 0x4:
            case 0x5:  // a PSG byte, from the song or from the driver
                PSG_Write(program.Byte(), (arg & 1) != 0);
                break;
            case 0x6:
            case 0x7:  // 1 to 16 samples, one render call each, as the players do
                for (int i = 0; i <= arg; ++i) Render(1);
                break;
            case 0x8:  // one longer run, with the voices arg names muted
                Render(1 + program.Word() % kLongestRun, arg);
                break;
            case 0x9:  // channel numbers 0-15: 6 and above are not channels
                YM_MultiplyPitch(static_cast<int8_t>(arg), program.Float());
                break;
            case 0xA:
                YM_AddPitch(static_cast<int8_t>(arg), static_cast<int16_t>(program.Word()));
                break;
            case 0xB:
                if (arg & 8) {
                    PSG_AddPitch(arg & 7, static_cast<int16_t>(program.Word()));
                } else {
                    PSG_MultiplyPitch(arg & 7, program.Float());
                }
                break;
            case 0xC: {  // operator fade from the saved levels, any numbers
                const auto channel = static_cast<int8_t>(program.Byte());
                const auto slot = static_cast<int8_t>(program.Byte());
                if (arg & 1) BackupTL(channel);
                FadeVolumeYM2612(channel, slot, program.Byte());
                break;
            }
            case 0xD:  // snapshots of the register image
                if (arg & 1) {
                    YM2612_Save(snapshot);
                } else if (const uint8_t* image = (arg & 2) ? program.Block(512) : nullptr) {
                    YM2612_Restore(image);  // an image of any content
                } else {
                    YM2612_Restore(snapshot);
                }
                break;
            case 0xE:  // the driver's channel swap: whole states out and back in
                if (arg & 1) {
                    savedFm = YM2612;
                    savedPsg = PSG;
                } else {
                    YM2612 = savedFm;
                    PSG = savedPsg;
                }
                break;
            default:  // resets and queries
                switch (arg & 7) {
                    case 0: YM2612_Reset(); break;
                    case 1: FadeVolumePSG(); break;
                    case 2: (void)GetALG(static_cast<int8_t>(program.Byte())); break;
                    case 3: (void)GetDAC(); break;
                    case 4: (void)YM2612_Read(); break;
                    case 5: (void)PSG_GetCurrentChannel(); break;
                    case 6: PSG_SetNoiseForm(program.Word(), program.Byte()); break;
                    default: Render(0); break;
                }
                break;
        }
    }
    return 0;
}
