// The YM2612's tables and YM2612_Init: values at the driver's settings, with
// interpolation off and at a ratio of exactly 1, the refusal of a zero clock
// or rate, and extreme rates that must stay well defined.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "chips/ym2612.h"

namespace {

// Divided by 144 this gives 53267.03, which is where the chip rate of 53267 expected below comes
// from.
constexpr int kClock = 7670453;

// One set of arguments for YM2612_Init, in its parameter order, with a name for failure messages.
struct Setting {
    const char* name;
    int clock, rate, interpolation;
};

// The driver's two settings (interpolation in force, ratio 1.0 in the tables),
// interpolation off at 48000 (ratio 1.1097), and a clock of exactly 144 times
// the rate: interpolation asked for but not used, ratio exactly 1.
const Setting kInterp48{"Interp48", kClock, 48000, 1};
// Same clock as kInterp48 but another output rate, so a table that wrongly followed the output
// rate would differ between the two.
const Setting kInterp44{"Interp44", kClock, 44100, 1};
const Setting kOff48{"Off48", kClock, 48000, 0};
// The clock is 6912000, so clock / 144 equals the output rate and there is nothing to interpolate.
const Setting kUnity{"Unity", 144 * 48000, 48000, 1};

// Lets a test case name a table as plain data, although the tables differ in length and shape and
// DT_TAB has two dimensions.
enum class Table { TL, SIN, ENV, D2A, SL, FINC, AR, DR, DT, LFO_ENV, LFO_FREQ };

// Returns 64 bits so that negative entries such as -268435455 and unsigned 32-bit ones both arrive
// unchanged and compare with one expected type.
int64_t Lookup(Table table, int index) {
    switch (table) {
    // Indexed by attenuation, where 256 steps halve the level: 268435455 becomes 134217727 at 256.
    // Entries from 3328 (13 halvings) are silent, and the negative copy of the curve starts at
    // 12288.
    case Table::TL: return TL_TAB[index];
    // Holds indexes into TL_TAB, not amplitudes. Position 1 has sine 0.001534, which is 9.3485
    // halvings or 2393 steps; position 2049 has the same size with the other sign, so 12288 +
    // 2393.
    case Table::SIN: return SIN_TAB[index];
    // Attenuation by envelope position: the attack fills 0 to 4095, the decay 4096 to 8191, and
    // 8192 holds the end value.
    case Table::ENV: return ENV_TAB[index];
    case Table::D2A: return DECAY_TO_ATTACK[index];
    // Entries are envelope positions shifted left by 16. 3 dB is 127.57 steps of 6.02 / 256 dB,
    // cut to 127, so the entry is 4096 + 127 = 0x107F in the upper half.
    case Table::SL: return SL_TAB[index];
    // Each frequency number counts 2048 times the ratio: 2047 * 2048 = 4192256 at ratio 1.0, and
    // 4652271 after truncation at 1.10973.
    case Table::FINC: return FINC_TAB[index];
    // Within a group of four, rates grow by quarters of the first: 672, 840, 1008, 1176. The
    // fractions are cut after scaling, so the steps need not be exact. Entries past 63 repeat the
    // top rate, as 95 shows.
    case Table::AR: return AR_TAB[index];
    case Table::DR: return DR_TAB[index];
    // Undoes the packing used by the test cases: 3 * 32 + 31 = 127 gives row 3, column 31. The
    // expected values of row 7 are those of row 3 negated.
    case Table::DT: return DT_TAB[index / 32][index % 32];
    case Table::LFO_ENV: return LFO_ENV_TAB[index];
    case Table::LFO_FREQ: return LFO_FREQ_TAB[index];
    }
    // Reached just for a value outside the enumeration; it gives the function a result on that
    // path too.
    return 0;
}

// One table entry to check under one setting. Several cases share a name and differ in the
// setting, so PrintTo shows both.
struct TableCase {
    const char* name;
    Setting setting;
    Table table;
    int index;  // DT_TAB: row * 32 + column
    int64_t expected;
};

// GoogleTest finds this overload through the type's namespace; without it a failing parameter
// would be printed as raw bytes.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name << " at " << c.setting.name; }

class TableEntry : public ::testing::TestWithParam<TableCase> {};

// The tables are globals shared by all tests in the program, so each case builds them anew and
// does not depend on the order of the tests.
TEST_P(TableEntry, HasTheExpectedValue) {
    const TableCase& c = GetParam();
    // ASSERT, because after a refused Init the lookup would read tables left by an earlier case.
    ASSERT_EQ(YM2612_Init(c.setting.clock, c.setting.rate, c.setting.interpolation), 0);
    EXPECT_EQ(Lookup(c.table, c.index), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    LevelTables, TableEntry,
    ::testing::Values(
        TableCase{"TL_FullScale", kInterp48, Table::TL, 0, 268435455},
        TableCase{"TL_SixDbIsHalf", kInterp48, Table::TL, 256, 134217727},
        TableCase{"TL_LastAudible", kInterp48, Table::TL, 3327, 32856},
        TableCase{"TL_FirstSilent", kInterp48, Table::TL, 3328, 0},
        TableCase{"TL_NegativeFullScale", kInterp48, Table::TL, 12288, -268435455},
        TableCase{"TL_NegativeSixDb", kInterp48, Table::TL, 12288 + 256, -134217727},
        TableCase{"SIN_ZeroCrossing", kInterp48, Table::SIN, 0, 3328},
        TableCase{"SIN_MidZeroCrossing", kInterp48, Table::SIN, 2048, 3328},
        TableCase{"SIN_SmallestPositive", kInterp48, Table::SIN, 1, 2393},
        TableCase{"SIN_SmallestPositiveMirror", kInterp48, Table::SIN, 2047, 2393},
        TableCase{"SIN_Peak", kInterp48, Table::SIN, 1024, 0},
        TableCase{"SIN_SmallestNegative", kInterp48, Table::SIN, 2049, 12288 + 2393},
        TableCase{"SIN_NegativePeak", kInterp48, Table::SIN, 3072, 12288},
        TableCase{"SIN_LastNegative", kInterp48, Table::SIN, 4095, 12288 + 2393},
        TableCase{"ENV_AttackStart", kInterp48, Table::ENV, 0, 4088},
        TableCase{"ENV_AttackMiddle", kInterp48, Table::ENV, 2048, 15},
        TableCase{"ENV_AttackEnd", kInterp48, Table::ENV, 4095, 0},
        TableCase{"ENV_DecayStart", kInterp48, Table::ENV, 4096, 0},
        TableCase{"ENV_DecayEnd", kInterp48, Table::ENV, 8191, 4095},
        TableCase{"ENV_EndValue", kInterp48, Table::ENV, 8192, 4095},
        TableCase{"D2A_FullLevel", kInterp48, Table::D2A, 0, 0x0FFF0000},
        TableCase{"D2A_Middle", kInterp48, Table::D2A, 2048, 0x01520000},
        TableCase{"D2A_BeyondAttackStart", kInterp48, Table::D2A, 4088, 0},
        TableCase{"SL_Zero", kInterp48, Table::SL, 0, 0x10000000},
        TableCase{"SL_ThreeDb", kInterp48, Table::SL, 1, 0x107F0000},
        TableCase{"SL_FortyTwoDb", kInterp48, Table::SL, 14, 0x16F90000},
        TableCase{"SL_BottomOfDecay", kInterp48, Table::SL, 15, 0x1FFF0000},
        TableCase{"LFO_ENV_Start", kInterp48, Table::LFO_ENV, 0, 250},
        TableCase{"LFO_ENV_Max", kInterp48, Table::LFO_ENV, 256, 501},
        TableCase{"LFO_ENV_Min", kInterp48, Table::LFO_ENV, 768, 0},
        TableCase{"LFO_FREQ_Start", kInterp48, Table::LFO_FREQ, 0, 0},
        TableCase{"LFO_FREQ_Max", kInterp48, Table::LFO_FREQ, 256, 511},
        TableCase{"LFO_FREQ_Min", kInterp48, Table::LFO_FREQ, 768, -511}));

// The frequency and envelope tables follow Freq_Ratio: 1.0 whenever
// interpolation is in force (both driver rates), the true ratio otherwise.
INSTANTIATE_TEST_SUITE_P(
    RateTables, TableEntry,
    ::testing::Values(
        TableCase{"FINC_One", kInterp48, Table::FINC, 1, 2048},
        TableCase{"FINC_Top", kInterp48, Table::FINC, 2047, 4192256},
        TableCase{"FINC_Top", kInterp44, Table::FINC, 2047, 4192256},
        TableCase{"FINC_Top", kUnity, Table::FINC, 2047, 4192256},
        TableCase{"FINC_Top", kOff48, Table::FINC, 2047, 4652271},
        TableCase{"AR_Still", kInterp48, Table::AR, 3, 0},
        TableCase{"AR_4", kInterp48, Table::AR, 4, 672},
        TableCase{"AR_5", kInterp48, Table::AR, 5, 840},
        TableCase{"AR_6", kInterp48, Table::AR, 6, 1008},
        TableCase{"AR_7", kInterp48, Table::AR, 7, 1176},
        TableCase{"AR_63", kInterp48, Table::AR, 63, 19283491},
        TableCase{"AR_63", kInterp44, Table::AR, 63, 19283491},
        TableCase{"AR_RepeatsTop", kInterp48, Table::AR, 95, 19283491},
        TableCase{"AR_63", kOff48, Table::AR, 63, 21399466},
        TableCase{"DR_Still", kInterp48, Table::DR, 0, 0},
        TableCase{"DR_4", kInterp48, Table::DR, 4, 48},
        TableCase{"DR_5", kInterp48, Table::DR, 5, 60},
        TableCase{"DR_6", kInterp48, Table::DR, 6, 73},
        TableCase{"DR_7", kInterp48, Table::DR, 7, 85},
        TableCase{"DR_63", kInterp48, Table::DR, 63, 1395725},
        TableCase{"DR_RepeatsTop", kInterp48, Table::DR, 95, 1395725},
        TableCase{"DR_63", kOff48, Table::DR, 63, 1548877},
        TableCase{"DT_Row0", kInterp48, Table::DT, 0 * 32 + 31, 0},
        TableCase{"DT_Row3First", kInterp48, Table::DT, 3 * 32 + 0, 64},
        TableCase{"DT_Row3Last", kInterp48, Table::DT, 3 * 32 + 31, 704},
        TableCase{"DT_Row7First", kInterp48, Table::DT, 7 * 32 + 0, -64},
        TableCase{"DT_Row7Last", kInterp48, Table::DT, 7 * 32 + 31, -704}));

// The record's rate fields and the LFO steps for each setting.
struct RecordCase {
    Setting setting;
    // Both steps are truncated: 48000 * 16384 / 53267 = 14763.96 gives 14763, and 1.10973 * 4096 =
    // 4545.5 gives 4545. A step of 16384 means no interpolation.
    int32_t chipRate, interpStep, timerStep;
    // The ratio used for the tables, which is 1.0 under interpolation. The timer step still
    // follows the output rate then: 4545 at 48000 and 4947 at 44100.
    double freqRatio;
    // These steps also follow the output rate under interpolation: 22259 at 48000 grows to 24227
    // at 44100, so the LFO keeps its speed in real time.
    std::vector<int32_t> lfoInc;  // empty: not checked
};

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.setting.name; }

class InitRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(InitRecord, SetsTheRateFields) {
    const RecordCase& c = GetParam();
    ASSERT_EQ(YM2612_Init(c.setting.clock, c.setting.rate, c.setting.interpolation), 0);
    EXPECT_EQ(YM2612.Clock_Hz, c.setting.clock);
    EXPECT_EQ(YM2612.Chip_Rate, c.chipRate);
    EXPECT_EQ(YM2612.Interp_Step, c.interpStep);
    EXPECT_EQ(YM2612.Interp_Count, 0);
    EXPECT_EQ(YM2612.Timer_Step, c.timerStep);
    // The expected ratios are written to eight decimals, so an exact comparison would fail.
    EXPECT_NEAR(YM2612.Freq_Ratio, c.freqRatio, 1e-8);
    // The loop runs over the expected values, so an empty list makes no comparisons.
    for (size_t k = 0; k < c.lfoInc.size(); ++k) EXPECT_EQ(LFO_INC_TAB[k], c.lfoInc[k]) << "LFO frequency " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, InitRecord,
    ::testing::Values(
        RecordCase{kInterp48, 53267, 14763, 4545, 1.0,
                   {22259, 31096, 33669, 35626, 38478, 53859, 269017, 403805}},
        RecordCase{kInterp44, 53267, 13564, 4947, 1.0,
                   {24227, 33845, 36645, 38775, 41880, 58620, 292796, 439499}},
        RecordCase{kOff48, 48000, 16384, 4545, 1.10972989, {}},
        RecordCase{kUnity, 48000, 16384, 4096, 1.0, {}},
        // A rate above clock / 144: interpolation is asked for but not used.
        RecordCase{{"Above", kClock, 96000, 1}, 96000, 16384, 2272, 0.55486494, {}}));

// Everything Init builds, to show that a refused call changes none of it.
struct Snapshot {
    // The raw bytes of the whole record, so a change in a field that no test names is noticed as
    // well. Pointers in it are compared as addresses.
    std::vector<uint8_t> record;
    std::vector<int32_t> tl, sin, env, d2a, ar, dr, dt, lfoInc;
    std::vector<uint32_t> finc;

