// Sample generation of the hardware FM model: the chip stepped at its native
// rate, then brought to the output rate by the resampler.
//
// A call renders the native samples its output samples need, in one go:
// nothing changes the chip between two register writes, and the players call
// between writes. The channels are independent but for the clocks they share
// (the envelope tick every third sample, the LFO counter, the timers), which
// follow from the sample count alone, so each channel renders the whole run
// in its own loop, specialised by algorithm, LFO and SSG-EG, with its
// operators' phases and attenuations in locals; the shared clocks are
// advanced once afterwards. Envelope ticks and LFO steps change an
// operator's attenuation or increment only at those points.
//
// A channel whose four operators are silent and stay so (at 0x3FF outside
// attack and decay, no SSG-EG while keyed) is skipped: its output is 0, its
// phases move by the run's length and its feedback history is 0, exactly as
// the samples would leave them. (Vibrato rules the skip out: the phase would
// follow the LFO.)
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chips/chip_math.h"
#include "chips/opn2.h"
#include "chips/opn2_envelope.h"
#include "chips/opn2_internal.h"
#include "chips/opn2_operator.h"
#include "chips/opn2_output.h"
#include "chips/opn2_phase.h"

namespace opn2 {

namespace {

FirFilter gResampler;

// Output samples per block: their native samples fit the working buffers.
constexpr int kBlockOutputs = 512;
constexpr int kMaxNative = 1024;
int32_t gNativeLeft[kMaxNative];
int32_t gNativeRight[kMaxNative];
int32_t gValues[kMaxNative];  // one channel's 9-bit values

// The shared clocks as a channel's loop steps them.
struct Clocks {
    int32_t egWait;
    uint32_t egCounter;
    int32_t lfoWait;
    int32_t lfoCounter;
    int32_t lfoPeriod;
};

// What a channel's loop needs besides the channel: where its 9-bit values
// go, how many, and the shared clocks at the start.
struct Run {
    int32_t* values;
    int count;
    Clocks clocks;
};

// The tremolo in force for a channel at an LFO counter.
inline int ChannelTremolo(const OPN2_Channel& channel, int lfo) { return Tremolo(lfo, channel.ams); }

template <int Algorithm, bool Lfo, bool Ssg>
void RenderChannel(OPN2_Channel& channel, const Run& run) {
    OPN2_Operator* const op = channel.op;
    uint32_t phase[4];
    uint32_t increment[4];
    int32_t attenuation4[4];
    Clocks clocks = run.clocks;
    int am = ChannelTremolo(channel, clocks.lfoCounter);
    for (int s = 0; s < 4; ++s) {
        phase[s] = op[s].phase;
        increment[s] = op[s].increment;
        attenuation4[s] = Attenuation(op[s], am) << 2;
    }
    ChannelHistory history{channel.op1Out[0], channel.op1Out[1], channel.op2Previous};
    // A tick does nothing to the channel while no operator's rate steps at
    // it and none is in a state that may end (attack, decay).
    uint32_t tickMask = 0;
    bool transient = false;
    const auto lookAtTicks = [&] {
        tickMask = op[0].tickMask & op[1].tickMask & op[2].tickMask & op[3].tickMask;
        transient = false;
        for (int s = 0; s < 4; ++s) transient |= op[s].state <= OPN2_DECAY;
    };
    lookAtTicks();
    const int32_t feedbackShift = channel.feedback ? 10 - channel.feedback : 0;
    const int32_t feedbackMask = channel.feedback ? -1 : 0;
    const bool vibrato = Lfo && channel.fms != 0;
    bool ssgPending = false;
    if constexpr (Ssg) {
        for (int s = 0; s < 4; ++s) ssgPending |= SsgActs(op[s]);
    }

    for (int i = 0; i < run.count; ++i) {
        if (--clocks.egWait == 0) {
            clocks.egWait = kEnvelopeTickSamples;
            ++clocks.egCounter;
            if ((clocks.egCounter & tickMask) == 0 || transient) {
                for (int s = 0; s < 4; ++s) {
                    if (EnvelopeTick(op[s], clocks.egCounter)) attenuation4[s] = Attenuation(op[s], am) << 2;
                }
                lookAtTicks();
            }
            if constexpr (Ssg) {
                ssgPending = false;
                for (int s = 0; s < 4; ++s) ssgPending |= SsgActs(op[s]);
            }
        }
        if constexpr (Lfo) {
            if (--clocks.lfoWait == 0) {
                clocks.lfoWait = clocks.lfoPeriod;
                clocks.lfoCounter = (clocks.lfoCounter + 1) & 127;
                am = ChannelTremolo(channel, clocks.lfoCounter);
                for (int s = 0; s < 4; ++s) attenuation4[s] = Attenuation(op[s], am) << 2;
                if (vibrato && (clocks.lfoCounter & 3) == 0) {
                    for (int s = 0; s < 4; ++s) {
                        const OPN2_Operator& o = op[s];
                        increment[s] = PhaseIncrement(o.fnum, o.block, o.keyCode, o.detune, o.multiple,
                                                      VibratoDelta(o.fnum, channel.fms, clocks.lfoCounter));
                    }
                }
            }
        }
        if constexpr (Ssg) {
            if (ssgPending) {
                ssgPending = false;
                for (int s = 0; s < 4; ++s) {
                    if (!SsgActs(op[s])) continue;
                    if (SsgEvent(op[s])) phase[s] = 0;
                    attenuation4[s] = Attenuation(op[s], am) << 2;
                    ssgPending |= SsgActs(op[s]);
                }
                lookAtTicks();
            }
        }
        run.values[i] = ChannelSample<Algorithm>(phase, attenuation4, history, feedbackShift, feedbackMask);
        for (int s = 0; s < 4; ++s) phase[s] += increment[s];
    }

    for (int s = 0; s < 4; ++s) {
        op[s].phase = phase[s] & kPhaseMask;
        op[s].increment = increment[s];
    }
    channel.op1Out[0] = static_cast<int16_t>(history.op1Latest);
    channel.op1Out[1] = static_cast<int16_t>(history.op1Before);
    channel.op2Previous = static_cast<int16_t>(history.op2Previous);
}

using ChannelRenderer = void (*)(OPN2_Channel&, const Run&);

template <std::size_t... Index>
constexpr std::array<ChannelRenderer, sizeof...(Index)> MakeRenderers(std::index_sequence<Index...>) {
    return {{&RenderChannel<Index % 8, ((Index / 8) & 1) != 0, (Index / 16) != 0>...}};
}

// Index: algorithm + 8 x (LFO running) + 16 x (SSG-EG on an operator).
constexpr std::array<ChannelRenderer, 32> kRenderers = MakeRenderers(std::make_index_sequence<32>{});

bool UsesSsg(const OPN2_Channel& channel) {
    return ((channel.op[0].ssg | channel.op[1].ssg | channel.op[2].ssg | channel.op[3].ssg) & 8) != 0;
}

// Silent now and for the whole run (see the top of the file).
bool Quiet(const OPN2_Channel& channel, bool vibrato) {
    if (vibrato) return false;
    for (const OPN2_Operator& op : channel.op) {
        if (op.level != kLevelSilent) return false;
        const bool resting = op.state == OPN2_SUSTAIN || op.state == OPN2_RELEASE ||
                             (op.state == OPN2_ATTACK && op.rate == 0);
        if (!resting || ((op.ssg & 8) && op.keyed)) return false;
    }
    return true;
}

void SkipQuietChannel(OPN2_Channel& channel, int count) {
    for (OPN2_Operator& op : channel.op) {
        op.phase = (op.phase + op.increment * static_cast<uint32_t>(count)) & kPhaseMask;
    }
    channel.op1Out[0] = channel.op1Out[1] = channel.op2Previous = 0;
}

// A channel's values into both sides of the native sum, through the output
// stage: the ladder's step for negative values (0 on the YM3438) and the
// pan. Four samples at a time where the processor has SSE2.
void AddToSides(const int32_t* values, int n, int32_t negativeStep, int32_t leftMask, int32_t rightMask,
                int32_t* left, int32_t* right) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i step = _mm_set1_epi32(negativeStep);
    const __m128i toLeft = _mm_set1_epi32(leftMask);
    const __m128i toRight = _mm_set1_epi32(rightMask);
    for (; i + 4 <= n; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        const __m128i heard = _mm_add_epi32(v, _mm_and_si128(_mm_srai_epi32(v, 31), step));
        __m128i* const l = reinterpret_cast<__m128i*>(left + i);
        __m128i* const r = reinterpret_cast<__m128i*>(right + i);
        _mm_storeu_si128(l, _mm_add_epi32(_mm_loadu_si128(l), _mm_and_si128(heard, toLeft)));
        _mm_storeu_si128(r, _mm_add_epi32(_mm_loadu_si128(r), _mm_and_si128(heard, toRight)));
    }
#endif
    for (; i < n; ++i) {
        left[i] += CoupledLevel(values[i], negativeStep, leftMask);
        right[i] += CoupledLevel(values[i], negativeStep, rightMask);
    }
}

// The steps a clock takes in `n` samples: the first when `wait` runs out,
// then one every `period`; `wait` becomes the samples to the next.
int StepsWithin(int32_t& wait, int period, int n) {
    if (n < wait) {
        wait -= n;
        return 0;
    }
    const int after = n - wait;
    wait = period - after % period;
    return 1 + after / period;
}

}  // namespace

