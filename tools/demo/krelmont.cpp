// "KRELMONT": a calm phrase in F major, three bars at 108 beats a minute,
// about eight seconds, that plays once. The harness's F-keys play it
// transposed by adding an offset to every FM F-number the log writes:
// 0, 51, 105, 163, 224, 288, 1794, 1832, 1871, 1911, 1954, 2001. An offset
// added to an F-number is a ratio that depends on the F-number, so a phrase
// spread over many F-numbers would come out of tune. At F-number 864 these
// twelve offsets are the twelve semitones 0 to 11, each within 4 cents (the
// last six carry into the next block: 864 + 1794 = 2048 + 610, and
// 2 x 610 / 864 is a tritone). So every note here uses F-number 864: the
// octave comes from the block and the note within the octave from the
// operators' frequency multiple. 864 x 2^block is an F; MUL 3 gives a C,
// 5 an A, 9 a G and 15 an E (just intonation: 3/2, 5/4, 9/8, 15/8 above
// the F). The tune, the chords and the bass use only these, so all twelve
// F-keys play the whole piece in tune, a semitone apart.
//
// Since a note's multiple is set on the operators before it is keyed, the
// tune alternates between two channels (each note's release rings on while
// the next note's channel changes nothing of it), and the pad changes chords
// by retuning held notes, whose phase runs on without a break.
#include <cmath>
#include <stdexcept>
#include <string>

#include "tools/demo/arrange.h"
#include "tools/demo/patches.h"
#include "tools/demo/pieces.h"
#include "tools/demo/score.h"