    // Copies into vectors, so the snapshot keeps its values when a later Init rewrites the
    // globals.
    static Snapshot Take() {
        Snapshot s;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&YM2612);
        s.record.assign(bytes, bytes + sizeof YM2612);
        s.tl.assign(std::begin(TL_TAB), std::end(TL_TAB));
        s.sin.assign(std::begin(SIN_TAB), std::end(SIN_TAB));
        s.env.assign(std::begin(ENV_TAB), std::end(ENV_TAB));
        s.d2a.assign(std::begin(DECAY_TO_ATTACK), std::end(DECAY_TO_ATTACK));
        s.ar.assign(std::begin(AR_TAB), std::end(AR_TAB));
        s.dr.assign(std::begin(DR_TAB), std::end(DR_TAB));
        // The two-dimensional table is flattened row by row into 256 values.
        s.dt.assign(&DT_TAB[0][0], &DT_TAB[0][0] + 8 * 32);
        s.lfoInc.assign(std::begin(LFO_INC_TAB), std::end(LFO_INC_TAB));
        s.finc.assign(std::begin(FINC_TAB), std::end(FINC_TAB));
        return s;
    }
    // Yields a single yes or no; a failing test says that something changed but not which table.
    bool operator==(const Snapshot& o) const {
        return record == o.record && tl == o.tl && sin == o.sin && env == o.env && d2a == o.d2a && ar == o.ar &&
               dr == o.dr && dt == o.dt && lfoInc == o.lfoInc && finc == o.finc;
    }
};

