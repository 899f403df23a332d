// Sample generation of the YM2612: frequency recalculation, the LFO, the
// envelope generators and the channel renderers.
//
// A channel sample is computed in the order the hardware pipeline produces
// it: every operator's phase and attenuation are read first, then phases and
// envelopes advance, then operator 1 is evaluated with its feedback, then the
// other three operators are connected by the algorithm. Operator 1 enters the
// connection with the output it produced one computed sample earlier (P).
// The chip evaluates its operators one after another, and operator 1's
// result, which also feeds its own feedback history, reaches the operators
// it modulates (or the output, in algorithm 7) on the next sample; keeping
// that delay keeps the timbre of modulated patches.
//
// The renderers are one template, specialised per algorithm, LFO and
// interpolation, so the per-sample loop of each has no branch on any of them.
#include <algorithm>
#include <array>
#include <utility>

#include "chips/chip_math.h"
#include "chips/ym2612.h"

using chip_math::WrapAdd;

namespace {

// Env_Count landmarks (see the header's number formats).
constexpr int32_t kEnvDecayStart = 0x10000000;  // end of attack, full level
constexpr int32_t kEnvEnd = 0x20000000;         // silence; a finished envelope parks here
constexpr int32_t kEnvNeverReached = 0x20000001;

// Interpolation phase: 14 bits; bit 14 set means an output point was passed.
constexpr int32_t kInterpOne = 0x4000;
constexpr int32_t kInterpMask = 0x3FFF;

// Limit of a channel's Out in algorithms 4-7. A single carrier gives at most
// +-16384; two to four carriers at full level would add up to four times
// that. The channel sum saturates, as an accumulator of the chip does rather
// than wrapping, at 1.5 times a single carrier's range: multi-carrier
// patches stay louder than one carrier but cannot swamp the other channels.
constexpr int32_t kOutLimit = 0x5FFF;

// One operator lookup: the sine position from bits 14..25 of the phase and
// the attenuation combined in one index of TL_TAB.
inline int32_t Op(uint32_t phase, int32_t attenuation) {
    return TL_TAB[SIN_TAB[(phase >> 14) & 4095] + attenuation];
}

inline int32_t Limit(int32_t v) { return std::clamp(v, -kOutLimit, kOutLimit); }

inline uint32_t Modulate(uint32_t phase, int32_t amount) {
    return phase + static_cast<uint32_t>(amount);
}

// One operator while a channel renders: the fields that change or are read
// every computed sample, held in locals for the call and written back at its
// end. Locals matter: the sample buffers are int32 arrays like the record's
// fields, so a store into a buffer would otherwise make the compiler reload
// every field of every operator for the next sample.
//
// Only the envelope handlers read or write the record in between; they run
// on the record itself, with the counter written back before and the
// envelope fields they may change read again after.
template <bool Lfo, bool Ssg>
struct Operator {
    YM_Slot& slot;
    uint32_t phase;
    int32_t increment;
    int32_t envCount;
    int32_t envStep;
    int32_t envLimit;
    int32_t totalLevel;
    int32_t ssgMode;
    int32_t amShift;

    explicit Operator(YM_Slot& s)
        : slot(s), phase(s.Phase_Acc), increment(s.Phase_Inc), envCount(s.Env_Count), envStep(s.Env_Step),
          envLimit(s.Env_Limit), totalLevel(s.TL_Steps), ssgMode(s.SSG_Mode), amShift(s.AM_Shift) {}

    void Store() const {
        slot.Phase_Acc = phase;
        slot.Env_Count = envCount;
    }

    // Returns this sample's phase input and advances the phase. Vibrato
    // scales the increment by (512 + vib) / 512. The product is formed in
    // 64 bits: the largest increments (high blocks with large multiples)
    // times 24 do not fit 32, and a wrapped product would turn a swing of a
    // few percent into a jump to an arbitrary pitch.
    uint32_t AdvancePhase(int32_t vib) {
        const uint32_t input = phase;
        int32_t inc = increment;
        if (Lfo && vib != 0) inc = WrapAdd(inc, static_cast<int32_t>((static_cast<int64_t>(inc) * vib) >> 9));
        phase += static_cast<uint32_t>(inc);
        return input;
    }

