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
// The players call with whole stretches of samples (everything between two
// register writes), so a call is organised for length:
//   - the interpolation schedule -- which computed sample completes which
//     output sample, and with which weights -- is the same for every channel
//     and is worked out once per chunk of computed samples;
//   - each channel's envelopes are computed operator by operator for the
//     chunk, a stretch of equal or evenly falling attenuation at a time;
//   - operator 1 of all channels is stepped side by side (its feedback makes
//     it a chain of dependent table lookups, the renderer's critical path);
//   - each channel's operators 2-4 and connection follow, sample by sample,
//     then its output samples, summed per side before they reach the
//     caller's buffers.
// Calls of a few samples take a direct sample-by-sample path instead. Every
// path performs, for each channel, the same operations on the same values
// in the same order, so the samples never depend on the path.
//
// The renderers are templates, specialised per algorithm, LFO, interpolation
// and SSG-EG, so their per-sample loops have no branch on any of them.
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// the attenuation combined in one index of TL_TAB. (Both parts are never
// negative, so the sum indexes as an unsigned value; that spares the
// widening of a signed index.)
inline int32_t Op(uint32_t phase, int32_t attenuation) {
    return TL_TAB[static_cast<uint32_t>(SIN_TAB[(phase >> 14) & 4095] + attenuation)];
}

// Out held to +-kOutLimit. One unsigned comparison finds both overshoots;
// they are rare, so the branch costs less than a clamp on every sample.
inline int32_t Limit(int32_t v) {
    if (static_cast<uint32_t>(v + kOutLimit) > static_cast<uint32_t>(2 * kOutLimit)) {
        return v < 0 ? -kOutLimit : kOutLimit;
    }
    return v;
}

inline uint32_t Modulate(uint32_t phase, int32_t amount) {
    return phase + static_cast<uint32_t>(amount);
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

// ---------------------------------------------------------------------------
// How a channel renders a chunk
//
//   1. Envelopes, operator by operator: the attenuation of every computed
//      sample of the chunk, with the envelope's phase changes at the samples
//      where they fall (PrepareChannel).
//   2. Operator 1, stepped with the other channels' (RunFeedbackChains).
//   3. Operators 2-4, the connection and the output (FinishChannel).
//
// The stages are independent: an operator's envelope never looks at phases
// or at other operators, and a phase never looks at an envelope; operator 1
// looks at nothing of operators 2-4. So computing each stage for the whole
// chunk gives the same values as computing everything sample by sample.
// What the split buys: an envelope moves slowly -- its attenuation (ENV_TAB
// of the counter's top bits) stays the same, or in the decay section falls
// evenly, for many samples -- so the envelope stage fills whole stretches at
// once; and the later stages have few enough live values to keep them in
// registers.
// ---------------------------------------------------------------------------

// Computed samples in one chunk: the size of the envelope pass's arrays.
// A chunk costs each channel a fixed set-up, and a frame's stretch between
// two commands of a log is rarely longer than this.
constexpr int kChunk = 1024;

// Envelope steps up to this size fill stretches (of at least 4 samples at
// equal attenuation); larger steps, as in fast attacks, go sample by sample.
constexpr int32_t kStretchStepLimit = 0x4000;
// Samples taken one at a time before a large step is looked at again.
constexpr int kSampleBySampleRun = 32;

// Fills n entries with v, four at a time where the processor has SSE2 (every
// x86-64 does): the envelope pass's stretches are long.
inline void Fill(int32_t* p, int n, int32_t v) {
#if defined(__SSE2__)
    if (n >= 4) {
        const __m128i x = _mm_set1_epi32(v);
        int i = 0;
        for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), x);
        // The last four, overlapping what is already filled.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 4), x);
        return;
    }
#endif
    std::fill(p, p + n, v);
}

// The fields of an operator that its envelope handlers change: what a chunk
// saves to be able to take its envelope pass back.
struct EnvelopeRecord {
    int32_t count;
    int32_t step;
    int32_t limit;
    int32_t phase;
    int32_t ssgMode;

    static EnvelopeRecord Of(const YM_Slot& s) {
        return {s.Env_Count, s.Env_Step, s.Env_Limit, s.Env_Phase, s.SSG_Mode};
    }
    void RestoreTo(YM_Slot& s) const {
        s.Env_Count = count;
        s.Env_Step = step;
        s.Env_Limit = limit;
        s.Env_Phase = phase;
        s.SSG_Mode = ssgMode;
    }
};

// One operator while a channel renders: the fields that change or are read
// every computed sample, held in locals for the chunk and written back at
// its end. Only the envelope handlers work on the record in between; they
// get the counter written back before and their results read again after.
struct Operator {
    YM_Slot* slot;
    uint32_t phase;
    int32_t increment;
    int32_t envCount;
    int32_t envStep;
    int32_t envLimit;
    int32_t totalLevel;
    int32_t ssgMode;
    int32_t amShift;

    void Load(YM_Slot& s) {
        slot = &s;
        phase = s.Phase_Acc;
        increment = s.Phase_Inc;
        envCount = s.Env_Count;
        envStep = s.Env_Step;
        envLimit = s.Env_Limit;
        totalLevel = s.TL_Steps;
        ssgMode = YM_SoundingSsgMode(s);
        amShift = s.AM_Shift;
    }

    void Store() const {
        slot->Phase_Acc = phase;
        slot->Env_Count = envCount;
    }

    // Attenuation in envelope steps from the counter before this sample's
    // advance. SSG-EG inversion mirrors the envelope (4095 - level): an
    // envelope that decays then sounds as one that rises. A level already
    // below the bottom of the scale (envelope plus total level past 4095)
    // mirrors to full level. Without SSG-EG on any operator of the channel
    // (Ssg false) the inversion bit is known to be clear for the whole call:
    // only the envelope handler of an SSG-EG operator can set it.
    template <bool Ssg>
    int32_t Level() const {
        const int32_t e = ENV_TAB[envCount >> 16] + totalLevel;
        if (Ssg && (ssgMode & 4)) return e > 4095 ? 0 : e ^ 4095;
        return e;
    }