// Arguments that Init must refuse. The interpolation flag is left out because the test passes 1
// for all of them.
struct BadArguments {
    const char* name;
    int clock, rate;
};

void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.name; }

class InitRefuses : public ::testing::TestWithParam<BadArguments> {};

// Works in three steps: build a distinctive state, take a snapshot, then make the bad call and
// compare.
TEST_P(InitRefuses, ReturnsOneAndChangesNothing) {
    // Interpolation off gives ratio-dependent tables that any rebuild would change.
    ASSERT_EQ(YM2612_Init(kOff48.clock, kOff48.rate, kOff48.interpolation), 0);
    // Writes go in pairs, register number to port 0 and then its value to port 1. This pair turns
    // the LFO on and the next keys on a channel, so the record differs from a freshly reset one
    // and a stray reset would show.
    YM2612_Write(0, 0x22);
    YM2612_Write(1, 0x0B);
    YM2612_Write(0, 0x28);
    YM2612_Write(1, 0xF1);
    const Snapshot before = Snapshot::Take();

    // Asks for interpolation, the opposite of the state built above, so even a refused call that
    // had merely updated the ratio first would be caught.
    EXPECT_EQ(YM2612_Init(GetParam().clock, GetParam().rate, 1), 1);
    EXPECT_TRUE(Snapshot::Take() == before);
}

