// "VAV": a stage-clear fanfare in C major, 160 beats a minute, about four
// seconds. Two brass voices in thirds over a plucked bass, electric-piano
// chords on the off-beats, a tubular bell on the high notes, and the PSG: a
// square doubling the tune, a noise roll into the last chord and a sparkle
// of arpeggios over it. Key 1 of the harness plays it a semitone lower and
// 6 % faster, so every pitch comes from note helpers that keep F-numbers and
// periods in their precise middle ranges.
#include "tools/demo/arrange.h"
#include "tools/demo/patches.h"
#include "tools/demo/pieces.h"

namespace demo {

Bytes ComposeVav() {
    ChipLog log;
    // A 16th note at 160 beats a minute.
    const Timing timing{0, 4134.375};

    FmChannel lead(log, 0), harmony(log, 1), bass(log, 2), pianoLow(log, 3), pianoHigh(log, 4), bell(log, 5);
    lead.Load(0, patches::Brass(), Pan::kCentre, 12);
    harmony.Load(0, patches::Brass(), Pan::kCentre, 19);
    bass.Load(0, patches::Bass(), Pan::kCentre, 11);
    pianoLow.Load(0, patches::ElectricPiano(), Pan::kLeft, 14);
    pianoHigh.Load(0, patches::ElectricPiano(), Pan::kRight, 14);
    bell.Load(0, patches::Bell(), Pan::kCentre, 16);
    // The LFO at 5.56 Hz for the vibrato on the last note.
    log.Fm(0, 0, 0x22, 0x09);

    // Bar 1 over C, bar 2 over F then G7, the last chord on C.
    const char* tune = "g4:1 c5:1 e5:1 g5:1 c6:4 g5:2 a5:2 g5:4 a5:2 c6:2 a5:4 b5:2 g5:2 d6:2 b5:2 c6:8";
    PlayFmLine(lead, timing, 0, tune, {300});
    PlayFmLine(harmony, timing, 4, "e5:4 e5:2 f5:2 e5:4 f5:2 a5:2 f5:4 g5:2 d5:2 b5:2 f5:2 e5:8", {300});
    // The held note of the tune swells into a vibrato.
    lead.Modulation(timing.At(35), Pan::kCentre, 0, 4);

    PlayFmLine(bass, timing, 4, "c3:3 r:1 c3:2 g2:2 c3:2 e3:2 f2:3 r:1 f2:2 a2:2 g2:3 r:1 g2:2 b2:2 c2:8", {600});
    PlayFmLine(pianoLow, timing, 0,
               "r:6 e4:2 r:2 e4:2 r:2 e4:2 r:2 f4:2 r:2 f4:2 r:2 f4:2 r:2 f4:2 e4:8", {900});
    PlayFmLine(pianoHigh, timing, 0,
               "r:6 g4:2 r:2 g4:2 r:2 c5:2 r:2 a4:2 r:2 c5:2 r:2 b4:2 r:2 d5:2 g4:8", {900});
    // The bell sounds an octave above its F-numbers (see patches::Bell).
    PlayFmLine(bell, timing, 4, "c6:4 r:10 c6:2 r:12 c7:8", {0, -12});

    PsgWriter psg(log);
    // A square an octave below the tune, in the background.
    PsgStyle square{[](int frames) { return 9 + frames / 6; }, 4, -12};
    PlayPsgLine(psg, 0, timing, 0, tune, square);
    // A snare roll on the noise channel, growing into the last chord, and a
    // long crash on it.
    for (int step = 24; step < 32; ++step) {
        PlayNoiseHit(psg, timing.At(step), 1, 12 - (step - 24) / 2, 1, timing.At(step + 1));
    }
    PlayNoiseHit(psg, timing.At(32), 0, 6, 4, timing.At(60));
    // Sparkling arpeggios over the last chord. They stop at C7: a PSG
    // period is a whole number, and key 1's factor divides it and rounds
    // down, so the shortest periods would go noticeably out of tune.
    PsgStyle sparkle{[](int frames) { return 8 + frames / 2; }, 2, 0};
    PlayPsgLine(psg, 1, timing, 32, "c5:1 e5:1 g5:1 c6:1 e6:1 g6:1 c7:2", sparkle);
    PlayPsgLine(psg, 2, timing, 33, "e5:1 g5:1 c6:1 e6:1 g6:1 c7:2", sparkle);

    log.SetEnd(timing.At(47));
    Gd3Tag tag;
    tag.title = "Vav (stage clear)";
    tag.notes = "Brass, electric piano, bass and bell on the FM chip; square, noise and sparkles on the PSG.";
    return log.Vgm(tag);
}

}  // namespace demo