    // Phase changes are rare; the comparison is the only per-sample cost.
    void AdvanceEnvelope() {
        envCount = WrapAdd(envCount, envStep);
        if (envCount >= envLimit) EnvelopeEvent();
    }

    void EnvelopeEvent() {
        slot->Env_Count = envCount;
        ENV_NEXT_EVENT[slot->Env_Phase & 7](*slot);
        envCount = slot->Env_Count;
        envStep = slot->Env_Step;
        envLimit = slot->Env_Limit;
        ssgMode = YM_SoundingSsgMode(*slot);
    }

    // A finished carrier: its envelope has parked at the end, unless SSG-EG
    // inverts it (an inverted envelope at the bottom of the scale plays at
    // full level).
    bool Finished() const { return envCount == kEnvEnd && !(ssgMode & 4); }
};

// Vibrato scales the increment by (512 + vib) / 512. The product is formed
// in 64 bits: the largest increments (high blocks with large multiples)
// times 24 do not fit 32, and a wrapped product would turn a swing of a few
// percent into a jump to an arbitrary pitch.
inline int32_t VibratoIncrement(int32_t inc, int32_t vib) {
    if (vib == 0) return inc;
    return WrapAdd(inc, static_cast<int32_t>((static_cast<int64_t>(inc) * vib) >> 9));
}

// What the envelope pass reports besides the attenuations: for a carrier
// that is watched, whether it is finished after each computed sample.
struct Watch {
    uint8_t* finished = nullptr;  // null: not watched
    bool any = false;             // finished after at least one sample
};

// The envelope pass one sample at a time, exactly as the hardware steps it:
// attenuation from the counter, then the advance and any phase change.
// With Tremolo the LFO's tremolo of each sample's output sample is added
// (except where SSG inversion forces full level).
template <bool Ssg, bool Tremolo>
void EnvelopeSampleBySample(Operator& op, int from, int to, const int32_t* tremoloAt, int32_t* en, Watch& watch) {
    for (int k = from; k < to; ++k) {
        int32_t e = ENV_TAB[op.envCount >> 16] + op.totalLevel;
        const int32_t tremolo = Tremolo ? tremoloAt[k] >> op.amShift : 0;
        if (Ssg && (op.ssgMode & 4)) {
            e = e > 4095 ? 0 : (e ^ 4095) + tremolo;
        } else {
            e += tremolo;
        }
        en[k] = e;
        op.AdvanceEnvelope();
        if (watch.finished) {
            watch.finished[k] = op.Finished();
            watch.any |= op.Finished();
        }
    }
}

// The attenuations of a stretch in the decay section, where ENV_TAB is
// linear (ENV_TAB[4096 + i] = i, up to the end value 8192, which a stretch
// below its limit never reaches): sample j of the stretch has the counter
// count + j x step and the attenuation ((count + j x step) >> 16) - 4096 +
// TL, which is (count + j x step + (TL - 4096) x 65536) >> 16 (adding whole
// multiples of 65536 before the shift adds them after it). The counter stays
// below the limit, so every lane's sum holds its true value. Eight samples
// at a time where the processor has SSE2. With SSG-EG inversion the level
// is mirrored as by Level().
template <bool Ssg>
void DecayRamp(int32_t* en, int length, int32_t count, int32_t step, int32_t totalLevel, bool invert) {
    const int32_t offset = totalLevel - 4096;
    int j = 0;
#if defined(__SSE2__)
    if (!(Ssg && invert)) {
        const uint32_t start = static_cast<uint32_t>(count) + (static_cast<uint32_t>(offset) << 16);
        const auto lane = [&](uint32_t n) { return static_cast<int32_t>(start + static_cast<uint32_t>(step) * n); };
        __m128i low = _mm_setr_epi32(lane(0), lane(1), lane(2), lane(3));
        __m128i high = _mm_setr_epi32(lane(4), lane(5), lane(6), lane(7));
        const __m128i advance = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step) * 8u));
        for (; j + 8 <= length; j += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(en + j), _mm_srai_epi32(low, 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(en + j + 4), _mm_srai_epi32(high, 16));
            low = _mm_add_epi32(low, advance);
            high = _mm_add_epi32(high, advance);
        }
    }
#endif
    for (; j < length; ++j) {
        int32_t e = static_cast<int32_t>((int64_t{count} + int64_t{j} * step) >> 16) + offset;
        if (Ssg && invert) e = e > 4095 ? 0 : e ^ 4095;
        en[j] = e;
    }
}