INSTANTIATE_TEST_SUITE_P(Arguments, InitRefuses,
                         ::testing::Values(BadArguments{"ZeroClock", 0, 48000}, BadArguments{"ZeroRate", kClock, 0},
                                           BadArguments{"NegativeClock", -kClock, 48000},
                                           BadArguments{"NegativeRate", kClock, -48000}));

// A sine entry plus an attenuation is used directly as a TL_TAB index, so the sum must stay inside
// its own half or the sample would change sign.
TEST(SineTable, HalvesKeepTheirSignAtEveryAttenuation) {
    ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
    // The largest attenuation the generator adds to a sine position: envelope
    // 4095, total level 4064 and tremolo 501.
    const int kMaxAttenuation = 4095 + 4064 + 501;
    // Includes both sides of the edge of silence, 3327 and 3328, and the largest sum the generator
    // can reach.
    const int attenuations[] = {0, 1, 255, 2048, 3327, 3328, 4095, kMaxAttenuation};
    for (int p = 0; p < 4096; ++p) {
        const int base = SIN_TAB[p];
        // Entries from 12288 point into the negative copy of the level curve; base % 12288 below
        // gives the attenuation without the sign.
        const bool negativeHalf = base >= 12288;
        // The worst case is the zero crossing: 3328 + 8660 = 11988, still below 12288 where the
        // negative half begins.
        ASSERT_LE(base % 12288 + kMaxAttenuation, 11988) << "position " << p;
        for (const int e : attenuations) {
            const int32_t v = TL_TAB[base + e];
            // The crossings already hold 3328, the first silent entry, so they give 0 before
            // anything is added.
            if (p == 0 || p == 2048) {
                EXPECT_EQ(v, 0) << "position " << p << " attenuation " << e;
            } else if (p < 2048) {
                // Zero is allowed here, since a large attenuation silences the positive half too.
                EXPECT_GE(v, 0) << "position " << p << " attenuation " << e;
                EXPECT_FALSE(negativeHalf) << "position " << p;
            } else {
                EXPECT_LE(v, 0) << "position " << p << " attenuation " << e;
                EXPECT_TRUE(negativeHalf) << "position " << p;
            }
            if (base % 12288 + e >= 3328) {
                EXPECT_EQ(v, 0) << "position " << p << " attenuation " << e;
            }
        }
    }
}

