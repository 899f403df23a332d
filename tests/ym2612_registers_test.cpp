// The YM2612's register interface: the write path and its filter, the global,
// operator and channel registers, key on/off in every envelope phase, the
// increment recalculation, the reset state and copies of the record.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "chips/ym2612.h"

namespace {

// Runs the emulated sound chip through its port interface and checks the one global record,
// YM2612, that holds all its state. Tests write registers or plant field values directly, trigger
// a register write or an increment recalculation, and compare single fields or the whole record
// byte by byte. Because that record is shared, the fixture initialises it again before each test,
// and the one suite outside the fixture does so itself. Frequency, detune and key-scale writes
// don't compute phase increments: they put -1 in the first slot's Phase_Inc, and CALC_FINC_CH or
// CALC_FINC_SL does the work later.
constexpr int kClock = 7670453;

// address: register, plus 0x100 for the second bank. Returns the data write's result.
int Write(int address, uint8_t data) {
    // The conversion to bool turns 0x100 into true, that is 1, so the same expression can also
    // serve as a bank index further down.
    const bool second = address & 0x100;
    // The address has to be latched before the data goes out, and each bank has its own address
    // and data port. Address 0x141 becomes 0x41 on port 2, then the data on port 3.
    YM2612_Write(second ? 2 : 0, static_cast<uint8_t>(address & 0xFF));
    return YM2612_Write(second ? 3 : 1, data);
}

// Takes the raw bytes of the record, padding and pointer values included, so that one comparison
// covers every field. Expected records must therefore be made with memcpy, because plain
// assignment need not carry padding bytes over.
std::vector<uint8_t> Bytes(const YM2612_State& state) {
    const auto* p = reinterpret_cast<const uint8_t*>(&state);
    return std::vector<uint8_t>(p, p + sizeof state);
}

// The slot index is bits 2-3 of an operator register and the position in the bank is bits 0-1:
// 0x4C is slot 3 of channel 0. Slot order differs from operator order, since operator 2 is slot 2
// and operator 3 is slot 1.
YM_Slot& SlotOf(int channel, int slot) { return YM2612.Channels[channel].Slots[slot]; }
// The mark for a whole channel sits in its first slot alone; the other slots' increments say
// nothing about staleness.
bool IsStale(int channel) { return SlotOf(channel, 0).Phase_Inc == -1; }
// Initialisation leaves every channel marked stale, so a test has to clear the marks first to see
// which channel a write marks.
void ClearStale() {
    for (YM_Channel& channel : YM2612.Channels) channel.Slots[0].Phase_Inc = 0;
}

class YmRegisters : public ::testing::Test {
protected:
    // The arguments are clock, output rate and interpolation on. A failed assertion here makes
    // GoogleTest skip the test body, so no test runs on a chip that didn't initialise.
    void SetUp() override { ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0); }
};

// ---------------------------------------------------------------------------
// The write path
// ---------------------------------------------------------------------------

struct FilterCase {
    // Shown in failure messages through PrintTo; without that overload GoogleTest would print the
    // struct as raw bytes.
    const char* name;
    int address;
    uint8_t data;
    // Results of the same write done twice: 0 means the value was passed on, 2 that it equals the
    // register image and was dropped, 1 that the second bank has no such register.
    int firstResult, secondResult;
    bool stored;  // whether the value enters the register image
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class WritePath : public YmRegisters, public ::testing::WithParamInterface<FilterCase> {};

// Each value is written twice because the first write alone can't show the filter: a filtered
// register answers 2 to the repeat, an unfiltered one answers 0 again.
TEST_P(WritePath, FiltersAndStoresAsTheRegisterRequires) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(Write(c.address, c.data), c.firstResult);
    EXPECT_EQ(Write(c.address, c.data), c.secondResult);
    // The image is wider than a byte, so -1 can stand for a register that has not been stored.
    // Shifting the address right by 8 gives the bank, 0 or 1.
    EXPECT_EQ(YM2612.Regs[c.address >> 8][c.address & 0xFF], c.stored ? c.data : -1);
}

// ValueLeftByReset gets 2 at the first write because the reset already left 0 in 0xB0.
// RegisterNoHandlerUses shows that filtering and storing go by address range, not by whether a
// handler does anything with the value.
INSTANTIATE_TEST_SUITE_P(
    Registers, WritePath,
    ::testing::Values(
        FilterCase{"OperatorLevel", 0x40, 0x20, 0, 2, true},
        FilterCase{"SecondBankOperator", 0x141, 0x20, 0, 2, true},
        FilterCase{"ChannelFrequency", 0xA4, 0x22, 0, 2, true},
        FilterCase{"ValueLeftByReset", 0xB0, 0x00, 2, 2, true},
        FilterCase{"RegisterNoHandlerUses", 0xB8, 0x11, 0, 2, true},
        FilterCase{"GroupPositionThree", 0x33, 0x11, 0, 2, true},
        FilterCase{"KeyOnNeverFiltered", 0x28, 0xF0, 0, 0, true},
        FilterCase{"LfoNeverFiltered", 0x22, 0x08, 0, 0, true},
        FilterCase{"FirstBankDacBypassesImage", 0x2A, 0x80, 0, 0, false},
        FilterCase{"SecondBankLfoIgnored", 0x122, 0x08, 1, 1, false},
        FilterCase{"SecondBankKeyOnIgnored", 0x128, 0xF0, 1, 1, false}));

TEST_F(YmRegisters, FilterComparesWithTheImageNotTheDerivedState) {
    ASSERT_EQ(Write(0x40, 0x20), 0);
    // Puts the derived level out of step with the image. The repeated 0x20 matches the image, so
    // it is dropped and the 5 survives; a filter looking at the level would have let it through.
    SlotOf(0, 0).Total_Level = 5;
    EXPECT_EQ(Write(0x40, 0x20), 2);
    EXPECT_EQ(SlotOf(0, 0).Total_Level, 5);
}

// Ports 4, 5, 0xFE and 0xFF act as 0, 1, 2 and 3. Address 0x41 in the first bank is channel 1 slot
// 0, and 0x45 in the second bank is position 1 plus 3, so channel 4, slot 1.
TEST_F(YmRegisters, PortNumberUsesOnlyItsLowTwoBits) {
    EXPECT_EQ(YM2612_Write(4, 0x41), 0);  // address, first bank
    EXPECT_EQ(YM2612_Write(5, 0x33), 0);  // data, first bank
    EXPECT_EQ(SlotOf(1, 0).Total_Level, 0x33);
    EXPECT_EQ(YM2612_Write(0xFE, 0x45), 0);
    EXPECT_EQ(YM2612_Write(0xFF, 0x44), 0);
    EXPECT_EQ(SlotOf(4, 1).Total_Level, 0x44);
}

// The second bank has no global registers: nothing changes but the latch.
TEST_F(YmRegisters, SecondBankBelow0x30IsIgnored) {
    for (int a = 0; a < 0x30; ++a) {
        YM2612_Write(2, static_cast<uint8_t>(a));
        // The snapshot comes after the address write because the latch is part of the record and
        // would otherwise show up as a difference.
        const std::vector<uint8_t> before = Bytes(YM2612);
        EXPECT_EQ(YM2612_Write(3, 0xFF), 1) << a;
        EXPECT_EQ(Bytes(YM2612), before) << a;
    }
}