// The envelope pass in stretches. Between two phase changes the counter
// moves by a constant step, and the phase ends when it reaches its limit,
// which follows from one division: a stretch runs to there (or to the end of
// the chunk). In the decay section the attenuations of a stretch form a
// ramp; in the attack section (a curve) a stretch also ends where the
// counter's top bits change, and keeps one attenuation throughout. The
// counter then takes its advance in one addition (which cannot overflow: it
// stays below the limit, or passes it by less than one step, and stretches
// are only taken while limit + step fits 32 bits). Only the last advance of
// a stretch can reach the limit, so the phase change, if any, happens after
// it, as sample by sample.
//
// Inside a stretch the counter can equal the end value only when the limit
// lies beyond it, which no phase of the hardware has; the watch marks it
// anyway (one division), so the result never depends on that.
template <bool Ssg>
void EnvelopeInStretches(Operator& op, int computed, int32_t* en, Watch& watch) {
    const int32_t* const noTremolo = nullptr;
    int k = 0;
    while (k < computed) {
        const int32_t step = op.envStep;
        const int64_t count = op.envCount;
        const int64_t limit = op.envLimit;
        if (step == 0 && count < limit) {
            // Nothing moves and nothing changes: the same attenuation to the
            // end of the chunk.
            Fill(en + k, computed - k, op.Level<Ssg>());
            if (watch.finished) {
                std::memset(watch.finished + k, op.Finished(), computed - k);
                watch.any |= op.Finished();
            }
            return;
        }
        const bool regular = step > 0 && count >= 0 && count < limit && limit + step <= INT32_MAX;
        const bool decay = regular && count >= kEnvDecayStart && limit <= kEnvEnd;
        if (!decay && !(regular && step <= kStretchStepLimit)) {
            EnvelopeSampleBySample<Ssg, false>(op, k, std::min(computed, k + kSampleBySampleRun), noTremolo, en, watch);
            k = std::min(computed, k + kSampleBySampleRun);
            continue;
        }
        // Advances until the limit is reached (32-bit operands: the regular
        // case keeps all of them below 2^31).
        const int64_t untilLimit =
            static_cast<uint32_t>(limit - count + step - 1) / static_cast<uint32_t>(step);
        int length = static_cast<int>(std::min<int64_t>(untilLimit, computed - k));
        if (decay) {
            DecayRamp<Ssg>(en + k, length, op.envCount, step, op.totalLevel, Ssg && (op.ssgMode & 4));
        } else {
            const int64_t nextLevel = ((count >> 16) + 1) << 16;
            const int64_t sameLevel = (nextLevel - count + step - 1) / step;  // advances before the top bits change
            length = static_cast<int>(std::min<int64_t>(sameLevel, length));
            Fill(en + k, length, op.Level<Ssg>());
        }
        if (watch.finished) {
            // After the advances of the stretch but the last: count + j x step.
            std::memset(watch.finished + k, 0, length - 1);
            const int64_t toEnd = kEnvEnd - count;
            if (limit > kEnvEnd && !(op.ssgMode & 4) && toEnd > 0 && toEnd % step == 0 && toEnd / step < length) {
                watch.finished[k + toEnd / step - 1] = 1;
                watch.any = true;
            }
        }
        op.envCount = static_cast<int32_t>(count + int64_t{length} * step);
        if (op.envCount >= op.envLimit) op.EnvelopeEvent();
        if (watch.finished) {
            watch.finished[k + length - 1] = op.Finished();
            watch.any |= op.Finished();
        }
        k += length;
    }
}

// The envelope pass of one operator over a chunk.
template <bool Lfo, bool Ssg>
void EnvelopePass(Operator& op, int computed, const int32_t* tremoloAt, int32_t* en, Watch& watch) {
    // Tremolo is 0 for an operator without AM (its shift is 31 and the
    // depth below 2^31).
    const bool tremolo = Lfo && op.amShift < 31;
    if (tremolo && op.ssgMode != 0) {
        // SSG inversion drops the tremolo where it forces full level: this
        // rare mixture goes sample by sample.
        EnvelopeSampleBySample<Ssg, true>(op, 0, computed, tremoloAt, en, watch);
        return;
    }
    EnvelopeInStretches<Ssg>(op, computed, en, watch);
    if (tremolo) {
        int k = 0;
#if defined(__SSE2__)
        const __m128i shift = _mm_cvtsi32_si128(op.amShift);
        for (; k + 4 <= computed; k += 4) {
            __m128i* const at = reinterpret_cast<__m128i*>(en + k);
            const __m128i depth = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tremoloAt + k));
            _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), _mm_sra_epi32(depth, shift)));
        }
#endif
        for (; k < computed; ++k) en[k] += tremoloAt[k] >> op.amShift;
    }
}

// The carriers of each algorithm, by operator (1-4 as 0-3): operator 4
// always; operator 2 from algorithm 4; operator 3 from algorithm 5;
// operator 1 in algorithm 7.
constexpr bool IsCarrier(int algorithm, int op) {
    return op == 3 || (op == 1 && algorithm >= 4) || (op == 2 && algorithm >= 5) || (op == 0 && algorithm == 7);
}

// One chunk of a channel's render: `computed` computed samples, which
// complete `outputs` output samples (a chunk may end inside an output
// sample when the interpolation step is tiny). The schedule is the same for
// every channel of the call.
struct Chunk {
    int32_t* left;   // entry of the chunk's first output sample
    int32_t* right;
    int outputs;
    int computed;
    int32_t interpCount;     // interpolation phase at the start of the chunk
    int32_t interpCountEnd;  // and at its end
    // Interpolation: the computed sample that completes each output sample
    // (the output point lies between it and the one before), and the
    // weights of the two: 16383 - phase there for it, the phase (the
    // interpolation phase after the output) for the one before.
    const int32_t* completedBy;
    const int32_t* weights;  // 16-bit halves: the one before low, the completing one high
    // The chunk's output samples of the channels that sound on both sides,
    // on the left only and on the right only, summed; the call adds them
    // into its buffers after the last channel (see Render).
    int32_t* both;
    int32_t* leftOnly;
    int32_t* rightOnly;
    // LFO: the tremolo depth and the vibrato value of each computed sample
    // (the LFO moves per output sample: the computed samples of one output
    // sample share its entries of LFO_ENV_UP and LFO_FREQ_UP).
    const int32_t* tremoloAt;
    const int32_t* vibratoAt;
    // Stop at the first output sample after which all carriers have
    // finished, as a call per output sample would skip the channel from
    // there on.
    bool stopWhenSilent;
    bool interpolate;
};

// One channel's work on a chunk, from its envelopes to its output samples.
struct ChannelWork {
    YM_Channel* channel;
    Operator op[4];            // operators 1-4 in computation order (slots 0, 2, 1, 3)
    int computed;              // computed samples it renders (fewer than the chunk's when it stops)
    int outputs;               // output samples they complete
    int32_t interpCount;       // interpolation phase after them
    bool stopped;
    int32_t en[4][kChunk];     // attenuation of each operator per computed sample
    int32_t op1Output[kChunk]; // operator 1's output entering each computed sample (its P)
};