    // Attenuation in envelope steps from the counter before this sample's
    // advance. SSG-EG inversion mirrors the envelope (4095 - level): an
    // envelope that decays then sounds as one that rises. A level already
    // below the bottom of the scale (envelope plus total level past 4095)
    // mirrors to full level. Without SSG-EG on any operator of the channel
    // (Ssg false) the inversion bit is known to be clear for the whole call:
    // only the envelope handler of an SSG-EG operator can set it.
    int32_t Attenuation(int32_t tremoloDepth) const {
        int32_t e = ENV_TAB[envCount >> 16] + totalLevel;
        if (Ssg && (ssgMode & 4)) {
            if (e > 4095) return 0;
            e ^= 4095;
        }
        if constexpr (Lfo) e += tremoloDepth >> amShift;
        return e;
    }

    // Phase changes are rare; the comparison is the only per-sample cost.
    void AdvanceEnvelope() {
        envCount = WrapAdd(envCount, envStep);
        if (envCount >= envLimit) EnvelopeEvent();
    }

    void EnvelopeEvent() {
        slot.Env_Count = envCount;
        ENV_NEXT_EVENT[slot.Env_Phase & 7](slot);
        envCount = slot.Env_Count;
        envStep = slot.Env_Step;
        envLimit = slot.Env_Limit;
        ssgMode = slot.SSG_Mode;
    }

