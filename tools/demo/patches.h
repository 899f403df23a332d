// The FM instruments of the demonstration pieces.
//
// Reading a patch: operators 1-4 in the chip's numbering; `tl` of a
// modulator sets how bright the sound is (about 25 rad of phase swing at 0,
// a third of that every 8 steps), `tl` of a carrier how loud; the rates run
// from 0 (never) to 31 (at once).
#pragma once

#include "tools/demo/fm.h"

namespace demo::patches {

// Brass: two detuned pairs (algorithm 4), operator 1 fed back on itself for
// a saw-like edge; the modulators open a little later than the carriers
// sound, which gives the swell of a blown note.
inline FmPatch Brass() {
    FmPatch p;
    p.algorithm = 4;
    p.feedback = 5;
    //           mul dt  tl  ks  ar d1r d2r sl rr
    p.op[0] = {1, 1, 30, 1, 15, 5, 2, 2, 7, false};
    p.op[1] = {1, 1, 4, 1, 21, 3, 1, 1, 7, false};
    p.op[2] = {1, -1, 34, 1, 15, 5, 2, 2, 7, false};
    p.op[3] = {1, -1, 4, 1, 21, 3, 1, 1, 7, false};
    return p;
}

// Electric piano (algorithm 6): a tine (operator 1 at 14 times the pitch
// striking operator 2) that dies in a tenth of a second, over two plain
// sines, the fundamental and a soft octave.
inline FmPatch ElectricPiano() {
    FmPatch p;
    p.algorithm = 6;
    p.feedback = 0;
    p.op[0] = {14, 0, 44, 2, 31, 15, 0, 15, 9, false};
    p.op[1] = {1, 1, 8, 2, 31, 8, 0, 15, 7, false};
    p.op[2] = {1, -1, 10, 2, 31, 7, 0, 15, 7, false};
    p.op[3] = {2, 0, 26, 2, 31, 10, 0, 15, 7, false};
    return p;
}

// Bass (algorithm 0, four operators in a chain): a bright pluck that closes
// quickly to a round tone.
inline FmPatch Bass() {
    FmPatch p;
    p.algorithm = 0;
    p.feedback = 4;
    p.op[0] = {1, 0, 44, 0, 31, 8, 0, 6, 8, false};
    p.op[1] = {2, 0, 40, 0, 31, 10, 0, 8, 8, false};
    p.op[2] = {1, 0, 30, 0, 31, 11, 2, 6, 8, false};
    p.op[3] = {1, 0, 2, 0, 31, 4, 2, 2, 10, false};
    return p;
}

// Tubular bell (algorithm 4): carriers at twice the pitch struck by
// modulators at 7 and 5 times, so the overtones fall between the harmonics.
// Play it an octave below the note it should sound.
inline FmPatch Bell() {
    FmPatch p;
    p.algorithm = 4;
    p.feedback = 0;
    p.op[0] = {7, 0, 38, 1, 31, 9, 0, 15, 7, false};
    p.op[1] = {2, 0, 6, 1, 31, 6, 0, 15, 7, false};
    p.op[2] = {5, 3, 46, 1, 31, 10, 0, 15, 7, false};
    p.op[3] = {2, -3, 10, 1, 31, 6, 0, 15, 7, false};
    return p;
}


// Synth lead (algorithm 5): operator 1, fed back, drives three carriers at
// the pitch, the octave and a detuned unison.
inline FmPatch SynthLead() {
    FmPatch p;
    p.algorithm = 5;
    p.feedback = 5;
    p.op[0] = {1, 0, 34, 1, 28, 6, 2, 3, 7, false};
    p.op[1] = {1, 0, 6, 1, 28, 2, 1, 1, 7, false};
    p.op[2] = {2, 0, 18, 1, 28, 4, 1, 2, 7, false};
    p.op[3] = {1, 3, 8, 1, 28, 2, 1, 1, 7, false};
    return p;
}

// String pad (algorithm 4): slow bows, two detuned saw-like pairs; the
// modulators follow the LFO's tremolo, so the tone shimmers.
inline FmPatch Strings() {
    FmPatch p;
    p.algorithm = 4;
    p.feedback = 4;
    p.op[0] = {1, 2, 34, 0, 14, 2, 1, 1, 5, true};
    p.op[1] = {1, 2, 8, 0, 13, 1, 0, 1, 5, false};
    p.op[2] = {1, -2, 38, 0, 14, 2, 1, 1, 5, true};
    p.op[3] = {1, -2, 8, 0, 12, 1, 0, 1, 5, false};
    p.ams = 2;
    p.fms = 2;
    return p;
}

}  // namespace demo::patches
