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

// Per-operator steps of one computed sample. They work on the record
// directly: the players render one output sample per call, so copying the
// operators into locals and back would cost more than it saves.

// Vibrato scales the increment by (512 + vib) / 512. The product is formed
// in 64 bits: the largest increments (high blocks with large multiples)
// times 24 do not fit 32, and a wrapped product would turn a swing of a few
// percent into a jump to an arbitrary pitch.
template <bool Lfo>
inline void AdvancePhase(YM_Slot& s, int32_t vib) {
    int32_t inc = s.Phase_Inc;
    if (Lfo && vib != 0) inc = WrapAdd(inc, static_cast<int32_t>((static_cast<int64_t>(inc) * vib) >> 9));
    s.Phase_Acc += static_cast<uint32_t>(inc);
}

// Attenuation in envelope steps from the counter before this sample's
// advance. SSG-EG inversion mirrors the envelope (4095 - level): an envelope
// that decays then sounds as one that rises. A level already below the
// bottom of the scale (envelope plus total level past 4095) mirrors to full
// level.
template <bool Lfo>
inline int32_t Attenuation(const YM_Slot& s, int32_t tremoloDepth) {
    int32_t e = ENV_TAB[s.Env_Count >> 16] + s.TL_Steps;
    if (s.SSG_Mode & 4) {
        if (e > 4095) return 0;
        e ^= 4095;
    }
    if constexpr (Lfo) e += tremoloDepth >> s.AM_Shift;
    return e;
}

// Phase changes are rare; the comparison is the only per-sample cost.
inline void AdvanceEnvelope(YM_Slot& s) {
    s.Env_Count = WrapAdd(s.Env_Count, s.Env_Step);
    if (s.Env_Count >= s.Env_Limit) ENV_NEXT_EVENT[s.Env_Phase & 7](s);
}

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
};

// Renders `run.length` output samples of one channel and returns the final
// interpolation phase (the start phase for the members without
// interpolation, which do not use it).
//
// Without interpolation one computed sample is one output sample. With it
// the channel computes at the chip's own rate (clock / 144); each computed
// sample moves the interpolation phase by Interp_Step (16384 per output
// sample / ratio), and when the phase passes 16384 an output point lies
// between the previous and the newest computed sample: the output is their
// linear blend, weighted by how far the point lies from each. The LFO moves
// per output sample, so the computed samples of one output sample share its
// LFO entries.
template <int Algorithm, bool Lfo, bool Interpolate>
int32_t RenderChannel(YM_Channel& channel, const RenderRun& run) {
    // Operators 1-4 in computation order.
    YM_Slot& s1 = channel.Slots[0];
    YM_Slot& s2 = channel.Slots[2];
    YM_Slot& s3 = channel.Slots[1];
    YM_Slot& s4 = channel.Slots[3];

    int32_t op1Latest = channel.Op1_Out[0];
    int32_t op1Before = channel.Op1_Out[1];
    const int feedbackShift = channel.Feedback_Shift;
    const int32_t pmSens = channel.PM_Sens;
    const int32_t leftMask = channel.Left_Mask;
    const int32_t rightMask = channel.Right_Mask;
    int32_t out = channel.Out;
    int32_t prevOut = channel.Prev_Out;
    int32_t interpCount = run.interpCount;
    int32_t* const left = run.left;
    int32_t* const right = run.right;

    int i = 0;
    while (i < run.length) {
        int32_t tremolo = 0;
        int32_t vib = 0;
        if constexpr (Lfo) {
            tremolo = LFO_ENV_UP[i];
            vib = (LFO_FREQ_UP[i] * pmSens) >> 9;
        }

        const uint32_t in0 = s1.Phase_Acc;
        const uint32_t in1 = s2.Phase_Acc;
        const uint32_t in2 = s3.Phase_Acc;
        const uint32_t in3 = s4.Phase_Acc;
        AdvancePhase<Lfo>(s1, vib);
        AdvancePhase<Lfo>(s2, vib);
        AdvancePhase<Lfo>(s3, vib);
        AdvancePhase<Lfo>(s4, vib);

        const int32_t en0 = Attenuation<Lfo>(s1, tremolo);
        const int32_t en1 = Attenuation<Lfo>(s2, tremolo);
        const int32_t en2 = Attenuation<Lfo>(s3, tremolo);
        const int32_t en3 = Attenuation<Lfo>(s4, tremolo);
        AdvanceEnvelope(s1);
        AdvanceEnvelope(s2);
        AdvanceEnvelope(s3);
        AdvanceEnvelope(s4);

        // Operator 1 modulates itself with the mean of its last two outputs
        // (the sum shifted by 9 - FB, so even FB 0 feeds back a little).
        const int32_t p = op1Latest;
        const uint32_t fedBack = Modulate(in0, (op1Latest + op1Before) >> feedbackShift);
        op1Before = p;
        op1Latest = Op(fedBack, en0);

        out = Connect<Algorithm>(p, in1, in2, in3, en1, en2, en3);

        if constexpr (Interpolate) {
            interpCount += run.interpStep;
            if (interpCount & kInterpOne) {
                interpCount &= kInterpMask;
                const int32_t v = (out * (interpCount ^ kInterpMask) + prevOut * interpCount) >> 14;
                left[i] = WrapAdd(left[i], v & leftMask);
                right[i] = WrapAdd(right[i], v & rightMask);
                ++i;
            }
            prevOut = out;
        } else {
            left[i] = WrapAdd(left[i], out & leftMask);
            right[i] = WrapAdd(right[i], out & rightMask);
            ++i;
        }
    }

    channel.Op1_Out[0] = op1Latest;
    channel.Op1_Out[1] = op1Before;
    channel.Out = out;
    if constexpr (Interpolate) channel.Prev_Out = prevOut;
    return interpCount;
}