bool AdvanceClocks(OPN2_State& chip, int n) {
    // Envelope: a tick when the wait runs out, then every 3 samples.
    chip.egCounter += StepsWithin(chip.egWait, kEnvelopeTickSamples, n);
    if (chip.lfoEnabled) {
        const int steps = StepsWithin(chip.lfoWait, kLfoPeriod[chip.lfoRate], n);
        chip.lfoCounter = static_cast<uint8_t>((chip.lfoCounter + steps) & 127);
    }
    bool overflowAtEnd = false;
    if (chip.mode & 1) {
        chip.timerACount -= n;
        while (chip.timerACount <= 0) {
            overflowAtEnd = chip.timerACount == 0;
            if (chip.mode & 4) chip.status |= 1;
            chip.timerACount += 1024 - chip.timerA;
        }
    }
    chip.timerBPrescale += n;
    const int ticks = chip.timerBPrescale / 16;
    chip.timerBPrescale %= 16;
    if ((chip.mode & 2) && ticks > 0) {
        chip.timerBCount -= ticks;
        while (chip.timerBCount <= 0) {
            if (chip.mode & 8) chip.status |= 2;
            chip.timerBCount += 256 - chip.timerB;
        }
    }
    return overflowAtEnd;
}

namespace {

// `n` native samples of every channel into the working buffers at `at`; a
// muted voice's values stay out of the sum.
void RenderChannels(OPN2_State& chip, int at, int n, uint32_t muted) {
    const Run run{gValues, n,
                  {chip.egWait, chip.egCounter, chip.lfoWait, chip.lfoEnabled ? chip.lfoCounter : 0,
                   kLfoPeriod[chip.lfoRate]}};
    const int32_t negativeStep = chip.model == YM_MODEL_YM2612 ? kLadderNegativeStep : 0;
    const bool lfo = chip.lfoEnabled != 0;
    for (int c = 0; c < 6; ++c) {
        OPN2_Channel& channel = chip.channels[c];
        // Channel 6 keeps running under the DAC; only its output is replaced.
        const bool dac = c == 5 && chip.dacEnabled;
        const bool heard = (muted & (dac ? YM_MUTE_DAC : 1u << c)) == 0;
        if (Quiet(channel, lfo && channel.fms != 0)) {
            SkipQuietChannel(channel, n);
            if (!dac) continue;  // a value of 0 adds nothing after the coupling
        } else {
            kRenderers[channel.algorithm + (lfo ? 8 : 0) + (UsesSsg(channel) ? 16 : 0)](channel, run);
        }
        if (!heard) continue;
        if (dac) std::fill(gValues, gValues + n, DacLevel(chip.dacData, chip.dacTestBit));
        AddToSides(gValues, n, negativeStep, channel.leftMask, channel.rightMask, gNativeLeft + at, gNativeRight + at);
    }
}

// `count` native samples into the working buffers.
void RenderNative(OPN2_State& chip, int count, uint32_t muted) {
    for (int c = 0; c < 6; ++c) {
        if (chip.channels[c].stale) RefreshChannel(chip, c);
    }
    std::memset(gNativeLeft, 0, sizeof(int32_t) * count);
    std::memset(gNativeRight, 0, sizeof(int32_t) * count);
    int at = 0;
    while (at < count) {
        if (chip.keysChanged) SampleKeys(chip);
        int n = count - at;
        // CSM: every timer A overflow keys channel 3 on for one sample, so
        // the run stops at each overflow and renders that sample apart.
        // (Decision: nothing else; the die also fires at the timer's start
        // and merges channel 3's total level, which the other description
        // does not.)
        const bool csm = CsmMode(chip) && (chip.mode & 1);
        if (chip.csmKey) {
            n = 1;
        } else if (csm) {
            n = std::min(n, static_cast<int>(chip.timerACount));
        }
        RenderChannels(chip, at, n, muted);
        const bool overflow = AdvanceClocks(chip, n);
        if (chip.csmKey) {
            chip.csmKey = 0;
            chip.keysChanged = 1;
        }
        if (csm && overflow) {
            chip.csmKey = 1;
            chip.keysChanged = 1;
        }
        at += n;
    }
}

}  // namespace

void BuildResampler(int clock, int rate) {
    const double nativeRate = clock / 144.0;
    FirDesign(gResampler, static_cast<uint32_t>(clock), static_cast<uint32_t>(144 * rate), 20000.0 / nativeRate, 0.5);
}

}  // namespace opn2

void OPN2_Update(OPN2_State& chip, int32_t* const* buffers, int length, uint32_t muted) {
    for (int done = 0; done < length;) {
        const int outputs = std::min(length - done, opn2::kBlockOutputs);
        const int native = std::min(FirInputsFor(opn2::gResampler, chip.resampler, outputs), opn2::kMaxNative);
        opn2::RenderNative(chip, native, muted);
        FirConvert(opn2::gResampler, chip.resampler, opn2::gNativeLeft, opn2::gNativeRight, native, buffers[0] + done,
                   buffers[1] + done, outputs, opn2::kOutputGain);
        done += outputs;
    }
}