// 1. Envelopes, and where the channel stops.
template <int Algorithm, bool Lfo, bool Ssg>
void PrepareChannel(ChannelWork& w, const Chunk& chunk) {
    constexpr int kSlotOf[4] = {0, 2, 1, 3};
    YM_Channel& channel = *w.channel;
    EnvelopeRecord saved[4];
    for (int o = 0; o < 4; ++o) {
        w.op[o].Load(channel.Slots[kSlotOf[o]]);
        if (chunk.stopWhenSilent) saved[o] = EnvelopeRecord::Of(channel.Slots[kSlotOf[o]]);
    }

    // Carriers are watched when the channel may stop.
    uint8_t finished[4][kChunk];
    Watch watch[4];
    for (int o = 0; o < 4; ++o) {
        if (chunk.stopWhenSilent && IsCarrier(Algorithm, o)) watch[o].finished = finished[o];
        EnvelopePass<Lfo, Ssg>(w.op[o], chunk.computed, chunk.tremoloAt, w.en[o], watch[o]);
    }

    // The channel stops at the first output sample after which every carrier
    // is finished. That needs every carrier finished after some sample of
    // the chunk.
    w.outputs = chunk.outputs;
    w.computed = chunk.computed;
    w.interpCount = chunk.interpCountEnd;
    w.stopped = false;
    bool mayStop = chunk.stopWhenSilent;
    for (int o = 0; o < 4; ++o) {
        if (IsCarrier(Algorithm, o)) mayStop = mayStop && watch[o].any;
    }
    for (int j = 0; mayStop && j < chunk.outputs; ++j) {
        const int k = chunk.interpolate ? chunk.completedBy[j] : j;
        bool all = true;
        for (int o = 0; o < 4; ++o) {
            if (IsCarrier(Algorithm, o)) all = all && finished[o][k];
        }
        if (all) {
            w.stopped = true;
            mayStop = false;
            w.outputs = j + 1;
            w.computed = k + 1;
            if (chunk.interpolate) w.interpCount = chunk.weights[j] & kInterpMask;
        }
    }
    if (w.computed < chunk.computed) {
        // The envelopes ran to the chunk's end: take them back to where the
        // channel stops.
        for (int o = 0; o < 4; ++o) {
            saved[o].RestoreTo(*w.op[o].slot);
            w.op[o].Load(*w.op[o].slot);
            Watch none;
            EnvelopePass<Lfo, Ssg>(w.op[o], w.computed, chunk.tremoloAt, w.en[o], none);
        }
    }
}

// 2. Operator 1 of several channels at once. Its output feeds back into its
// own next input, so each channel's operator 1 is a chain of dependent
// steps -- two table lookups each -- that the processor cannot hurry; the
// chains of different channels are independent, so stepping them side by
// side keeps the processor busy while each waits. Operator 1 depends on
// nothing else of its channel, so this is the same work as in the
// channel's own loop.
struct FeedbackChain {
    uint32_t phase;
    int32_t increment;
    int32_t latest;      // Op1_Out[0]
    int32_t before;      // Op1_Out[1]
    int shift;           // Feedback_Shift
    int32_t pmSens;
    const int32_t* en;   // operator 1's attenuations
    int32_t* output;     // its P per computed sample
};

template <bool Vibrato>
void StepFeedbackChains(FeedbackChain* chains, int count, int from, int to, const int32_t* vibratoAt) {
    for (int k = from; k < to; ++k) {
        for (int c = 0; c < count; ++c) {
            FeedbackChain& f = chains[c];
            // Operator 1 modulates itself with the mean of its last two
            // outputs (the sum shifted by 9 - FB, so even FB 0 feeds back a
            // little); the phase moves on after its input is taken.
            const int32_t p = f.latest;
            f.output[k] = p;
            const uint32_t fedBack = Modulate(f.phase, (f.latest + f.before) >> f.shift);
            f.before = p;
            f.latest = Op(fedBack, f.en[k]);
            if constexpr (Vibrato) {
                f.phase += static_cast<uint32_t>(VibratoIncrement(f.increment, (vibratoAt[k] * f.pmSens) >> 9));
            } else {
                f.phase += static_cast<uint32_t>(f.increment);
            }
        }
    }
}

// Steps operator 1 of every channel through its computed samples: all
// channels side by side as far as all go, then each on to its own end.
void RunFeedbackChains(ChannelWork* const* works, int count, bool lfo, const int32_t* vibratoAt) {
    FeedbackChain chains[6];
    int common = kChunk;
    bool vibrato = false;
    for (int c = 0; c < count; ++c) {
        ChannelWork& w = *works[c];
        const YM_Channel& channel = *w.channel;
        chains[c] = {w.op[0].phase, w.op[0].increment, channel.Op1_Out[0], channel.Op1_Out[1],
                     channel.Feedback_Shift, channel.PM_Sens, w.en[0], w.op1Output};
        common = std::min(common, w.computed);
        vibrato = vibrato || (lfo && channel.PM_Sens != 0);
    }
    // (Without vibrato depth the LFO leaves a phase alone: the vibrato step
    // of a channel with PM_Sens 0 adds the plain increment.)
    auto step = vibrato ? StepFeedbackChains<true> : StepFeedbackChains<false>;
    step(chains, count, 0, common, vibratoAt);
    for (int c = 0; c < count; ++c) {
        if (works[c]->computed > common) step(&chains[c], 1, common, works[c]->computed, vibratoAt);
        ChannelWork& w = *works[c];
        w.op[0].phase = chains[c].phase;
        w.channel->Op1_Out[0] = chains[c].latest;
        w.channel->Op1_Out[1] = chains[c].before;
    }
}