// Writes that reach no handler: only the register image changes (where the
// write path stores the value at all).
class WritesWithoutEffect : public YmRegisters, public ::testing::WithParamInterface<int> {};

TEST_P(WritesWithoutEffect, ChangeOnlyTheImage) {
    const int address = GetParam();
    const bool second = address & 0x100;
    // Latches the address ahead of the copy, so that Write below latches the same value again and
    // the image entry stays the one expected difference.
    YM2612_Write(second ? 2 : 0, static_cast<uint8_t>(address & 0xFF));
    YM2612_State expected;
    std::memcpy(&expected, &YM2612, sizeof expected);
    // 0x5A differs from all the values the reset leaves in the image (-1, 0 and 0xC0), so the
    // filter doesn't drop the write.
    expected.Regs[second][address & 0xFF] = 0x5A;

    Write(address, 0x5A);
    EXPECT_EQ(Bytes(YM2612), Bytes(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, WritesWithoutEffect,
    ::testing::Values(0x00, 0x21, 0x23, 0x29, 0x2C, 0x2F,       // global registers without function
                      0x33, 0x47, 0x9F, 0x13B,                  // fourth position of operator groups
                      0xA3, 0xA7, 0xAB, 0xAF, 0xB3, 0xB7, 0x1B7, // fourth position of channel groups
                      0x1A8, 0x1A9, 0x1AA, 0x1AC, 0x1AD, 0x1AE, // channel-3 frequencies: first bank only
                      0xB8, 0xFF, 0x1FF));                      // above the channel registers

// ---------------------------------------------------------------------------
// Global registers
// ---------------------------------------------------------------------------

TEST_F(YmRegisters, KeyOnWithChannelBitsThreeChangesNothing) {
    // The low two bits pick a channel within a group of three, so the value 3 names none, whatever
    // bit 2 and the operator bits say.
    for (const uint8_t data : {0x03, 0x07, 0xF3, 0xF7}) {
        YM2612_Write(0, 0x28);
        YM2612_State expected;
        std::memcpy(&expected, &YM2612, sizeof expected);
        expected.Regs[0][0x28] = data;
        // The port write reports 0 and stores the value although no channel is keyed; the handler
        // itself, called directly below, reports 1.
        EXPECT_EQ(YM2612_Write(1, data), 0);
        EXPECT_EQ(Bytes(YM2612), Bytes(expected)) << int(data);
        EXPECT_EQ(YM_SET(0x28, data), 1) << int(data);
    }
}

// For example, 0x25 has operator bits 2, which is operator 2 in slot 2, and low bits 5, which is
// bit 2 plus 1, so channel index 3 + 1 = 4.
struct KeyMapCase {
    uint8_t data;
    int channel, slot;
};

class KeyOnMapping : public YmRegisters, public ::testing::WithParamInterface<KeyMapCase> {};

// Bits 4-7 are operators 1-4, which are slots 0, 2, 1, 3; bit 2 selects
// channels 4-6.
TEST_P(KeyOnMapping, StartsExactlyTheNamedOperator) {
    const KeyMapCase& c = GetParam();
    Write(0x28, c.data);
    for (int ch = 0; ch < 6; ++ch) {
        for (int s = 0; s < 4; ++s) {
            const bool keyed = ch == c.channel && s == c.slot;
            // Phase 0 is attack and 3 is release. After a reset all slots are in phase 3, so a 0
            // anywhere else would mean that the wrong operator was started.
            EXPECT_EQ(SlotOf(ch, s).Env_Phase, keyed ? 0 : 3) << "channel " << ch << " slot " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Bits, KeyOnMapping,
                         ::testing::Values(KeyMapCase{0x10, 0, 0}, KeyMapCase{0x20, 0, 2}, KeyMapCase{0x41, 1, 1},
                                           KeyMapCase{0x82, 2, 3}, KeyMapCase{0x14, 3, 0}, KeyMapCase{0x25, 4, 2},
                                           KeyMapCase{0x46, 5, 1}));

// Key on/off of operator 1 of channel 1 from each envelope phase.
enum class Step { Unchanged, Attack, Release };

struct KeyCase {
    const char* name;
    uint8_t key;  // value written to 0x28
    // restartMask is planted before the key write: -1 lets a new attack continue from the level
    // reached, 0 makes it start at count 0.
    int32_t phase, count, restartMask;
    int32_t expectedPhase, expectedCount;
    Step expectedStep;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyOnOff : public YmRegisters, public ::testing::WithParamInterface<KeyCase> {};

// The planted steps, limit and phase are all different, so the values found afterwards tell which
// step was copied and whether the slot was restarted. Key value 0x10 keys on slot 0 of channel 0,
// and 0x00 keys off all four of its slots.
TEST_P(KeyOnOff, MovesTheEnvelopeAsTheHardwareDoes) {
    const KeyCase& c = GetParam();
    YM_Slot& slot = SlotOf(0, 0);
    slot.Env_Phase = c.phase;
    slot.Env_Count = c.count;
    slot.Restart_Mask = c.restartMask;
    slot.Attack_Step = 111;
    slot.Release_Step = 444;
    slot.Env_Step = 555;
    slot.Env_Limit = 666;
    slot.Phase_Acc = 0x12345678;

    Write(0x28, c.key);

    EXPECT_EQ(slot.Env_Phase, c.expectedPhase);
    EXPECT_EQ(slot.Env_Count, c.expectedCount);
    switch (c.expectedStep) {
    // A key-on for a slot that is already keyed, or a key-off for one already releasing, must
    // leave everything alone, or repeated writes would restart the note.
    case Step::Unchanged:
        EXPECT_EQ(slot.Env_Step, 555);
        EXPECT_EQ(slot.Env_Limit, 666);
        EXPECT_EQ(slot.Phase_Acc, 0x12345678u);
        EXPECT_EQ(slot.Restart_Mask, c.restartMask);
        break;
    // A new attack takes the attack step, runs up to 0x10000000 where the decay section begins,
    // and restarts the waveform at phase 0. The mask returns to -1, so a cleared mask affects one
    // attack.
    case Step::Attack:
        EXPECT_EQ(slot.Env_Step, 111);
        EXPECT_EQ(slot.Env_Limit, 0x10000000);
        EXPECT_EQ(slot.Phase_Acc, 0u);
        EXPECT_EQ(slot.Restart_Mask, -1);
        break;
    // A release runs to the end of the envelope at 0x20000000. The phase accumulator is kept,
    // because the note goes on sounding while it fades.
    case Step::Release:
        EXPECT_EQ(slot.Env_Step, 444);
        EXPECT_EQ(slot.Env_Limit, 0x20000000);
        EXPECT_EQ(slot.Phase_Acc, 0x12345678u);
        break;
    }
}

// Env_Count holds a table position in its upper 16 bits. Positions 0-4095 are the attack and
// 4096-8191 the decay section: 0x18000000 is position 6144, or 2048 steps of attenuation. A
// resumed attack starts at position 0x152, and a key-off at attack position 2048 moves to 4096 +
// 15, so the level carries over between the two curves.
INSTANTIATE_TEST_SUITE_P(
    Phases, KeyOnOff,
    ::testing::Values(
        // A key-on resumes the attack at the release's level (2048 steps here)...
        KeyCase{"OnFromReleaseResumes", 0x10, 3, 0x18000000, -1, 0, 0x01520000, Step::Attack},
        // ...or from silence once an algorithm change cleared Restart_Mask.
        KeyCase{"OnFromReleaseAfterAlgorithmChange", 0x10, 3, 0x18000000, 0, 0, 0, Step::Attack},
        KeyCase{"OnFromFinishedRelease", 0x10, 3, 0x20000000, -1, 0, 0, Step::Attack},
        KeyCase{"OnDuringAttack", 0x10, 0, 0x04000000, -1, 0, 0x04000000, Step::Unchanged},
        KeyCase{"OnDuringDecay", 0x10, 1, 0x12000000, -1, 1, 0x12000000, Step::Unchanged},
        KeyCase{"OnDuringSustain", 0x10, 2, 0x1C000000, -1, 2, 0x1C000000, Step::Unchanged},
        KeyCase{"OnAfterSustainEnded", 0x10, 2, 0x20000000, -1, 2, 0x20000000, Step::Unchanged},
        // An attack at 0x08000000 has attenuation ENV_TAB[2048] = 15: the
        // release starts at the decay-section point of that level.
        KeyCase{"OffDuringAttack", 0x00, 0, 0x08000000, -1, 3, 0x100F0000, Step::Release},
        KeyCase{"OffAtAttackStart", 0x00, 0, 0, -1, 3, 0x10000000 + (4088 << 16), Step::Release},
        KeyCase{"OffDuringDecay", 0x00, 1, 0x12340000, -1, 3, 0x12340000, Step::Release},
        KeyCase{"OffDuringSustain", 0x00, 2, 0x1C000000, -1, 3, 0x1C000000, Step::Release},
        KeyCase{"OffAfterSustainEnded", 0x00, 2, 0x20000000, -1, 3, 0x20000000, Step::Release},
        KeyCase{"OffDuringRelease", 0x00, 3, 0x18000000, -1, 3, 0x18000000, Step::Unchanged}));

// In the status flags, bit 0 belongs to timer A and bit 1 to timer B.
struct ModeCase {
    const char* name;
    uint8_t modeBefore;
    int32_t flagsBefore;
    uint8_t data;
    int32_t expectedFlags;
    bool channel3Stale;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ModeRegister : public YmRegisters, public ::testing::WithParamInterface<ModeCase> {};

// A flag survives a write to 0x27 if its enable bit (2 for A, 3 for B) is set and its reset bit (4
// for A, 5 for B) is clear. With both flags set, 0x2F enables both but resets B, which leaves 1.
TEST_P(ModeRegister, ClearsFlagsAndMarksChannel3) {
    const ModeCase& c = GetParam();
    Write(0x27, c.modeBefore);
    YM2612.Status_Flags = c.flagsBefore;
    // Comes after the first mode write, which may itself have marked channel 3.
    ClearStale();

    Write(0x27, c.data);

    EXPECT_EQ(YM2612.Mode_Reg, c.data);
    EXPECT_EQ(YM2612.Status_Flags, c.expectedFlags);
    EXPECT_EQ(YM2612_Read(), c.expectedFlags);
    EXPECT_EQ(YM2612.Status_Flags, c.expectedFlags) << "the read must not clear the flags";
    // Special mode changes which frequencies channel 3 uses, so a change of bit 6 makes its
    // increments out of date. Writing the same bit again, or changing bit 7 alone, marks nothing.
    for (int ch = 0; ch < 6; ++ch) EXPECT_EQ(IsStale(ch), ch == 2 && c.channel3Stale) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ModeRegister,
    ::testing::Values(ModeCase{"EnterSpecialMode", 0x00, 0, 0x40, 0, true},
                      ModeCase{"StaySpecialMode", 0x40, 0, 0x40, 0, false},
                      ModeCase{"LeaveSpecialMode", 0x40, 0, 0x00, 0, true},
                      ModeCase{"OtherBitsDoNotMark", 0x00, 3, 0x8F, 3, false},
                      ModeCase{"ResetBothFlags", 0x00, 3, 0x30, 0, false},
                      ModeCase{"EnableAKeepsOnlyA", 0x00, 3, 0x05, 1, false},
                      ModeCase{"EnableBothKeepsBoth", 0x00, 3, 0x0F, 3, false},
                      ModeCase{"ResetBWhileEnabled", 0x00, 3, 0x2F, 1, false},
                      ModeCase{"NoEnableClearsAll", 0x00, 3, 0x03, 0, false}));

// Bit 3 switches the LFO on and bits 0-2 choose its speed. 0x07 has a speed but no enable bit, so
// the step drops to 0 and the counter goes back to its start.
TEST_F(YmRegisters, LfoRegisterSetsStepAndStopsCounter) {
    Write(0x22, 0x08);
    EXPECT_EQ(YM2612.LFO_Step, 22259);
    YM2612.LFO_Counter = 12345;
    Write(0x22, 0x0F);
    EXPECT_EQ(YM2612.LFO_Step, 403805);
    EXPECT_EQ(YM2612.LFO_Counter, 12345u) << "a running LFO keeps its position";
    Write(0x22, 0x07);
    EXPECT_EQ(YM2612.LFO_Step, 0);
    EXPECT_EQ(YM2612.LFO_Counter, 0u);
}

// A timer restarts only when its setting changes.
TEST_F(YmRegisters, TimerRegistersRestartOnlyOnChange) {
    // The odd counts planted here and below would be replaced by the full period if the timer
    // restarted, so finding them unchanged proves that it didn't.
    YM2612.TimerA_Count = 5;
    Write(0x24, 0x00);
    EXPECT_EQ(YM2612.TimerA_Count, 5);
    Write(0x24, 0xFF);
    // Register 0x24 holds the upper eight bits of ten and 0x25 the lower two. 0xFF gives 0xFF << 2
    // = 0x3FC, which is 4 ticks short of 1024, and the period keeps 12 fractional bits: 4 << 12.
    EXPECT_EQ(YM2612.TimerA_Value, 0x3FC);
    EXPECT_EQ(YM2612.TimerA_Period, 4 << 12);
    EXPECT_EQ(YM2612.TimerA_Count, 4 << 12);
    Write(0x25, 0x03);
    EXPECT_EQ(YM2612.TimerA_Value, 0x3FF);
    EXPECT_EQ(YM2612.TimerA_Period, 1 << 12);
    YM2612.TimerA_Count = 7;
    Write(0x25, 0xFF);  // only bits 0-1 count: the same setting
    EXPECT_EQ(YM2612.TimerA_Count, 7);
    Write(0x24, 0x00);
    // The two low bits written through 0x25 remain when 0x24 is cleared, so the value is 3 and not
    // 0.
    EXPECT_EQ(YM2612.TimerA_Value, 3);

    Write(0x26, 0xFF);
    EXPECT_EQ(YM2612.TimerB_Value, 0xFF);
    // Timer B counts from its eight-bit value up to 256: 0xFF leaves one tick, and a tick is 1 <<
    // 16 in the same units.
    EXPECT_EQ(YM2612.TimerB_Period, 0x10000);
    EXPECT_EQ(YM2612.TimerB_Count, 0x10000);
    YM2612.TimerB_Count = 9;
    Write(0x26, 0xFF);
    EXPECT_EQ(YM2612.TimerB_Count, 9);
}

TEST_F(YmRegisters, DacRegisters) {
    Write(0x2B, 0x80);
    EXPECT_EQ(YM2612.DAC_Switch, 0x80);
    Write(0x2B, 0x7F);
    EXPECT_EQ(YM2612.DAC_Switch, 0);
    Write(0x2A, 0x00);
    // The sample is unsigned with its centre at 0x80, scaled by 128: 0x00 gives -128 * 128 =
    // -16384 and 0xFF gives 127 * 128.
    EXPECT_EQ(YM2612.DAC_Sample, -16384);
    Write(0x2A, 0xFF);
    EXPECT_EQ(YM2612.DAC_Sample, 127 << 7);
    // Calls the handler without the port, so the handler and the direct path of the port write are
    // both held to the same formula: 0x7F - 0x80 = -1, times 128.
    YM_SET(0x2A, 0x7F);
    EXPECT_EQ(YM2612.DAC_Sample, -128);
}

// ---------------------------------------------------------------------------
// Operator registers
// ---------------------------------------------------------------------------

struct MulCase {
    uint8_t data;
    // The multiple is twice the low four bits, with 0 stored as 1, so that a factor of one half
    // stays an integer. 0x35 gives 5 * 2 = 10 and detune row 3; 0xC0 gives 1 and row 4, since bit
    // 7 is ignored.
    int32_t multiple, detuneRow;
};

class DetuneMultiple : public YmRegisters, public ::testing::WithParamInterface<MulCase> {};

TEST_P(DetuneMultiple, SetsMultipleAndRowAndMarksStale) {
    ClearStale();
    Write(0x139, GetParam().data);  // channel 5 (second bank, position 1), slot 2
    const YM_Slot& slot = SlotOf(4, 2);
    EXPECT_EQ(slot.Multiple, GetParam().multiple);
    EXPECT_EQ(slot.Detune_Row, DT_TAB[GetParam().detuneRow]);
    EXPECT_TRUE(IsStale(4));
    // Channel index 1 has the same position in the first bank, so a handler that lost the bank
    // would mark it instead.
    EXPECT_FALSE(IsStale(1));
}

INSTANTIATE_TEST_SUITE_P(Values, DetuneMultiple,
                         ::testing::Values(MulCase{0x01, 2, 0}, MulCase{0x0F, 30, 0}, MulCase{0x35, 10, 3},
                                           MulCase{0x71, 2, 7}, MulCase{0xC0, 1, 4}));

TEST_F(YmRegisters, TotalLevelKeepsSevenBits) {
    Write(0x4C, 0xFF);
    EXPECT_EQ(SlotOf(0, 3).Total_Level, 0x7F);
    // One level unit is 32 envelope steps: 0x7F << 5 = 4064.
    EXPECT_EQ(SlotOf(0, 3).TL_Steps, 0x7F << 5);
}

// The rate registers select a row of their table, take the step at the
// slot's KS_Rate, and change Env_Step only in their own phase.
enum class Row { Attack, Decay, Sustain, Release };

struct RateCase {
    const char* name;
    int address;
    uint8_t data;
    Row row;
    // Compared as a pointer into the table, so the test checks which row is selected as well as
    // the step read from it.
    const int32_t* expectedRow;
    int32_t phase, count;
    bool setsEnvStep;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class RateRegister : public YmRegisters, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateRegister, SelectsTheRowAndFollowsThePhase) {
    const RateCase& c = GetParam();
    YM_Slot& slot = SlotOf(1, 1);
    // An offset other than 0 shows that the step is read at row[KS_Rate] and not at the row's
    // start. The -7 in Env_Step marks a step that was not replaced.
    slot.KS_Rate = 5;
    slot.Env_Phase = c.phase;
    slot.Env_Count = c.count;
    slot.Env_Step = -7;

    Write(c.address, c.data);

    // These arrays copy the slot's fields, so they have to be filled after the write.
    const int32_t* rows[] = {slot.Attack_Rates, slot.Decay_Rates, slot.Sustain_Rates, slot.Release_Rates};
    const int32_t steps[] = {slot.Attack_Step, slot.Decay_Step, slot.Sustain_Step, slot.Release_Step};
    const int r = static_cast<int>(c.row);
    EXPECT_EQ(rows[r], c.expectedRow);
    EXPECT_EQ(steps[r], c.expectedRow[5]);
    // A slot whose count stands at 0x20000000 has finished; giving it a new Env_Step would set a
    // silent envelope moving again.
    EXPECT_EQ(slot.Env_Step, c.setsEnvStep ? c.expectedRow[5] : -7);
}

// Attack, decay and sustain rates are five bits and start their row at twice the rate: 0x0A gives
// +20, and 0 selects NULL_RATE. The release rate has four bits and starts at rate * 4 + 2, so 15
// gives +62 and 0 still gives +2, a row that moves.
INSTANTIATE_TEST_SUITE_P(
    Registers, RateRegister,
    ::testing::Values(
        RateCase{"AttackInAttack", 0x55, 0x1F, Row::Attack, AR_TAB + 62, 0, 0x01000000, true},
        RateCase{"AttackInDecay", 0x55, 0x0A, Row::Attack, AR_TAB + 20, 1, 0x11000000, false},
        RateCase{"AttackZeroIsNullRate", 0x55, 0xC0, Row::Attack, NULL_RATE, 0, 0x01000000, true},
        RateCase{"DecayInDecay", 0x65, 0x0A, Row::Decay, DR_TAB + 20, 1, 0x11000000, true},
        RateCase{"DecayInSustain", 0x65, 0x0A, Row::Decay, DR_TAB + 20, 2, 0x18000000, false},
        RateCase{"DecayZeroIsNullRate", 0x65, 0x80, Row::Decay, NULL_RATE, 1, 0x11000000, true},
        RateCase{"SustainInSustain", 0x75, 0x05, Row::Sustain, DR_TAB + 10, 2, 0x18000000, true},
        RateCase{"SustainAfterItEnded", 0x75, 0x05, Row::Sustain, DR_TAB + 10, 2, 0x20000000, false},
        RateCase{"SustainInRelease", 0x75, 0x05, Row::Sustain, DR_TAB + 10, 3, 0x18000000, false},
        RateCase{"ReleaseInRelease", 0x85, 0x0F, Row::Release, DR_TAB + 62, 3, 0x18000000, true},
        RateCase{"ReleaseZeroStillMoves", 0x85, 0xF0, Row::Release, DR_TAB + 2, 3, 0x18000000, true},
        RateCase{"ReleaseAfterItEnded", 0x85, 0x0F, Row::Release, DR_TAB + 62, 3, 0x20000000, false},
        RateCase{"ReleaseInAttack", 0x85, 0x0F, Row::Release, DR_TAB + 62, 0, 0x01000000, false}));

TEST_F(YmRegisters, KeyScaleMarksStaleAndWaitsForRecalculation) {
    ClearStale();
    YM_Slot& slot = SlotOf(0, 0);
    slot.KS_Rate = 2;
    // The top two bits hold the key scale, and the shift is 3 minus that value: 0xDF has 3, so
    // shift 0. KS_Rate also depends on the key code, which is why it keeps its old 2 until the
    // increments are recalculated.
    Write(0x50, 0xDF);
    EXPECT_EQ(slot.KS_Shift, 0);
    EXPECT_EQ(slot.KS_Rate, 2);
    EXPECT_TRUE(IsStale(0));
}

// The upper four bits of 0x3F are level 3, stored as position 0x17E = 382 in the decay section. A
// decay already running keeps the limit it started with.
TEST_F(YmRegisters, SustainLevelAppliesFromTheNextDecay) {
    YM_Slot& slot = SlotOf(0, 0);
    slot.Env_Phase = 1;
    slot.Env_Limit = 0x10000000;
    Write(0x80, 0x3F);
    EXPECT_EQ(slot.Sustain_Level, 0x117E0000);
    EXPECT_EQ(slot.Env_Limit, 0x10000000);
}

TEST_F(YmRegisters, AmBitFollowsTheChannelSensitivity) {
    Write(0xB4, 0xF0);  // AMS 3: shift 0
    Write(0x64, 0x80);  // slot 1: AM on
    EXPECT_EQ(SlotOf(0, 1).AM_On, 0x80);
    EXPECT_EQ(SlotOf(0, 1).AM_Shift, 0);
    Write(0x64, 0x00);
    EXPECT_EQ(SlotOf(0, 1).AM_On, 0);
    // Shift 31 stands for no amplitude modulation. Here the operator's bit is written after the
    // channel's sensitivity; PanLfoSensitivity covers the opposite order.
    EXPECT_EQ(SlotOf(0, 1).AM_Shift, 31);
}

// Bit 3 is the enable: without it the mode is stored as 0, so 0x07 gives 0, while 0xFB keeps its
// low four bits, 11. Neighbouring values in the list differ, so no write is filtered.
TEST_F(YmRegisters, SsgModeNeedsItsEnableBit) {
    const std::pair<uint8_t, int32_t> cases[] = {{0x0F, 15}, {0x08, 8}, {0x07, 0}, {0xFB, 11}, {0xF0, 0}};
    for (const auto& [data, mode] : cases) {
        Write(0x98, data);
        EXPECT_EQ(SlotOf(0, 2).SSG_Mode, mode) << int(data);
    }
}

// ---------------------------------------------------------------------------
// Channel registers
// ---------------------------------------------------------------------------

struct FreqCase {
    const char* name;
    int address;
    uint8_t data;
    // n is the index into Fnum, Block and Key_Code: 0 is the channel's own frequency, and 1-3 are
    // the extra ones of channel 3.
    int channel, n;
    int32_t fnum, block, keyCode;
};

void PrintTo(const FreqCase& c, std::ostream* os) { *os << c.name; }

class FrequencyRegister : public YmRegisters, public ::testing::WithParamInterface<FreqCase> {};

// Each half takes effect alone, at once, and marks only its channel.
TEST_P(FrequencyRegister, SetsFnumBlockKeyCodeAndMarksStale) {
    const FreqCase& c = GetParam();
    ClearStale();
    Write(c.address, c.data);
    const YM_Channel& channel = YM2612.Channels[c.channel];
    EXPECT_EQ(channel.Fnum[c.n], c.fnum);
    EXPECT_EQ(channel.Block[c.n], c.block);
    EXPECT_EQ(channel.Key_Code[c.n], c.keyCode);
    // The other three entries must stay 0, which catches a special-mode register that writes to
    // the wrong operator's frequency.
    for (int n = 0; n < 4; ++n) {
        if (n != c.n) {
            EXPECT_EQ(channel.Fnum[n], 0) << n;
        }
    }
    for (int ch = 0; ch < 6; ++ch) EXPECT_EQ(IsStale(ch), ch == c.channel) << "channel " << ch;
}

// The high byte holds the block in bits 3-5 and F-number bits 8-10 in bits 0-2: 0x22 is block 4
// and 0x200. The key code is the block times 4 plus a band from 0 to 3 taken from the F-number, so
// 0x1C, block 3 with 0x400, gives 12 + 2 = 14.
INSTANTIATE_TEST_SUITE_P(
    Registers, FrequencyRegister,
    ::testing::Values(
        FreqCase{"HighAloneSetsBlockAndHighBits", 0xA4, 0x22, 0, 0, 0x200, 4, 16},
        FreqCase{"LowAlone", 0xA1, 0x6A, 1, 0, 0x06A, 0, 0},
        FreqCase{"SecondBankHigh", 0x1A6, 0x3F, 5, 0, 0x700, 7, 31},
        FreqCase{"HighKeyCodeBand2", 0x1A4, 0x0C, 3, 0, 0x400, 1, 6},
        // Channel-3 special mode: 0xA9/0xAD operator 1 (Fnum[2]),
        // 0xAA/0xAE operator 2 (Fnum[3]), 0xA8/0xAC operator 3 (Fnum[1]).
        FreqCase{"SpecialOperator1Low", 0xA9, 0x55, 2, 2, 0x055, 0, 0},
        FreqCase{"SpecialOperator1High", 0xAD, 0x3B, 2, 2, 0x300, 7, 28},
        FreqCase{"SpecialOperator2Low", 0xAA, 0x80, 2, 3, 0x080, 0, 0},
        FreqCase{"SpecialOperator2High", 0xAE, 0x0B, 2, 3, 0x300, 1, 4},
        FreqCase{"SpecialOperator3Low", 0xA8, 0x01, 2, 1, 0x001, 0, 0},
        FreqCase{"SpecialOperator3High", 0xAC, 0x1C, 2, 1, 0x400, 3, 14}));

// Follows one channel through alternating halves. Both handlers must rebuild the key code from the
// combined F-number: the low byte alone moves 0x36A to 0x380 and with it the band from 0 to 1.
TEST_F(YmRegisters, FrequencyHalvesCombine) {
    const YM_Channel& channel = YM2612.Channels[0];
    Write(0xA4, 0x22);
    Write(0xA0, 0x6A);
    EXPECT_EQ(channel.Fnum[0], 0x26A);
    Write(0xA4, 0x23);  // the high byte keeps the low bits
    EXPECT_EQ(channel.Fnum[0], 0x36A);
    EXPECT_EQ(channel.Key_Code[0], 4 << 2);
    Write(0xA0, 0x80);  // the low byte keeps the high bits; key code band 1
    EXPECT_EQ(channel.Fnum[0], 0x380);
    EXPECT_EQ(channel.Key_Code[0], (4 << 2) | 1);
    Write(0xA4, 0x05);
    EXPECT_EQ(channel.Fnum[0], 0x580);
    EXPECT_EQ(channel.Block[0], 0);
    EXPECT_EQ(channel.Key_Code[0], 3);
}

struct FeedbackCase {
    const char* name;
    int address;
    uint8_t data;
    // The shift is 9 minus the feedback value in bits 3-5, and the algorithm is bits 0-2: 0x1D
    // holds feedback 3 and algorithm 5, so shift 6.
    int32_t shift, algorithm;
};

void PrintTo(const FeedbackCase& c, std::ostream* os) { *os << c.name; }

class FeedbackAlgorithm : public YmRegisters, public ::testing::WithParamInterface<FeedbackCase> {};

TEST_P(FeedbackAlgorithm, SetsShiftAndAlgorithm) {
    const FeedbackCase& c = GetParam();
    Write(c.address, 0x3F);  // something else first, so the write below is not filtered
    Write(c.address, c.data);
    // Position within the bank plus three for the second bank: 0x1B1 gives 1 + 3 = 4.
    const YM_Channel& channel = YM2612.Channels[(c.address & 3) + (c.address >> 8) * 3];
    EXPECT_EQ(channel.Feedback_Shift, c.shift);
    EXPECT_EQ(channel.Algorithm, c.algorithm);
}

INSTANTIATE_TEST_SUITE_P(
    Values, FeedbackAlgorithm,
    ::testing::Values(
        // Feedback 0 still feeds back slightly: shift 9, not 31.
        FeedbackCase{"FeedbackZero", 0xB0, 0x00, 9, 0}, FeedbackCase{"FeedbackOne", 0xB1, 0x08, 8, 0},
        FeedbackCase{"FeedbackSeven", 0xB2, 0x38, 2, 0}, FeedbackCase{"SecondBank", 0x1B1, 0x1D, 6, 5}));

TEST_F(YmRegisters, FeedbackZeroAfterResetIsNine) {
    // The write is dropped as a repeat, so the 9 checked next must have been set by the reset
    // itself.
    EXPECT_EQ(Write(0xB0, 0x00), 2);
    EXPECT_EQ(YM2612.Channels[0].Feedback_Shift, 9);
}

struct RestartCase {
    const char* name;
    uint8_t b0;
    int32_t countAfterKeyOn;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class AlgorithmChange : public YmRegisters, public ::testing::WithParamInterface<RestartCase> {};

// An operator releasing at 2048 steps: after a new algorithm its next attack
// starts from silence; otherwise it resumes from the release's level.
TEST_P(AlgorithmChange, DecidesWhereTheNextAttackStarts) {
    const RestartCase& c = GetParam();
    // Keying on and off puts the slot into release with Restart_Mask at -1. After a reset the mask
    // is 0, and without this step all three cases would start from silence.
    Write(0x28, 0xF0);
    Write(0x28, 0x00);
    YM_Slot& slot = SlotOf(0, 0);
    ASSERT_EQ(slot.Restart_Mask, -1);
    slot.Env_Count = 0x18000000;

    // 0x38 changes feedback but keeps algorithm 0, so it goes through the handler without clearing
    // the mask; 0x00 repeats the reset value and is filtered out.
    Write(0xB0, c.b0);
    Write(0x28, 0x10);

    EXPECT_EQ(slot.Env_Phase, 0);
    EXPECT_EQ(slot.Env_Count, c.countAfterKeyOn);
}

INSTANTIATE_TEST_SUITE_P(Values, AlgorithmChange,
                         ::testing::Values(RestartCase{"NewAlgorithm", 0x07, 0},
                                           RestartCase{"FeedbackOnly", 0x38, 0x01520000},
                                           RestartCase{"SameValue", 0x00, 0x01520000}));

// The -1 masks are planted between writes so that clearing is visible in all four slots. 0x3C then
// differs from 0x04 in its feedback bits alone, which separates an algorithm change from an
// ordinary write to the register.
TEST_F(YmRegisters, AlgorithmChangeClearsAllFourRestartMasks) {
    Write(0x1B2, 0x00);
    for (YM_Slot& slot : YM2612.Channels[5].Slots) slot.Restart_Mask = -1;
    Write(0x1B2, 0x04);
    for (const YM_Slot& slot : YM2612.Channels[5].Slots) EXPECT_EQ(slot.Restart_Mask, 0);
    for (YM_Slot& slot : YM2612.Channels[5].Slots) slot.Restart_Mask = -1;
    Write(0x1B2, 0x3C);  // feedback only
    for (const YM_Slot& slot : YM2612.Channels[5].Slots) EXPECT_EQ(slot.Restart_Mask, -1);
}

struct PanCase {
    uint8_t data;
    // The pan masks are all ones or all zeros, so they can be applied to a sample with a bitwise
    // AND. Sensitivity bits 4-5 select a shift, where 0, 1, 2, 3 give 31, 4, 1, 0.
    int32_t left, right, amSens, pmSens;
};

class PanLfoSensitivity : public YmRegisters, public ::testing::WithParamInterface<PanCase> {};

TEST_P(PanLfoSensitivity, SetsMasksAndSensitivities) {
    const PanCase& c = GetParam();
    // Switches amplitude modulation on for a single slot first, so the channel write must update
    // that slot's shift and leave the other three at 31.
    Write(0x161, 0x80);  // channel 5 slot 0: AM on
    Write(0x1B5, c.data);
    const YM_Channel& channel = YM2612.Channels[4];
    EXPECT_EQ(channel.Left_Mask, c.left);
    EXPECT_EQ(channel.Right_Mask, c.right);
    EXPECT_EQ(channel.AM_Sens, c.amSens);
    EXPECT_EQ(channel.PM_Sens, c.pmSens);
    EXPECT_EQ(channel.Slots[0].AM_Shift, c.amSens);
    for (int s = 1; s < 4; ++s) EXPECT_EQ(channel.Slots[s].AM_Shift, 31) << s;
}

INSTANTIATE_TEST_SUITE_P(Values, PanLfoSensitivity,
                         ::testing::Values(PanCase{0x80, -1, 0, 31, 0}, PanCase{0x40, 0, -1, 31, 0},
                                           PanCase{0x37, 0, 0, 0, 24}, PanCase{0xD5, -1, -1, 4, 6},
                                           PanCase{0xE1, -1, -1, 1, 1}));

// ---------------------------------------------------------------------------
// Increment recalculation
// ---------------------------------------------------------------------------

enum class Follow { Unchanged, Attack, Decay, Sustain, Release };

struct CalcCase {
    const char* name;
    int keyCode;
    int32_t phase, count;
    bool recalculates;
    Follow envStep;
    int32_t phaseInc;
};

void PrintTo(const CalcCase& c, std::ostream* os) { *os << c.name; }

class CalcFincSlot : public YmRegisters, public ::testing::WithParamInterface<CalcCase> {};

// A slot with key scale 1 (KS_Shift 2), detune 5 (row 1 negated) and MUL 3,
// whose steps were last taken at KS_Rate 4.
TEST_P(CalcFincSlot, RecalculatesStepsOnlyWhenTheRateOffsetChanges) {
    const CalcCase& c = GetParam();
    // These writes choose the rows checked below: attack 31 starts at AR_TAB + 62, decay 16 at
    // DR_TAB + 32, sustain 8 at DR_TAB + 16 and release 7 at DR_TAB + 30. MUL 3 is stored as 6.
    Write(0x30, 0x53);
    Write(0x50, 0x5F);
    Write(0x60, 0x10);
    Write(0x70, 0x08);
    Write(0x80, 0x37);
    YM_Slot& slot = SlotOf(0, 0);
    slot.KS_Rate = 4;
    // No step is expected to be -3 after a recalculation, so finding it again shows that the
    // tables were not read.
    slot.Attack_Step = slot.Decay_Step = slot.Sustain_Step = slot.Release_Step = -3;
    slot.Env_Phase = c.phase;
    slot.Env_Count = c.count;
    slot.Env_Step = -7;

    CALC_FINC_SL(slot, 1000, c.keyCode);

    // The increment is recalculated in both cases, even if the rate steps are kept: detune is
    // added to the base first and the sum is multiplied, so key code 17 gives (1000 - 96) * 6 =
    // 5424.
    EXPECT_EQ(slot.Phase_Inc, c.phaseInc);
    // The rate offset is the key code shifted by KS_Shift: 17 >> 2 is 4, the offset already in
    // use, and 20 >> 2 is 5, which forces new steps.
    const int r = c.keyCode >> 2;
    EXPECT_EQ(slot.KS_Rate, r);
    if (c.recalculates) {
        EXPECT_EQ(slot.Attack_Step, AR_TAB[62 + r]);
        EXPECT_EQ(slot.Decay_Step, DR_TAB[32 + r]);
        EXPECT_EQ(slot.Sustain_Step, DR_TAB[16 + r]);
        EXPECT_EQ(slot.Release_Step, DR_TAB[30 + r]);
    } else {
        EXPECT_EQ(slot.Attack_Step, -3);
        EXPECT_EQ(slot.Release_Step, -3);
    }
    const int32_t followed[] = {-7, slot.Attack_Step, slot.Decay_Step, slot.Sustain_Step, slot.Release_Step};
    // Env_Step must follow the new step of the current phase, otherwise a note already sounding
    // would go on at its old rate. A finished sustain or release keeps its planted -7.
    EXPECT_EQ(slot.Env_Step, followed[static_cast<int>(c.envStep)]);
}

// Detune row 5 at key code 17 is -96 and at 20 is -128 (ratio 1.0).
INSTANTIATE_TEST_SUITE_P(
    Cases, CalcFincSlot,
    ::testing::Values(CalcCase{"SameRateKeepsSteps", 17, 0, 0x01000000, false, Follow::Unchanged, (1000 - 96) * 6},
                      CalcCase{"NewRateInAttack", 20, 0, 0x01000000, true, Follow::Attack, (1000 - 128) * 6},
                      CalcCase{"NewRateInDecay", 20, 1, 0x11000000, true, Follow::Decay, (1000 - 128) * 6},
                      CalcCase{"NewRateInSustain", 20, 2, 0x18000000, true, Follow::Sustain, (1000 - 128) * 6},
                      CalcCase{"NewRateSustainEnded", 20, 2, 0x20000000, true, Follow::Unchanged, (1000 - 128) * 6},
                      CalcCase{"NewRateInRelease", 20, 3, 0x18000000, true, Follow::Release, (1000 - 128) * 6},
                      CalcCase{"NewRateReleaseEnded", 20, 3, 0x20000000, true, Follow::Unchanged, (1000 - 128) * 6}));

struct FrequencyCase {
    const char* name;
    int clock, rate, interpolation;
};

void PrintTo(const FrequencyCase& c, std::ostream* os) { *os << c.name; }

// Stands outside the YmRegisters fixture because each case initialises the chip with its own rate
// and interpolation setting.
class ChannelFrequency : public ::testing::TestWithParam<FrequencyCase> {};

// F-number 0x26A at block 4 with MUL 1 is 251.152 Hz on the chip:
// f = Fnum * 2^(block-1) * (clock/144) / 2^20.
TEST_P(ChannelFrequency, MatchesTheChipFormula) {
    const FrequencyCase& c = GetParam();
    ASSERT_EQ(YM2612_Init(c.clock, c.rate, c.interpolation), 0);
    Write(0x31, 0x01);
    Write(0xA5, 0x22);
    Write(0xA1, 0x6A);
    YM_Channel& channel = YM2612.Channels[1];
    // The register writes above only mark the channel stale; without this call Phase_Inc would
    // hold no frequency.
    CALC_FINC_CH(channel);

    // Computed samples per second, 2^26 phase units per cycle.
    const double computedRate = c.clock / 144.0 / YM2612.Freq_Ratio;
    // Turns the increment back into hertz. With F-number 618 the expected value is 618 * 8 *
    // 53267.03 / 1048576 = 251.152, and it must come out the same for every output setting.
    const double hz = channel.Slots[0].Phase_Inc * computedRate / 67108864.0;
    EXPECT_NEAR(hz, 251.152, 0.001);
    // MUL 0 on the other slots: half the frequency.
    EXPECT_NEAR(channel.Slots[1].Phase_Inc * computedRate / 67108864.0, 251.152 / 2, 0.001);
    EXPECT_EQ(channel.Slots[1].Phase_Inc, channel.Slots[3].Phase_Inc);
}

INSTANTIATE_TEST_SUITE_P(Settings, ChannelFrequency,
                         ::testing::Values(FrequencyCase{"Interpolated48000", kClock, 48000, 1},
                                           FrequencyCase{"Interpolated44100", kClock, 44100, 1},
                                           FrequencyCase{"Direct48000", kClock, 48000, 0}));

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

int32_t ResetImage(int bank, int r) {
    // 0xC0 switches both the left and right outputs on, in either bank.
    if (r >= 0xB4 && r <= 0xB6) return 0xC0;
    // The first bank is reset from 0x22 up, but 0x2A is left out because DAC samples bypass the
    // image. The second bank starts at 0x30, as it has no global registers; the rest keeps -1.
    if (bank == 0 && r >= 0x22 && r <= 0xB2 && r != 0x2A) return 0;
    if (bank == 1 && r >= 0x30 && r <= 0xB2) return 0;
    return -1;
}

TEST_F(YmRegisters, ResetRestoresThePowerOnState) {
    // Disturb everything the reset covers.
    for (const auto& [address, data] : std::vector<std::pair<int, uint8_t>>{
             {0x22, 0x0F}, {0x24, 0x55}, {0x25, 0x02}, {0x26, 0x77}, {0x27, 0x4F}, {0x2B, 0x80}, {0x2A, 0x20},
             {0xB0, 0x3D}, {0xB4, 0x37}, {0x1B6, 0x00}, {0x30, 0x7F}, {0x40, 0x7F}, {0x50, 0xDF}, {0x60, 0x9F},
             {0x70, 0x1F}, {0x80, 0x0F}, {0x90, 0x0F}, {0x1A4, 0x3F}, {0xA9, 0x12}, {0xAD, 0x3F}, {0x28, 0xF0},
             {0x28, 0xF6}, {0xB8, 0x44}}) {
        Write(address, data);
    }
    // The fields set from here on are not ones the writes above bring to these values, so they are
    // planted to prove that the reset clears them.
    YM2612.Status_Flags = 3;
    YM2612.Channels[0].Op1_Out[0] = 99;
    YM2612.Channels[0].Prev_Out = 98;
    YM2612.Channels[0].Out = 97;
    SlotOf(0, 0).Phase_Acc = 1234;
    SlotOf(0, 0).KS_Rate = 7;
    YM2612.Interp_Count = 321;

    EXPECT_EQ(YM2612_Reset(), 0);

    for (int bank = 0; bank < 2; ++bank) {
        // An assertion that stops at the first mismatch avoids up to 512 messages for one fault in
        // the image.
        for (int r = 0; r < 256; ++r) ASSERT_EQ(YM2612.Regs[bank][r], ResetImage(bank, r)) << bank << " " << r;
    }
    EXPECT_EQ(YM2612.Status_Flags, 0);
    EXPECT_EQ(YM2612.Address_Port0, 0x2A);
    EXPECT_EQ(YM2612.Address_Port1, 0x22);
    EXPECT_EQ(YM2612.LFO_Counter, 0u);
    EXPECT_EQ(YM2612.LFO_Step, 0);
    EXPECT_EQ(YM2612.Mode_Reg, 0);
    EXPECT_EQ(YM2612.TimerA_Value, 0);
    EXPECT_EQ(YM2612.TimerA_Period, 0x400000);
    // Both timers come back with a full period loaded: 1024 << 12 for A and 256 << 16 for B,
    // matching a value of 0.
    EXPECT_EQ(YM2612.TimerA_Count, 0x400000);
    EXPECT_EQ(YM2612.TimerB_Value, 0);
    EXPECT_EQ(YM2612.TimerB_Period, 0x1000000);
    EXPECT_EQ(YM2612.TimerB_Count, 0x1000000);
    EXPECT_EQ(YM2612.DAC_Switch, 0);
    // A sample of 0 is the centre of the range, which corresponds to data 0x80 and not 0x00.
    EXPECT_EQ(YM2612.DAC_Sample, 0);
    EXPECT_EQ(YM2612.Interp_Count, 0);
    for (int ch = 0; ch < 6; ++ch) {
        SCOPED_TRACE(ch);
        const YM_Channel& channel = YM2612.Channels[ch];
        EXPECT_EQ(channel.Op1_Out[0], 0);
        EXPECT_EQ(channel.Op1_Out[1], 0);
        EXPECT_EQ(channel.Prev_Out, 0);
        EXPECT_EQ(channel.Out, 0);
        EXPECT_EQ(channel.Left_Mask, -1);
        EXPECT_EQ(channel.Right_Mask, -1);
        EXPECT_EQ(channel.Algorithm, 0);
        EXPECT_EQ(channel.Feedback_Shift, 9);
        EXPECT_EQ(channel.AM_Sens, 31);
        EXPECT_EQ(channel.PM_Sens, 0);
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(channel.Fnum[n], 0);
            EXPECT_EQ(channel.Block[n], 0);
            EXPECT_EQ(channel.Key_Code[n], 0);
        }
        EXPECT_EQ(channel.Slots[0].Phase_Inc, -1) << "increments marked stale";
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(s);
            const YM_Slot& slot = channel.Slots[s];
            EXPECT_EQ(slot.Multiple, 1);
            EXPECT_EQ(slot.Detune_Row, DT_TAB[0]);
            EXPECT_EQ(slot.Total_Level, 0);
            EXPECT_EQ(slot.TL_Steps, 0);
            EXPECT_EQ(slot.KS_Shift, 3);
            EXPECT_EQ(slot.Attack_Rates, NULL_RATE);
            EXPECT_EQ(slot.Decay_Rates, NULL_RATE);
            EXPECT_EQ(slot.Sustain_Rates, NULL_RATE);
            // Unlike the other three rates, release rate 0 has a real row, so it isn't NULL_RATE
            // here.
            EXPECT_EQ(slot.Release_Rates, DR_TAB + 2);
            EXPECT_EQ(slot.Sustain_Level, 0x10000000);
            EXPECT_EQ(slot.SSG_Mode, 0);
            EXPECT_EQ(slot.AM_On, 0);
            EXPECT_EQ(slot.AM_Shift, 31);
            EXPECT_EQ(slot.Phase_Acc, 0u);
            // Slot 0 is left out because its Phase_Inc carries the stale mark checked above.
            if (s != 0) {
                EXPECT_EQ(slot.Phase_Inc, 0);
            }
            // A finished release: phase 3 with the count at the end of the envelope and no step,
            // so the operator is silent and still. With the mask at 0 the first key-on starts from
            // count 0.
            EXPECT_EQ(slot.Env_Phase, 3);
            EXPECT_EQ(slot.Env_Count, 0x20000000);
            EXPECT_EQ(slot.Env_Limit, 0);
            EXPECT_EQ(slot.Env_Step, 0);
            EXPECT_EQ(slot.Restart_Mask, 0);
        }
    }
    EXPECT_EQ(SlotOf(0, 0).KS_Rate, 7) << "kept until the next recalculation";
}

// Checks the image straight after the fixture's YM2612_Init, with no explicit reset call, so the
// filter has correct values to compare with from the first write.
TEST_F(YmRegisters, InitLeavesTheResetImage) {
    for (int bank = 0; bank < 2; ++bank) {
        for (int r = 0; r < 256; ++r) ASSERT_EQ(YM2612.Regs[bank][r], ResetImage(bank, r)) << bank << " " << r;
    }
}

// ---------------------------------------------------------------------------
// Copies of the record
// ---------------------------------------------------------------------------

void PlaySomeWrites(int variant) {
    const std::vector<std::pair<int, uint8_t>> writes = {
        {0x22, 0x0B}, {0x30, 0x71}, {0x40, 0x10}, {0x50, 0x9F}, {0x60, 0x8A}, {0x70, 0x05}, {0x80, 0x2F},
        {0x90, 0x0D}, {0x134, 0x42}, {0x158, 0x1C}, {0xB0, 0x3A}, {0xB4, 0xF7}, {0x1B5, 0x5A}, {0xA4, 0x22},
        {0xA0, 0x6A}, {0x27, 0x40}, {0xA9, 0x44}, {0xAD, 0x1A}, {0x28, 0xF0}, {0x28, 0x71}, {0x2B, 0x80},
        {0x2A, 0x33}, {0x26, 0x80}};
    // Adding the variant gives the same registers different values, so a second run isn't filtered
    // away. It also moves the key-on writes: 0xF0 and 0x71 become 0xF1 and 0x72, which name other
    // channels.
    for (const auto& [address, data] : writes) Write(address, static_cast<uint8_t>(data + variant));
    // Works out the stale increments and the rate steps, so the compared records contain
    // recalculated values as well as plain register fields.
    for (YM_Channel& channel : YM2612.Channels) CALC_FINC_CH(channel);
    // Keys off channel index 1, which both variants have keyed on just before, so the record also
    // holds operators in release.
    Write(0x28, 0x01);
}

// A byte-for-byte copy is a complete, independent chip: the same writes on
// the original and on the copy give identical records.
TEST_F(YmRegisters, ByteCopyBehavesLikeTheOriginal) {
    // The copy is taken in the middle of play. The second run is done once on the live record and
    // once after restoring the copy, so any state kept outside the record that affects the result
    // would make the two outcomes differ.
    PlaySomeWrites(0);
    YM2612_State copy;
    std::memcpy(&copy, &YM2612, sizeof copy);

    PlaySomeWrites(1);
    YM2612_State original;
    std::memcpy(&original, &YM2612, sizeof original);

    std::memcpy(&YM2612, &copy, sizeof copy);
    PlaySomeWrites(1);

    EXPECT_EQ(Bytes(YM2612), Bytes(original));
    // Guards against an empty success: if the second run changed nothing, the comparison above
    // would hold whatever the copy contained.
    EXPECT_NE(Bytes(YM2612), Bytes(copy)) << "the writes must change something";
}

}  // namespace