namespace demo {
namespace {

// The one F-number of the piece.
constexpr uint16_t kFnumber = 864;

struct HarmonicPitch {
    uint8_t block;
    uint8_t mul;
};

// The block and multiple that sound a note at F-number 864.
HarmonicPitch HarmonicOf(int midiNote) {
    // Odd multiples of F by pitch class (semitones above F): F 1, G 9, A 5,
    // C 3, E 15.
    int multiple = 0;
    switch ((midiNote - 5) % 12) {
        case 0: multiple = 1; break;
        case 2: multiple = 9; break;
        case 4: multiple = 5; break;
        case 7: multiple = 3; break;
        case 11: multiple = 15; break;
        default: throw std::invalid_argument("KRELMONT uses only F, G, A, C and E");
    }
    // F-number 864 at block 0 and MUL 1 sounds 21.94 Hz, about F0.
    const double base = kFnumber * 7670453.0 / 144.0 / 2097152.0;
    const double hz = 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
    const int block = static_cast<int>(std::lround(std::log2(hz / (base * multiple))));
    // Block 7 would wrap to 0 when an offset carries into the next block.
    if (block < 0 || block > 6) throw std::invalid_argument("note out of KRELMONT's range");
    return {static_cast<uint8_t>(block), static_cast<uint8_t>(multiple)};
}

void Tune(FmChannel& channel, uint32_t time, int midiNote) {
    const HarmonicPitch pitch = HarmonicOf(midiNote);
    for (int op = 0; op < 4; ++op) channel.Multiple(time, op, pitch.mul);
    channel.Frequency(time, {pitch.block, kFnumber});
}

// Notes of `line`, dealt to the channels in turn, each keyed off `gap`
// samples before its end.
void PlayHarmonicLine(FmChannel* channels, int channelCount, const Timing& timing, const std::string& line,
                      uint32_t gap) {
    int next = 0;
    for (const ScoreNote& n : ParseLine(line)) {
        FmChannel& channel = channels[next];
        next = (next + 1) % channelCount;
        const uint32_t on = timing.At(n.start);
        const uint32_t off = timing.At(n.start + n.length) - gap;
        Tune(channel, on, n.note);
        channel.KeyOn(on);
        channel.KeyOff(off);
    }
}

// Held notes that change pitch without a new attack.
void PlayLegatoLine(FmChannel& channel, const Timing& timing, const std::string& line, uint32_t gap) {
    const std::vector<ScoreNote> notes = ParseLine(line);
    for (size_t i = 0; i < notes.size(); ++i) {
        const uint32_t on = timing.At(notes[i].start);
        Tune(channel, on, notes[i].note);
        if (i == 0) channel.KeyOn(on);
    }
    channel.KeyOff(timing.At(notes.back().start + notes.back().length) - gap);
}

// Patches whose operators all run at the note's multiple (set per note).
FmPatch Flute() {
    FmPatch p;
    p.algorithm = 4;
    p.feedback = 4;
    p.op[0] = {1, 0, 38, 0, 22, 6, 2, 4, 6, false};
    p.op[1] = {1, 0, 4, 0, 24, 2, 1, 1, 6, false};
    p.op[2] = {1, 1, 48, 0, 20, 4, 1, 2, 6, false};
    p.op[3] = {1, -1, 10, 0, 24, 2, 1, 1, 6, false};
    p.fms = 3;
    return p;
}

FmPatch Pad() {
    FmPatch p;
    p.algorithm = 2;
    p.feedback = 3;
    p.op[0] = {1, 2, 50, 0, 14, 0, 0, 0, 6, false};
    p.op[1] = {1, -2, 40, 0, 16, 2, 0, 2, 6, false};
    p.op[2] = {1, 0, 38, 0, 14, 1, 0, 1, 6, false};
    p.op[3] = {1, 0, 0, 0, 13, 1, 0, 1, 6, false};
    return p;
}

FmPatch Harp() {
    FmPatch p;
    p.algorithm = 4;
    p.feedback = 2;
    p.op[0] = {1, 0, 36, 0, 31, 12, 0, 15, 9, false};
    p.op[1] = {1, 1, 2, 0, 31, 7, 0, 15, 8, false};
    p.op[2] = {1, 0, 42, 0, 31, 10, 0, 15, 9, false};
    p.op[3] = {1, -1, 6, 0, 31, 6, 0, 15, 8, false};
    return p;
}

FmPatch SoftBass() {
    FmPatch p;
    p.algorithm = 1;
    p.feedback = 3;
    p.op[0] = {1, 0, 44, 0, 31, 6, 0, 4, 9, false};
    p.op[1] = {1, 0, 40, 0, 31, 8, 0, 6, 9, false};
    p.op[2] = {1, 0, 32, 0, 31, 5, 1, 4, 9, false};
    p.op[3] = {1, 0, 0, 0, 31, 3, 1, 2, 9, false};
    return p;
}

}  // namespace

Bytes ComposeKrelmont() {
    ChipLog log;
    // A 16th at 108 beats a minute.
    const Timing timing{0, 6125};

    FmChannel tune[2] = {FmChannel(log, 0), FmChannel(log, 1)};
    FmChannel padLow(log, 2), padHigh(log, 3), bass(log, 4), harp(log, 5);
    for (FmChannel& channel : tune) channel.Load(0, Flute(), Pan::kCentre, 10);
    padLow.Load(0, Pad(), Pan::kLeft, 16);
    padHigh.Load(0, Pad(), Pan::kRight, 16);
    bass.Load(0, SoftBass(), Pan::kCentre, 16);
    harp.Load(0, Harp(), Pan::kCentre, 18);
    log.Fm(0, 0, 0x22, 0x09);  // LFO at 5.56 Hz for the flute's vibrato

    // F | Am  C | F
    PlayHarmonicLine(tune, 2, timing,
                     "c5:2 f5:2 a5:4 g5:2 a5:2 c6:4 "
                     "e6:4 c6:2 a5:2 g5:4 e5:2 g5:2 "
                     "a5:3 g5:1 f5:12",
                     600);
    PlayLegatoLine(padLow, timing, "a4:16 a4:8 g4:8 a4:12", 0);
    PlayLegatoLine(padHigh, timing, "c5:16 e5:8 e5:8 c5:12", 0);
    PlayHarmonicLine(&bass, 1, timing, "f2:8 c3:8 a2:8 c3:8 f2:16", 2500);
    PlayHarmonicLine(&harp, 1, timing,
                     "f4:2 a4:2 c5:2 f5:2 c5:2 a4:2 c5:2 a4:2 "
                     "a4:2 c5:2 e5:2 a5:2 g4:2 c5:2 e5:2 g5:2 "
                     "f4:2 a4:2 c5:2 e5:2 f5:8",
                     2500);

    log.SetEnd(timing.At(48 + 10));
    Gd3Tag tag;
    tag.title = "Krelmont (a phrase for the F-keys)";
    tag.notes = "Every FM note is F-number 864; block and multiple choose the note, so any F-number offset transposes "
                "the whole phrase.";
    return log.Vgm(tag);
}

}  // namespace demo