// 3. Operators 2-4, the connection and the output samples.
template <int Algorithm, bool Lfo, bool Interpolate>
void FinishChannel(ChannelWork& w, const Chunk& chunk) {
    YM_Channel& channel = *w.channel;
    const int computed = w.computed;
    const int outputs = w.outputs;

    // The channel's Out of every computed sample, after the previous
    // computed sample's. Out always fits 16 bits (a carrier gives at most
    // 16383 in magnitude, the limited sums 24575), which the output step
    // below makes use of; the previous sample's entry, from the record, is
    // only used through outAt().
    const int32_t previous = Interpolate ? channel.Prev_Out : channel.Out;
    int16_t outs[kChunk + 1];
    outs[0] = static_cast<int16_t>(previous);
    auto outAt = [&](int k) { return k == 0 ? previous : int32_t{outs[k]}; };
    uint32_t phase1 = w.op[1].phase, phase2 = w.op[2].phase, phase3 = w.op[3].phase;
    const int32_t inc1 = w.op[1].increment, inc2 = w.op[2].increment, inc3 = w.op[3].increment;
    const int32_t pmSens = channel.PM_Sens;
    const int32_t* const p = w.op1Output;
    auto phasePass = [&](auto vibrato) {
#pragma GCC unroll 2
        for (int k = 0; k < computed; ++k) {
            const int32_t out = Connect<Algorithm>(p[k], phase1, phase2, phase3, w.en[1][k], w.en[2][k], w.en[3][k]);
            outs[k + 1] = static_cast<int16_t>(out);
            // The phases move on after their inputs to this sample are taken.
            if constexpr (decltype(vibrato)::value) {
                const int32_t vib = (chunk.vibratoAt[k] * pmSens) >> 9;
                phase1 += static_cast<uint32_t>(VibratoIncrement(inc1, vib));
                phase2 += static_cast<uint32_t>(VibratoIncrement(inc2, vib));
                phase3 += static_cast<uint32_t>(VibratoIncrement(inc3, vib));
            } else {
                phase1 += static_cast<uint32_t>(inc1);
                phase2 += static_cast<uint32_t>(inc2);
                phase3 += static_cast<uint32_t>(inc3);
            }
        }
    };
    // Without vibrato depth (PM_Sens 0) the LFO leaves the phases alone.
    if (Lfo && pmSens != 0) {
        phasePass(std::true_type{});
    } else {
        phasePass(std::false_type{});
    }

    // Output samples. Without interpolation each computed sample is one.
    // With it, an output point lies between the computed sample that
    // completes it and the one before: the output is their linear blend,
    // weighted by how far the point lies from each (the phase's remainder).
    // The output goes to the sides the channel's masks let through (each
    // 0 or all ones; any other value is applied bit by bit as it stands).
    const int32_t leftMask = channel.Left_Mask;
    const int32_t rightMask = channel.Right_Mask;
    auto interpolated = [&](int j) {
        const int k = chunk.completedBy[j];
        const int32_t weights = chunk.weights[j];
        return (outAt(k + 1) * (weights >> 16) + outAt(k) * (weights & 0xFFFF)) >> 14;
    };
    auto emit = [&](auto&& add) {
        for (int j = 0; j < outputs; ++j) add(j, Interpolate ? interpolated(j) : outAt(j + 1));
    };
    auto into = [&](int32_t* sum) {
        int j = 0;
#if defined(__SSE2__)
        if constexpr (Interpolate) {
            // Four output samples at a time. The two computed samples of an
            // output are neighbours in `outs`, so one 32-bit load fetches
            // both as a pair of 16-bit values (the older in the low half),
            // and one multiply-add of 16-bit pairs with the weights forms
            // older x weight + newer x weight in 32 bits, exactly as the
            // scalar form (the products and their sum stay far below 2^31).
            // The first output may blend with the record's previous sample:
            // it goes scalar.
            for (j = 1; j + 4 <= outputs; j += 4) {
                uint32_t pair[4];
                for (int n = 0; n < 4; ++n) std::memcpy(&pair[n], outs + chunk.completedBy[j + n], sizeof(uint32_t));
                const __m128i samples = _mm_setr_epi32(static_cast<int32_t>(pair[0]), static_cast<int32_t>(pair[1]),
                                                       static_cast<int32_t>(pair[2]), static_cast<int32_t>(pair[3]));
                const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk.weights + j));
                const __m128i v = _mm_srai_epi32(_mm_madd_epi16(samples, weights), 14);
                __m128i* const at = reinterpret_cast<__m128i*>(sum + j);
                _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), v));
            }
            if (outputs > 0) sum[0] = WrapAdd(sum[0], interpolated(0));
            if (j < 1) j = 1;
        }
#endif
        for (; j < outputs; ++j) sum[j] = WrapAdd(sum[j], Interpolate ? interpolated(j) : outAt(j + 1));
    };
    if (leftMask == -1 && rightMask == -1) {
        into(chunk.both);
    } else if (leftMask == -1 && rightMask == 0) {
        into(chunk.leftOnly);
    } else if (leftMask == 0 && rightMask == -1) {
        into(chunk.rightOnly);
    } else if (leftMask != 0 || rightMask != 0) {
        int32_t* const left = chunk.left;
        int32_t* const right = chunk.right;
        emit([&](int j, int32_t v) {
            left[j] = WrapAdd(left[j], v & leftMask);
            right[j] = WrapAdd(right[j], v & rightMask);
        });
    }

    w.op[1].phase = phase1;
    w.op[2].phase = phase2;
    w.op[3].phase = phase3;
    for (const Operator& o : w.op) o.Store();
    channel.Out = outAt(computed);
    if constexpr (Interpolate) channel.Prev_Out = outAt(computed);
}

using ChannelPreparer = void (*)(ChannelWork&, const Chunk&);
using ChannelFinisher = void (*)(ChannelWork&, const Chunk&);

// Index = algorithm + 8 x (LFO running) [+ 16 x (interpolation in force)],
// the chip's UPDATE_CHAN order; the envelope stage in two builds, for
// channels with and without SSG-EG.
template <bool Ssg, std::size_t... Index>
constexpr std::array<ChannelPreparer, sizeof...(Index)> MakePreparers(std::index_sequence<Index...>) {
    return {{&PrepareChannel<Index % 8, ((Index / 8) & 1) != 0, Ssg>...}};
}
template <std::size_t... Index>
constexpr std::array<ChannelFinisher, sizeof...(Index)> MakeFinishers(std::index_sequence<Index...>) {
    return {{&FinishChannel<Index % 8, ((Index / 8) & 1) != 0, (Index / 16) != 0>...}};
}