// The last comparison reaches entry 2048, so the crossing itself is covered: 2393 at 2047, then
// 3328.
TEST(SineTable, PeakToZeroCrossingIsMonotonic) {
    ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
    // Attenuation grows from the peak (1024) towards the crossing (2048).
    for (int p = 1024; p < 2048; ++p) EXPECT_LE(SIN_TAB[p], SIN_TAB[p + 1]) << "position " << p;
}

// Searches the whole tables, where the single-entry cases check chosen positions. The 501 found
// here is the tremolo share of kMaxAttenuation.
TEST(LfoTables, SpanTheirRanges) {
    ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
    const auto [envMin, envMax] = std::minmax_element(std::begin(LFO_ENV_TAB), std::end(LFO_ENV_TAB));
    const auto [freqMin, freqMax] = std::minmax_element(std::begin(LFO_FREQ_TAB), std::end(LFO_FREQ_TAB));
    EXPECT_EQ(*envMin, 0);
    EXPECT_EQ(*envMax, 501);
    EXPECT_EQ(*freqMin, -511);
    EXPECT_EQ(*freqMax, 511);
}

TEST(DecayToAttack, ResumesAtTheLatestAttackPointAsLoudAsAsked) {
    ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
    // Entry j is the latest attack point whose attenuation is still >= j (the
    // next point is already below j); 0 when even the attack's second point
    // is below j, i.e. the attack starts over from silence.
    for (int j = 0; j < 4096; ++j) {
        // The position is in the upper 16 bits: 0x01520000 is attack point 338.
        const int i = DECAY_TO_ATTACK[j] >> 16;
        ASSERT_EQ(DECAY_TO_ATTACK[j] & 0xFFFF, 0) << j;
        // Entry 0 gets no lower bound: the attack starts at 4088, so for j from 4089 to 4095 even
        // point 0 is below j.
        if (i == 0) {
            EXPECT_LT(ENV_TAB[1], j) << j;
            continue;
        }
        EXPECT_GE(ENV_TAB[i], j) << j;
        // Point 4095 is the last of the attack. It belongs to j = 0, and the next entry is the
        // decay's start with value 0, which is not below 0.
        if (i < 4095) {
            EXPECT_LT(ENV_TAB[i + 1], j) << j;
        }
    }
}