using ChannelRenderer = int32_t (*)(YM_Channel&, const RenderRun&);

// Index = algorithm + 8 x (LFO running) + 16 x (interpolation in force).
template <std::size_t... Index>
constexpr std::array<ChannelRenderer, sizeof...(Index)> MakeRenderers(std::index_sequence<Index...>) {
    return {{&RenderChannel<Index % 8, ((Index / 8) & 1) != 0, (Index / 16) != 0>...}};
}

constexpr std::array<ChannelRenderer, 32> UPDATE_CHAN = MakeRenderers(std::make_index_sequence<32>{});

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

void YM2612_Update(int32_t* const* buffers, int length) {
    RecalculateStaleFrequencies();
    if (length <= 0) return;

    const bool interpolate = (YM2612.Interp_Step & kInterpOne) == 0;
    const bool lfo = YM2612.LFO_Step != 0;
    const ChannelRenderer* const renderers = &UPDATE_CHAN[(lfo ? 8 : 0) + (interpolate ? 16 : 0)];
    // A step of 0 would never reach an output point. Init never makes one;
    // the clamp keeps every call finite whatever the record holds.
    const int32_t interpStep = interpolate ? std::clamp(YM2612.Interp_Step, 1, kInterpMask) : kInterpOne;

    // Which channels render is decided once for the whole call, before any
    // sample: a carrier that finishes during the call keeps its channel
    // going to the end of the call. While the DAC is on it takes channel
    // 6's place, and channel 6 neither sounds nor advances.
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
    // Every rendering channel starts a piece from the same interpolation
    // phase and computes the same number of samples, so all end on the same
    // phase; with no channel rendering the phase stands still.
    int32_t interpCount = YM2612.Interp_Count;
    for (int done = 0; done < length;) {
        const int piece = std::min(length - done, YM_LFO_BUFFER_SIZE);
        if (lfo) FillLfo(piece);
        const RenderRun run{buffers[0] + done, buffers[1] + done, piece, interpCount, interpStep};
        for (int k = 0; k < activeCount; ++k) {
            YM_Channel& channel = *active[k];
            interpCount = renderers[channel.Algorithm & 7](channel, run);
        }
        done += piece;
    }
    YM2612.Interp_Count = interpCount;
}