constexpr std::array<ChannelPreparer, 16> PREPARE_SSG = MakePreparers<true>(std::make_index_sequence<16>{});
constexpr std::array<ChannelPreparer, 16> PREPARE_NO_SSG = MakePreparers<false>(std::make_index_sequence<16>{});
constexpr std::array<ChannelFinisher, 32> UPDATE_CHAN = MakeFinishers(std::make_index_sequence<32>{});

// A carrier is finished when its envelope has parked at the end, unless
// SSG-EG inverts it: an inverted envelope at the bottom of the scale plays
// at full level (SSG hold with invert parks there on purpose), so such a
// carrier still sounds.
inline bool Finished(const YM_Slot& s) { return s.Env_Count == kEnvEnd && !(YM_SoundingSsgMode(s) & 4); }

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

// ---------------------------------------------------------------------------
// Short calls
//
// For a call of a few output samples (the hardware-style use, one sample per
// call) the chunk machinery's set-up would cost more than the samples: such
// calls render each channel in one loop, sample by sample, straight on the
// record. The samples are the same: each computed sample runs the same
// steps in the same order on the same values (the stretch tests hold the
// two paths to each other).
// ---------------------------------------------------------------------------

struct ShortRun {
    int32_t* left;
    int32_t* right;
    int length;
    int32_t interpCount;
    int32_t interpStep;
    bool stopWhenSilent;
};

struct ShortResult {
    int rendered;
    int32_t interpCount;
    bool stopped;
};

inline int32_t SlotLevel(const YM_Slot& s, int32_t tremolo, bool lfo) {
    int32_t e = ENV_TAB[s.Env_Count >> 16] + s.TL_Steps;
    if (YM_SoundingSsgMode(s) & 4) {
        if (e > 4095) return 0;
        e ^= 4095;
    }
    if (lfo) e += tremolo >> s.AM_Shift;
    return e;
}

inline void AdvanceSlotEnvelope(YM_Slot& s) {
    s.Env_Count = WrapAdd(s.Env_Count, s.Env_Step);
    if (s.Env_Count >= s.Env_Limit) ENV_NEXT_EVENT[s.Env_Phase & 7](s);
}

template <int Algorithm, bool Lfo, bool Interpolate>
ShortResult RenderShort(YM_Channel& channel, const ShortRun& run) {
    // Operators 1-4 in computation order.
    YM_Slot& s1 = channel.Slots[0];
    YM_Slot& s2 = channel.Slots[2];
    YM_Slot& s3 = channel.Slots[1];
    YM_Slot& s4 = channel.Slots[3];
    int32_t op1Latest = channel.Op1_Out[0];
    int32_t op1Before = channel.Op1_Out[1];
    int32_t out = channel.Out;
    int32_t prevOut = channel.Prev_Out;
    int32_t interpCount = run.interpCount;
    bool stopped = false;
    int i = 0;
    while (i < run.length) {
        int32_t tremolo = 0;
        int32_t vib = 0;
        if constexpr (Lfo) {
            tremolo = LFO_ENV_UP[i];
            vib = (LFO_FREQ_UP[i] * channel.PM_Sens) >> 9;
        }
        const uint32_t in0 = s1.Phase_Acc;
        const uint32_t in1 = s2.Phase_Acc;
        const uint32_t in2 = s3.Phase_Acc;
        const uint32_t in3 = s4.Phase_Acc;
        s1.Phase_Acc += static_cast<uint32_t>(Lfo ? VibratoIncrement(s1.Phase_Inc, vib) : s1.Phase_Inc);
        s2.Phase_Acc += static_cast<uint32_t>(Lfo ? VibratoIncrement(s2.Phase_Inc, vib) : s2.Phase_Inc);
        s3.Phase_Acc += static_cast<uint32_t>(Lfo ? VibratoIncrement(s3.Phase_Inc, vib) : s3.Phase_Inc);
        s4.Phase_Acc += static_cast<uint32_t>(Lfo ? VibratoIncrement(s4.Phase_Inc, vib) : s4.Phase_Inc);
        const int32_t en0 = SlotLevel(s1, tremolo, Lfo);
        const int32_t en1 = SlotLevel(s2, tremolo, Lfo);
        const int32_t en2 = SlotLevel(s3, tremolo, Lfo);
        const int32_t en3 = SlotLevel(s4, tremolo, Lfo);
        AdvanceSlotEnvelope(s1);
        AdvanceSlotEnvelope(s2);
        AdvanceSlotEnvelope(s3);
        AdvanceSlotEnvelope(s4);

        const int32_t p = op1Latest;
        const uint32_t fedBack = Modulate(in0, (op1Latest + op1Before) >> channel.Feedback_Shift);
        op1Before = p;
        op1Latest = Op(fedBack, en0);
        out = Connect<Algorithm>(p, in1, in2, in3, en1, en2, en3);

        bool complete = true;
        if constexpr (Interpolate) {
            interpCount += run.interpStep;
            complete = (interpCount & kInterpOne) != 0;
            if (complete) {
                interpCount &= kInterpMask;
                const int32_t v = (out * (interpCount ^ kInterpMask) + prevOut * interpCount) >> 14;
                run.left[i] = WrapAdd(run.left[i], v & channel.Left_Mask);
                run.right[i] = WrapAdd(run.right[i], v & channel.Right_Mask);
            }
            prevOut = out;
        } else {
            run.left[i] = WrapAdd(run.left[i], out & channel.Left_Mask);
            run.right[i] = WrapAdd(run.right[i], out & channel.Right_Mask);
        }
        if (complete) {
            ++i;
            if (run.stopWhenSilent && CarriersFinished(channel)) {
                stopped = i < run.length;
                break;
            }
        }
    }
    channel.Op1_Out[0] = op1Latest;
    channel.Op1_Out[1] = op1Before;
    channel.Out = out;
    if constexpr (Interpolate) channel.Prev_Out = prevOut;
    return {i, interpCount, stopped};
}