    // A finished carrier: its envelope has parked at the end, unless SSG-EG
    // inverts it (an inverted envelope at the bottom of the scale plays at
    // full level).
    bool Finished() const { return envCount == kEnvEnd && !(ssgMode & 4); }
};

// The connection of operators 2-4 for one algorithm. p is operator 1's
// output of the previous computed sample, in1-in3 and en1-en3 the phase
// inputs and attenuations of operators 2-4. Returns the channel's Out.
template <int Algorithm>
inline int32_t Connect(int32_t p, uint32_t in1, uint32_t in2, uint32_t in3,
                       int32_t en1, int32_t en2, int32_t en3) {
    if constexpr (Algorithm == 0) {  // 1 -> 2 -> 3 -> 4
        const int32_t o2 = Op(Modulate(in1, p), en1);
        const int32_t o3 = Op(Modulate(in2, o2), en2);
        return Op(Modulate(in3, o3), en3) >> 14;
    } else if constexpr (Algorithm == 1) {  // (1 + 2) -> 3 -> 4
        const int32_t o2 = Op(in1, en1);
        const int32_t o3 = Op(Modulate(in2, p + o2), en2);
        return Op(Modulate(in3, o3), en3) >> 14;
    } else if constexpr (Algorithm == 2) {  // (1 + (2 -> 3)) -> 4
        const int32_t o2 = Op(in1, en1);
        const int32_t o3 = Op(Modulate(in2, o2), en2);
        return Op(Modulate(in3, p + o3), en3) >> 14;
    } else if constexpr (Algorithm == 3) {  // ((1 -> 2) + 3) -> 4
        const int32_t o2 = Op(Modulate(in1, p), en1);
        const int32_t o3 = Op(in2, en2);
        return Op(Modulate(in3, o2 + o3), en3) >> 14;
    } else if constexpr (Algorithm == 4) {  // (1 -> 2) + (3 -> 4)
        const int32_t o2 = Op(Modulate(in1, p), en1);
        const int32_t o3 = Op(in2, en2);
        const int32_t o4 = Op(Modulate(in3, o3), en3);
        return Limit((o2 + o4) >> 14);
    } else if constexpr (Algorithm == 5) {  // 1 -> each of 2, 3, 4
        const int32_t o2 = Op(Modulate(in1, p), en1);
        const int32_t o3 = Op(Modulate(in2, p), en2);
        const int32_t o4 = Op(Modulate(in3, p), en3);
        return Limit((o2 + o3 + o4) >> 14);
    } else if constexpr (Algorithm == 6) {  // (1 -> 2) + 3 + 4
        const int32_t o2 = Op(Modulate(in1, p), en1);
        const int32_t o3 = Op(in2, en2);
        const int32_t o4 = Op(in3, en3);
        return Limit((o2 + o3 + o4) >> 14);
    } else {  // 1 + 2 + 3 + 4
        static_assert(Algorithm == 7, "the chip has eight algorithms");
        const int32_t o2 = Op(in1, en1);
        const int32_t o3 = Op(in2, en2);
        const int32_t o4 = Op(in3, en3);
        return Limit((p + o2 + o3 + o4) >> 14);
    }
}

// Everything a renderer needs besides the channel, read once per call.
struct RenderRun {
    int32_t* left;
    int32_t* right;
    int length;
    int32_t interpCount;  // phase at the start of the run
    int32_t interpStep;
    // Stop the channel at the first output sample before which all its
    // carriers have finished, as a call per output sample would skip it
    // from there on.
    bool stopWhenSilent;
};

// What a renderer did: output samples rendered (the run's length unless it
// stopped when silent) and the interpolation phase after them (the start
// phase for the members without interpolation, which do not use it).
struct RenderResult {
    int rendered;
    int32_t interpCount;
};

// True when every carrier of the algorithm has finished: the channel is
// silent whatever its modulators do. Carriers: operator 4 always; operator
// 2 from algorithm 4; operator 3 from algorithm 5; operator 1 in
// algorithm 7.
template <int Algorithm, class Op>
bool CarriersFinished(const Op& op1, const Op& op2, const Op& op3, const Op& op4) {
    return op4.Finished() && (Algorithm < 4 || op2.Finished()) && (Algorithm < 5 || op3.Finished()) &&
           (Algorithm < 7 || op1.Finished());
}

// Renders `run.length` output samples of one channel (fewer when it stops
// when silent).
//
// Without interpolation one computed sample is one output sample. With it
// the channel computes at the chip's own rate (clock / 144); each computed
// sample moves the interpolation phase by Interp_Step (16384 per output
// sample / ratio), and when the phase passes 16384 an output point lies
// between the previous and the newest computed sample: the output is their
// linear blend, weighted by how far the point lies from each. The LFO moves
// per output sample, so the computed samples of one output sample share its
// LFO entries.
template <int Algorithm, bool Lfo, bool Interpolate, bool Ssg>
RenderResult RenderChannel(YM_Channel& channel, const RenderRun& run) {
    using Operator = ::Operator<Lfo, Ssg>;
    // Operators 1-4 in computation order.
    Operator op1(channel.Slots[0]);
    Operator op2(channel.Slots[2]);
    Operator op3(channel.Slots[1]);
    Operator op4(channel.Slots[3]);

    int32_t op1Latest = channel.Op1_Out[0];
    int32_t op1Before = channel.Op1_Out[1];
    const int feedbackShift = channel.Feedback_Shift;
    const int32_t pmSens = channel.PM_Sens;
    const int32_t leftMask = channel.Left_Mask;
    const int32_t rightMask = channel.Right_Mask;
    int32_t out = channel.Out;
    int32_t prevOut = channel.Prev_Out;
    int32_t interpCount = run.interpCount;
    const int32_t interpStep = run.interpStep;
    int32_t* const left = run.left;
    int32_t* const right = run.right;
    const int length = run.length;
    const bool stopWhenSilent = run.stopWhenSilent;

    int i = 0;
    while (i < length) {
        int32_t tremolo = 0;
        int32_t vib = 0;
        if constexpr (Lfo) {
            tremolo = LFO_ENV_UP[i];
            vib = (LFO_FREQ_UP[i] * pmSens) >> 9;
        }

        const uint32_t in0 = op1.AdvancePhase(vib);
        const uint32_t in1 = op2.AdvancePhase(vib);
        const uint32_t in2 = op3.AdvancePhase(vib);
        const uint32_t in3 = op4.AdvancePhase(vib);

        const int32_t en0 = op1.Attenuation(tremolo);
        const int32_t en1 = op2.Attenuation(tremolo);
        const int32_t en2 = op3.Attenuation(tremolo);
        const int32_t en3 = op4.Attenuation(tremolo);
        op1.AdvanceEnvelope();
        op2.AdvanceEnvelope();
        op3.AdvanceEnvelope();
        op4.AdvanceEnvelope();

        // Operator 1 modulates itself with the mean of its last two outputs
        // (the sum shifted by 9 - FB, so even FB 0 feeds back a little).
        const int32_t p = op1Latest;
        const uint32_t fedBack = Modulate(in0, (op1Latest + op1Before) >> feedbackShift);
        op1Before = p;
        op1Latest = Op(fedBack, en0);

        out = Connect<Algorithm>(p, in1, in2, in3, en1, en2, en3);

        bool complete = true;  // this computed sample completes an output sample
        if constexpr (Interpolate) {
            interpCount += interpStep;
            complete = (interpCount & kInterpOne) != 0;
            if (complete) {
                interpCount &= kInterpMask;
                const int32_t v = (out * (interpCount ^ kInterpMask) + prevOut * interpCount) >> 14;
                left[i] = WrapAdd(left[i], v & leftMask);
                right[i] = WrapAdd(right[i], v & rightMask);
            }
            prevOut = out;
        } else {
            left[i] = WrapAdd(left[i], out & leftMask);
            right[i] = WrapAdd(right[i], out & rightMask);
        }
        if (complete) {
            ++i;
            // (At the end of the run the test changes nothing; the next run
            // tests again before its first sample.)
            if (stopWhenSilent && CarriersFinished<Algorithm>(op1, op2, op3, op4)) break;
        }
    }

    op1.Store();
    op2.Store();
    op3.Store();
    op4.Store();
    channel.Op1_Out[0] = op1Latest;
    channel.Op1_Out[1] = op1Before;
    channel.Out = out;
    if constexpr (Interpolate) channel.Prev_Out = prevOut;
    return {i, interpCount};
}

using ChannelRenderer = RenderResult (*)(YM_Channel&, const RenderRun&);

// Index = algorithm + 8 x (LFO running) + 16 x (interpolation in force),
// the chip's UPDATE_CHAN order; each in two builds, for channels with and
// without SSG-EG.
template <bool Ssg, std::size_t... Index>
constexpr std::array<ChannelRenderer, sizeof...(Index)> MakeRenderers(std::index_sequence<Index...>) {
    return {{&RenderChannel<Index % 8, ((Index / 8) & 1) != 0, (Index / 16) != 0, Ssg>...}};
}

constexpr std::array<ChannelRenderer, 32> UPDATE_CHAN = MakeRenderers<true>(std::make_index_sequence<32>{});
constexpr std::array<ChannelRenderer, 32> UPDATE_CHAN_NO_SSG = MakeRenderers<false>(std::make_index_sequence<32>{});

// A carrier is finished when its envelope has parked at the end, unless
// SSG-EG inverts it: an inverted envelope at the bottom of the scale plays
// at full level (SSG hold with invert parks there on purpose), so such a
// carrier still sounds.
inline bool Finished(const YM_Slot& s) { return s.Env_Count == kEnvEnd && !(s.SSG_Mode & 4); }

// True when every carrier of the channel's algorithm has finished: the
// channel is silent whatever its modulators do. Carriers: operator 4
// (slot 3) always; operator 2 (slot 2) from algorithm 4; operator 3 (slot 1)
// from algorithm 5; operator 1 (slot 0) in algorithm 7.
bool CarriersFinished(const YM_Channel& channel) {
    const YM_Slot* s = channel.Slots;
    const int algorithm = channel.Algorithm & 7;
    return Finished(s[3]) && (algorithm < 4 || Finished(s[2])) && (algorithm < 5 || Finished(s[1])) &&
           (algorithm < 7 || Finished(s[0]));
}

// The SSG-EG builds are needed only while an operator has SSG-EG bits; the
// handlers never give them to an operator that has none.
bool UsesSsg(const YM_Channel& channel) {
    return (channel.Slots[0].SSG_Mode | channel.Slots[1].SSG_Mode | channel.Slots[2].SSG_Mode |
            channel.Slots[3].SSG_Mode) != 0;
}

// Channel 3 special mode gives each operator its own frequency: operator 1
// (slot 0) takes Fnum[2], slot 1 Fnum[1], slot 2 Fnum[3] and slot 3 the
// channel's own Fnum[0].
constexpr int kSpecialModeFnum[4] = {2, 1, 3, 0};

void RecalculateStaleFrequencies() {
    for (int c = 0; c < 6; ++c) {
        YM_Channel& channel = YM2612.Channels[c];
        if (channel.Slots[0].Phase_Inc != -1) continue;
        if (c == 2 && (YM2612.Mode_Reg & 0x40)) {
            for (int s = 0; s < 4; ++s) {
                const int n = kSpecialModeFnum[s];
                const int base = static_cast<int>(FINC_TAB[channel.Fnum[n] & 0x7FF] >> (7 - (channel.Block[n] & 7)));
                CALC_FINC_SL(channel.Slots[s], base, channel.Key_Code[n]);
            }
        } else {
            CALC_FINC_CH(channel);
        }
    }
}

// The LFO moves once per output sample; the counter advances before the
// first lookup.
void FillLfo(int length) {
    for (int i = 0; i < length; ++i) {
        YM2612.LFO_Counter += static_cast<uint32_t>(YM2612.LFO_Step);
        const int p = static_cast<int>((YM2612.LFO_Counter >> 18) & 1023);
        LFO_ENV_UP[i] = LFO_ENV_TAB[p];
        LFO_FREQ_UP[i] = LFO_FREQ_TAB[p];
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Envelope transitions
// ---------------------------------------------------------------------------

// Attack reached full level: fall towards the sustain level.
void Env_Attack_Next(YM_Slot& slot) {
    slot.Env_Count = kEnvDecayStart;
    slot.Env_Step = slot.Decay_Step;
    slot.Env_Limit = slot.Sustain_Level;
    slot.Env_Phase = 1;
}

// Sustain level reached: keep falling at the second decay rate to silence.
void Env_Decay_Next(YM_Slot& slot) {
    slot.Env_Count = slot.Sustain_Level;
    slot.Env_Step = slot.Sustain_Step;
    slot.Env_Limit = kEnvEnd;
    slot.Env_Phase = 2;
}

// Bottom of the scale reached. Without SSG-EG the envelope parks at silence
// (step 0, a limit it never reaches). SSG-EG makes the operator loop: a new
// attack from silence, or with hold a park at the bottom (which with the
// inversion bit is full level); alternate flips the inversion every lap,
// giving triangle-like envelopes.
void Env_Substain_Next(YM_Slot& slot) {
    if ((slot.SSG_Mode & 8) && !(slot.SSG_Mode & 1)) {
        slot.Env_Count = 0;
        slot.Env_Step = slot.Attack_Step;
        slot.Env_Limit = kEnvDecayStart;
        slot.Env_Phase = 0;
    } else {
        slot.Env_Count = kEnvEnd;
        slot.Env_Step = 0;
        slot.Env_Limit = kEnvNeverReached;
    }
    if ((slot.SSG_Mode & 8) && (slot.SSG_Mode & 2)) slot.SSG_Mode ^= 4;
}

// Release finished: park at silence.
void Env_Release_Next(YM_Slot& slot) {
    slot.Env_Count = kEnvEnd;
    slot.Env_Step = 0;
    slot.Env_Limit = kEnvNeverReached;
}

void Env_NULL_Next(YM_Slot&) {}

const YM_EnvelopeHandler ENV_NEXT_EVENT[8] = {
    Env_Attack_Next, Env_Decay_Next, Env_Substain_Next, Env_Release_Next,
    Env_NULL_Next,   Env_NULL_Next,  Env_NULL_Next,     Env_NULL_Next,
};

// ---------------------------------------------------------------------------
// The render call
// ---------------------------------------------------------------------------

namespace {

// Renders `length` output samples. With stopWhenSilent clear the choice of
// the channels that render is made once, before the first sample (the
// hardware-call semantics of YM2612_Update); with it set, a channel also
// stops at the first sample before which its carriers have all finished, so
// that the samples are those of `length` calls of one sample each.
void Render(int32_t* const* buffers, int length, bool stopWhenSilent) {
    RecalculateStaleFrequencies();
    if (length <= 0) return;

    const bool interpolate = (YM2612.Interp_Step & kInterpOne) == 0;
    const bool lfo = YM2612.LFO_Step != 0;
    const int variant = (lfo ? 8 : 0) + (interpolate ? 16 : 0);
    // A step of 0 would never reach an output point. Init never makes one;
    // the clamp keeps every call finite whatever the record holds.
    const int32_t interpStep = interpolate ? std::clamp(YM2612.Interp_Step, 1, kInterpMask) : kInterpOne;

    // Which channels render is decided before any sample: a carrier that
    // finishes during the call keeps its channel going to the end of the
    // call (unless stopWhenSilent). While the DAC is on it takes channel 6's
    // place, and channel 6 neither sounds nor advances.
    YM_Channel* active[6];
    int activeCount = 0;
    for (int c = 0; c < 6; ++c) {
        YM_Channel& channel = YM2612.Channels[c];
        if (c == 5 && YM2612.DAC_Switch) continue;
        if (!CarriersFinished(channel)) active[activeCount++] = &channel;
    }

    // The LFO working buffers hold YM_LFO_BUFFER_SIZE output samples, so a
    // longer call runs in pieces. Channels are independent of each other and
    // carry all their state in the record, so rendering piece by piece with
    // the channel choice made above gives the samples of one long run.
    //
    // Every rendering channel starts a piece from the same interpolation
    // phase and computes the same number of samples for each output sample,
    // so the phase after an output sample is the same for every channel that
    // rendered it: the phase of the call's end is that of the channel that
    // rendered the most samples. With no channel rendering the phase stands
    // still. A channel that stops when silent stays stopped for the rest of
    // the call: nothing but a register write can wake it.
    int32_t interpCount = YM2612.Interp_Count;
    for (int done = 0; done < length;) {
        const int piece = std::min(length - done, YM_LFO_BUFFER_SIZE);
        // The LFO runs on whether or not any channel renders.
        if (lfo) FillLfo(piece);
        if (stopWhenSilent && done > 0) {
            // The test before the first sample of this piece.
            int stillActive = 0;
            for (int k = 0; k < activeCount; ++k) {
                if (!CarriersFinished(*active[k])) active[stillActive++] = active[k];
            }
            activeCount = stillActive;
        }
        const RenderRun run{buffers[0] + done, buffers[1] + done, piece, interpCount, interpStep, stopWhenSilent};
        int mostRendered = -1;
        int stillActive = 0;
        for (int k = 0; k < activeCount; ++k) {
            YM_Channel& channel = *active[k];
            const auto& renderers = UsesSsg(channel) ? UPDATE_CHAN : UPDATE_CHAN_NO_SSG;
            const RenderResult result = renderers[variant + (channel.Algorithm & 7)](channel, run);
            if (result.rendered > mostRendered) {
                mostRendered = result.rendered;
                interpCount = result.interpCount;
            }
            if (result.rendered == piece) active[stillActive++] = &channel;
        }
        activeCount = stillActive;
        done += piece;
    }
    YM2612.Interp_Count = interpCount;
}

}  // namespace

void YM2612_Update(int32_t* const* buffers, int length) { Render(buffers, length, false); }

void YM2612_UpdateSampleBySample(int32_t* const* buffers, int length) { Render(buffers, length, true); }