// Extreme rates make huge or tiny ratios; the tables must stay usable and
// nothing may be undefined (the sanitizer build checks the conversions).
struct ExtremeCase {
    const char* name;
    int clock, rate, interpolation;
    int32_t interpStep;
};

void PrintTo(const ExtremeCase& c, std::ostream* os) { *os << c.name; }

class ExtremeRates : public ::testing::TestWithParam<ExtremeCase> {};

// Checks limits, not exact values, because the ratio runs from far below 1 to about 14.9 million
// for the largest clock at 1 Hz.
TEST_P(ExtremeRates, GiveBoundedTables) {
    const ExtremeCase& c = GetParam();
    ASSERT_EQ(YM2612_Init(c.clock, c.rate, c.interpolation), 0);
    EXPECT_EQ(YM2612.Interp_Step, c.interpStep);
    for (int n = 0; n < 96; ++n) {
        EXPECT_GE(AR_TAB[n], 0) << n;
        // 0x10000000 is 4096 << 16, the length of the attack half, so one step can cross at most
        // one half of the envelope.
        EXPECT_LE(AR_TAB[n], 0x10000000) << n;
        EXPECT_GE(DR_TAB[n], 0) << n;
        EXPECT_LE(DR_TAB[n], 0x10000000) << n;
    }
    // A step of 0 would stop the LFO. At 262144 Hz the product with 16384 is 2^32, the case where
    // a 32-bit divisor becomes 0.
    for (int k = 0; k < 8; ++k) EXPECT_GT(LFO_INC_TAB[k], 0) << k;
    // The reset that ends Init leaves every slot with valid rate rows.
    for (const YM_Channel& channel : YM2612.Channels) {
        for (const YM_Slot& slot : channel.Slots) {
            EXPECT_NE(slot.Detune_Row, nullptr);
            EXPECT_NE(slot.Attack_Rates, nullptr);
            EXPECT_NE(slot.Release_Rates, nullptr);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ExtremeRates,
    ::testing::Values(
        // Ratio above 16384: the interpolation step stays at least 1, so a
        // render call still finishes its output samples.
        ExtremeCase{"OneHertzInterpolated", kClock, 1, 1, 1},
        ExtremeCase{"OneHertzDirect", kClock, 1, 0, 16384},
        ExtremeCase{"LargestClockOneHertz", INT_MAX, 1, 0, 16384},
        // Rate * 16384 wraps to 0 in 32 bits: the LFO steps saturate.
        ExtremeCase{"WrappingLfoRate", kClock, 262144, 0, 16384},
        ExtremeCase{"LargestRate", kClock, INT_MAX, 1, 16384}));

// Fixes that End releases or clears nothing that the snapshot covers.
TEST(InitEnd, EndReturnsZeroAndKeepsTheTables) {
    ASSERT_EQ(YM2612_Init(kClock, 48000, 1), 0);
    const Snapshot before = Snapshot::Take();
    EXPECT_EQ(YM2612_End(), 0);
    EXPECT_TRUE(Snapshot::Take() == before);
}

}  // namespace