using ShortRenderer = ShortResult (*)(YM_Channel&, const ShortRun&);

template <std::size_t... Index>
constexpr std::array<ShortRenderer, sizeof...(Index)> MakeShortRenderers(std::index_sequence<Index...>) {
    return {{&RenderShort<Index % 8, ((Index / 8) & 1) != 0, (Index / 16) != 0>...}};
}

constexpr std::array<ShortRenderer, 32> SHORT_UPDATE_CHAN = MakeShortRenderers(std::make_index_sequence<32>{});

// Calls of up to this many output samples take the short path.
constexpr int kShortCall = 8;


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

// Adds a chunk's summed channel outputs into the buffers: the channels on
// both sides into both, the others into their side. The additions wrap
// (modulo 2^32), so summing first changes nothing in the result.
void AddSums(int32_t* left, int32_t* right, const int32_t* both, const int32_t* leftOnly,
             const int32_t* rightOnly, int n) {
    int j = 0;
#if defined(__SSE2__)
    for (; j + 4 <= n; j += 4) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(both + j));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(leftOnly + j));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rightOnly + j));
        __m128i* const outLeft = reinterpret_cast<__m128i*>(left + j);
        __m128i* const outRight = reinterpret_cast<__m128i*>(right + j);
        _mm_storeu_si128(outLeft, _mm_add_epi32(_mm_loadu_si128(outLeft), _mm_add_epi32(b, l)));
        _mm_storeu_si128(outRight, _mm_add_epi32(_mm_loadu_si128(outRight), _mm_add_epi32(b, r)));
    }
#endif
    for (; j < n; ++j) {
        left[j] = WrapAdd(left[j], WrapAdd(both[j], leftOnly[j]));
        right[j] = WrapAdd(right[j], WrapAdd(both[j], rightOnly[j]));
    }
}

// The working storage of one render call: the chunk's interpolation
// schedule and LFO values, each channel's work, and the summed outputs.
struct Scratch {
    uint16_t outputOf[kChunk];
    int32_t completedBy[kChunk];
    int32_t weights[kChunk];
    int32_t tremoloAt[kChunk];
    int32_t vibratoAt[kChunk];
    ChannelWork work[6];
    int32_t both[kChunk];
    int32_t leftOnly[kChunk];
    int32_t rightOnly[kChunk];
};

// Renders `length` output samples. With stopWhenSilent clear the choice of
// the channels that render is made once, before the first sample (the
// semantics of YM2612_Update); with it set, a channel also stops at the
// first output sample before which its carriers have all finished, so that
// the samples are those of `length` calls of one sample each.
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
    // longer call runs in pieces; each piece runs in chunks of at most
    // kChunk computed samples. Channels are independent of each other and
    // carry all their state in the record, so rendering piece by piece and
    // chunk by chunk gives the samples of one long run.
    //
    // Every rendering channel starts a chunk from the same interpolation
    // phase and computes the same number of samples for each output sample,
    // so the phase after an output sample is the same for every channel that
    // rendered it: the phase of the call's end is that of the channel that
    // rendered the most. With no channel rendering the phase stands still.
    // A channel that stops when silent stays stopped for the rest of the
    // call: nothing but a register write can wake it.
    int32_t interpCount = YM2612.Interp_Count;
    if (length <= kShortCall) {
        if (lfo) FillLfo(length);
        const ShortRun run{buffers[0], buffers[1], length, interpCount, interpStep, stopWhenSilent};
        int mostRendered = -1;
        for (int c = 0; c < activeCount; ++c) {
            YM_Channel& channel = *active[c];
            const ShortResult result = SHORT_UPDATE_CHAN[variant + (channel.Algorithm & 7)](channel, run);
            if (result.rendered > mostRendered) {
                mostRendered = result.rendered;
                interpCount = result.interpCount;
            }
        }
        YM2612.Interp_Count = interpCount;
        return;
    }
    // The working storage of a call (about 150 KB, kept out of the stack
    // frame; the chip renders one call at a time, like its LFO buffers).
    static Scratch scratch;
    uint16_t* const outputOf = scratch.outputOf;
    int32_t* const completedBy = scratch.completedBy;
    int32_t* const weights = scratch.weights;
    int32_t* const tremoloAt = scratch.tremoloAt;
    int32_t* const vibratoAt = scratch.vibratoAt;
    ChannelWork* const work = scratch.work;
    int32_t* const both = scratch.both;
    int32_t* const leftOnly = scratch.leftOnly;
    int32_t* const rightOnly = scratch.rightOnly;
    bool atOutputPoint = true;  // the last computed sample completed an output sample
    for (int done = 0; done < length;) {
        const int piece = std::min(length - done, YM_LFO_BUFFER_SIZE);
        // The LFO runs on whether or not any channel renders.
        if (lfo) FillLfo(piece);
        for (int pieceDone = 0; pieceDone < piece && activeCount > 0;) {
            if (stopWhenSilent && atOutputPoint && (done > 0 || pieceDone > 0)) {
                // The test before an output sample, for the channels that
                // rendered the chunk before to its end.
                int stillActive = 0;
                for (int c = 0; c < activeCount; ++c) {
                    if (!CarriersFinished(*active[c])) active[stillActive++] = active[c];
                }
                activeCount = stillActive;
                if (activeCount == 0) break;
            }

            // The chunk: output samples and the computed samples they take.
            Chunk chunk{buffers[0] + done + pieceDone, buffers[1] + done + pieceDone, 0, 0, interpCount,
                        interpCount, completedBy, weights, both, leftOnly, rightOnly,
                        tremoloAt, vibratoAt, stopWhenSilent, interpolate};
            const int wanted = piece - pieceDone;
            if (interpolate && interpStep >= kInterpOne / 2) {
                // Each computed sample moves the phase by the step; where it
                // passes 16384 an output sample is complete. With a step of
                // at least half that (the driver's rates give 14763 and
                // 13564) an output takes one computed sample or two: the
                // second step is added (or not) without a branch on the
                // irregular pattern, and the output's entries are written.
                // A sample's LFO entry is written for both candidates; the
                // next output overwrites the second when it was not taken.
                int32_t count = interpCount;
                int computed = 0;
                int outputs = 0;
                while (computed + 2 <= kChunk && outputs < wanted) {
                    if (lfo) outputOf[computed] = outputOf[computed + 1] = static_cast<uint16_t>(pieceDone + outputs);
                    // (The phase after one step lies below 16384 + step <
                    // 32768, after a second step at 2 x step >= 16384 or
                    // more: subtracting 16384 is the mask. Choosing between
                    // the two sums keeps the phase's chain of dependent
                    // operations short.)
                    const int32_t once = count + interpStep;
                    const bool second = once < kInterpOne;
                    count = (second ? once + interpStep : once) - kInterpOne;
                    computed += second ? 2 : 1;
                    completedBy[outputs] = computed - 1;
                    weights[outputs] = (count ^ kInterpMask) << 16 | count;
                    ++outputs;
                }
                chunk.computed = computed;
                chunk.outputs = outputs;
                chunk.interpCountEnd = count;
                atOutputPoint = true;
            } else if (interpolate) {
                // Any other step: computed sample by computed sample. The
                // entries of the next output are written every time and kept
                // when it completes (the phase is below 16384 before the
                // step, and below 32768 after it, so the mask changes nothing
                // when no output completes).
                int32_t count = interpCount;
                while (chunk.computed < kChunk && chunk.outputs < wanted) {
                    if (lfo) outputOf[chunk.computed] = static_cast<uint16_t>(pieceDone + chunk.outputs);
                    count += interpStep;
                    const int completes = (count >> 14) & 1;
                    count &= kInterpMask;
                    completedBy[chunk.outputs] = chunk.computed;
                    weights[chunk.outputs] = (count ^ kInterpMask) << 16 | count;
                    chunk.outputs += completes;
                    ++chunk.computed;
                    atOutputPoint = completes != 0;
                }
                chunk.interpCountEnd = count;
            } else {
                chunk.computed = chunk.outputs = std::min(wanted, kChunk);
                if (lfo) {
                    for (int k = 0; k < chunk.computed; ++k) outputOf[k] = static_cast<uint16_t>(pieceDone + k);
                }
            }
            if (lfo) {
                for (int k = 0; k < chunk.computed; ++k) {
                    tremoloAt[k] = LFO_ENV_UP[outputOf[k]];
                    vibratoAt[k] = LFO_FREQ_UP[outputOf[k]];
                }
            }
            std::memset(both, 0, chunk.outputs * sizeof(int32_t));
            std::memset(leftOnly, 0, chunk.outputs * sizeof(int32_t));
            std::memset(rightOnly, 0, chunk.outputs * sizeof(int32_t));

            // Each channel's envelopes, operator 1 of all channels side by
            // side, then each channel's other operators and output.
            ChannelWork* ready[6];
            for (int c = 0; c < activeCount; ++c) {
                YM_Channel& channel = *active[c];
                work[c].channel = &channel;
                const auto& prepare = UsesSsg(channel) ? PREPARE_SSG : PREPARE_NO_SSG;
                prepare[(lfo ? 8 : 0) + (channel.Algorithm & 7)](work[c], chunk);
                ready[c] = &work[c];
            }
            RunFeedbackChains(ready, activeCount, lfo, vibratoAt);
            int mostRendered = -1;
            int stillActive = 0;
            for (int c = 0; c < activeCount; ++c) {
                ChannelWork& w = work[c];
                UPDATE_CHAN[variant + (w.channel->Algorithm & 7)](w, chunk);
                if (w.outputs > mostRendered) {
                    mostRendered = w.outputs;
                    interpCount = w.interpCount;
                }
                if (!w.stopped) active[stillActive++] = w.channel;
            }
            activeCount = stillActive;
            AddSums(chunk.left, chunk.right, both, leftOnly, rightOnly, chunk.outputs);
            pieceDone += chunk.outputs;
        }
        done += piece;
    }
    YM2612.Interp_Count = interpCount;
}

constexpr uint32_t kFmChannelBits = 0x3F;

// Either call in any model. The hardware models render at the chip's own
// rate with no silence skip of this kind, so their two calls are the same.
// The classic model leaves a muted channel out by closing its output masks
// for the call and opening them again afterwards: its operators and
// envelopes run on, only its output is gone.
void Update(int32_t* const* buffers, int length, bool stopWhenSilent, uint32_t muted) {
    if (YM2612.Model != YM_MODEL_CLASSIC) return OPN2_Update(YM2612.Hw, buffers, length, muted);
    if ((muted & kFmChannelBits) == 0) return Render(buffers, length, stopWhenSilent);
    int32_t masks[6][2];
    for (int c = 0; c < 6; ++c) {
        YM_Channel& channel = YM2612.Channels[c];
        masks[c][0] = channel.Left_Mask;
        masks[c][1] = channel.Right_Mask;
        if (muted & (1u << c)) channel.Left_Mask = channel.Right_Mask = 0;
    }
    Render(buffers, length, stopWhenSilent);
    for (int c = 0; c < 6; ++c) {
        YM2612.Channels[c].Left_Mask = masks[c][0];
        YM2612.Channels[c].Right_Mask = masks[c][1];
    }
}

}  // namespace

void YM2612_Update(int32_t* const* buffers, int length, uint32_t muted) { Update(buffers, length, false, muted); }

void YM2612_UpdateSampleBySample(int32_t* const* buffers, int length, uint32_t muted) {
    Update(buffers, length, true, muted);
}
