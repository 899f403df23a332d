// "QTX": a stage theme in A minor at 125 beats a minute. A two-bar intro on
// the dominant, then sixteen bars that loop: a driving octave bass, a synth
// lead whose long notes swell into vibrato (LFO at 5.56 Hz, the channel's
// vibrato depth raised a little after each note starts), electric-piano
// stabs that turn into a shimmering string pad (LFO tremolo on the
// modulators) for the second half, PSG arpeggios, a square echo of the lead
// and noise crashes, and drums on the DAC: kick, snare and hats made here as
// 8-bit samples, stored in a data block and played through seeks.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/demo/arrange.h"
#include "tools/demo/drums.h"
#include "tools/demo/patches.h"
#include "tools/demo/pieces.h"
#include "tools/demo/qtx_theme.h"
#include "tools/demo/score.h"

namespace demo {
namespace {

using qtx_theme::Chord;
using qtx_theme::kStepsPerBar;
constexpr int kIntroBars = 2;
constexpr int kLoopBars = 16;
constexpr int kLoopStart = kIntroBars * kStepsPerBar;
constexpr const Chord* kLoopChords = qtx_theme::kChords;

// A bar-by-bar part as one line.
std::string Join(const char* const* bars, int count) {
    std::string line;
    for (int bar = 0; bar < count; ++bar) line += std::string(bars[bar]) + " ";
    return line;
}

// The octave bass of one bar: root, root, octave, root, root, octave,
// fifth, octave, in 8ths.
std::string BassBar(const std::string& root) {
    const int r = NoteNumber(root);
    const int pattern[8] = {0, 0, 12, 0, 0, 12, 7, 12};
    std::string line;
    for (int offset : pattern) line += NoteName(r + offset) + ":2 ";
    return line;
}

struct Hit {
    uint32_t time;
    Drum drum;
};

// One bar of drums from a pattern of 16 characters: K kick, S snare, H hat,
// O open hat, k and s the kick and snare with a hat, '.' nothing.
void DrumBar(std::vector<Hit>& hits, const Timing& timing, int bar, const char* pattern) {
    for (int step = 0; step < kStepsPerBar; ++step) {
        Drum drum;
        switch (pattern[step]) {
            case 'K': drum = Drum::kKick; break;
            case 'S': drum = Drum::kSnare; break;
            case 'H': drum = Drum::kHat; break;
            case 'O': drum = Drum::kOpenHat; break;
            case 'k': drum = Drum::kKickHat; break;
            case 's': drum = Drum::kSnareHat; break;
            default: continue;
        }
        hits.push_back({timing.At(bar * kStepsPerBar + step), drum});
    }
}

}  // namespace

Bytes ComposeQtx() {
    ChipLog log;
    // A 16th at 125 beats a minute: 0.12 s, a multiple of the DAC's 3 samples.
    const Timing timing{0, 5292};
    const uint32_t loopTime = timing.At(kLoopStart);
    const uint32_t endTime = timing.At(kLoopStart + kLoopBars * kStepsPerBar);

    FmChannel bass(log, 0), lead(log, 1);
    FmChannel middle[3] = {FmChannel(log, 2), FmChannel(log, 3), FmChannel(log, 4)};
    const Pan middlePan[3] = {Pan::kLeft, Pan::kCentre, Pan::kRight};
    PsgWriter psg(log);

    // Set-up: LFO at 5.56 Hz, the DAC in place of FM channel 6.
    log.Fm(0, 0, 0x22, 0x09);
    log.Fm(0, 0, 0x2B, 0x80);
    const DrumKit kit = MakeDrumKit();
    log.SetDataBlock(kit.block);
    bass.Load(0, patches::Bass(), Pan::kCentre, 12);
    lead.Load(0, patches::SynthLead(), Pan::kCentre, 10);

    // Intro: two bars on E, the strings swelling, the bass pulsing, an
    // arpeggio climbing and the drums building up.
    for (int v = 0; v < 3; ++v) middle[v].Load(0, patches::Strings(), middlePan[v], 22);
    const char* introPad[3] = {"b3:32", "e4:32", "g#4:32"};
    for (int v = 0; v < 3; ++v) PlayFmLine(middle[v], timing, 0, introPad[v], {0});
    PlayFmLine(bass, timing, 0, BassBar("e2") + BassBar("e2"), {2001});
    PsgStyle arpeggio{[](int frames) { return 8 + frames / 3; }, 2, 0};
    PlayPsgLine(psg, 0, timing, 0,
                "e5:2 g#5:2 b5:2 e6:2 g#5:2 b5:2 e6:2 g#6:2 b5:2 e6:2 g#6:2 b6:2 e6:2 g#6:2 b6:2 d7:2 "
                "e5:1 g#5:1 b5:1 d6:1 e6:1 g#6:1 b6:1 d7:1 e5:1 g#5:1 b5:1 d6:1 e6:1 g#6:1 b6:1 d7:1",
                arpeggio, loopTime);

    std::vector<Hit> hits;
    DrumBar(hits, timing, 0, "k.H.H.H.k.H.H.HH");
    DrumBar(hits, timing, 1, "k.H.s.H.k.H.SSSS");

    // The loop. It begins by setting the middle voices to electric piano
    // (the end of the loop leaves them as strings).
    log.SetLoopPoint(loopTime);
    for (int v = 0; v < 3; ++v) middle[v].Load(loopTime, patches::ElectricPiano(), middlePan[v], 19);
    PlayNoiseHit(psg, loopTime, 0, 7, 5, timing.At(kLoopStart + 8));

    std::string bassLine;
    for (int bar = 0; bar < kLoopBars; ++bar) bassLine += BassBar(kLoopChords[bar].root);
    PlayFmLine(bass, timing, kLoopStart, bassLine, {2001});

    const std::string leadA = Join(qtx_theme::kTheme, 8);
    const std::string leadLine = leadA + Join(qtx_theme::kBridge, 8);
    PlayFmLine(lead, timing, kLoopStart, leadLine, {501});
    // Vibrato: every note of a quarter or longer swells into it after a
    // 16th and a half.
    for (const ScoreNote& n : ParseLine(leadLine, kLoopStart)) {
        lead.Modulation(timing.At(n.start), Pan::kCentre, 0, 0);
        if (n.length >= 4) lead.Modulation(timing.At(n.start + 1.5), Pan::kCentre, 0, 5);
    }
    // The lead's echo on the PSG, three 16ths late and an octave down for
    // the first half.
    PsgStyle echo{[](int frames) { return 7 + frames / 4; }, 3, -12};
    PlayPsgLine(psg, 1, timing, kLoopStart + 3, leadA, echo);

    // Electric-piano stabs for bars 1-8 (3 + 3 + 2 rhythm, twice a bar),
    // short enough to have faded before the next one: a key-on starts the
    // operators' waves from the top, which clicks if the last note still
    // sounds loud.
    for (int v = 0; v < 3; ++v) {
        std::string line;
        for (int bar = 0; bar < 8; ++bar) {
            const std::string n = kLoopChords[bar].voices[v];
            line += n + ":3 " + n + ":3 " + n + ":2 " + n + ":3 " + n + ":3 " + n + ":2 ";
        }
        PlayFmLine(middle[v], timing, kLoopStart, line, {2646});
    }
    // Strings for bars 9-16, bowed legato: keyed once, then each bar's chord
    // is a new frequency for the held notes, whose waves run on unbroken.
    const int stringsStep = kLoopStart + 8 * kStepsPerBar;
    const uint32_t stringsTime = timing.At(stringsStep);
    PlayNoiseHit(psg, stringsTime, 0, 8, 5, timing.At(stringsStep + 8));
    for (int v = 0; v < 3; ++v) {
        middle[v].Load(stringsTime, patches::Strings(), middlePan[v], 22);
        for (int bar = 8; bar < kLoopBars; ++bar) {
            middle[v].Frequency(timing.At(kLoopStart + bar * kStepsPerBar), PitchOf(NoteNumber(kLoopChords[bar].voices[v])));
        }
        middle[v].KeyOn(stringsTime);
        middle[v].KeyOff(endTime - 201);
    }

    // PSG arpeggios through the whole loop: chord tones two octaves up.
    std::string arpeggioLine;
    for (int bar = 0; bar < kLoopBars; ++bar) {
        const Chord& chord = kLoopChords[bar];
        for (int i = 0; i < 4; ++i) {
            for (const char* voice : chord.voices) arpeggioLine += NoteName(NoteNumber(voice) + 24) + ":1 ";
            arpeggioLine += "r:1 ";
        }
    }
    PsgStyle loopArpeggio{[](int frames) { return 9 + frames / 2; }, 1, 0};
    PlayPsgLine(psg, 0, timing, kLoopStart, arpeggioLine, loopArpeggio, endTime);
    // Second half: a PSG voice a third under the lead.
    PsgStyle under{[](int frames) { return 8 + frames / 12; }, 4, 0};
    PlayPsgLine(psg, 2, timing, kLoopStart + 8 * kStepsPerBar,
                "f5:6 a5:6 f5:4 g5:6 b5:6 g5:4 c6:8 b5:4 g5:4 a5:12 r:4 "
                "a5:4 d6:4 c6:4 a5:4 g5:4 b5:4 a5:4 g5:4 e5:4 g#5:4 b5:8 b5:4 a5:2 g#5:2 e5:4 g#5:4",
                under, endTime);

    // Drums.
    for (int bar = 0; bar < kLoopBars; ++bar) {
        const int at = kIntroBars + bar;
        const bool fill = bar % 4 == 3;
        if (bar == kLoopBars - 1) {
            DrumBar(hits, timing, at, "k.H.s.H.SSSSSSSS");
        } else if (bar < 8) {
            DrumBar(hits, timing, at, fill ? "k.H.s.Hkk.H.SSSS" : "k.H.s.Hkk.H.s.HH");
        } else {
            DrumBar(hits, timing, at, fill ? "k.H.s.O.k.k.SSSS" : "k.H.s.O.k.k.s.O.");
        }
    }
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.time < b.time; });
    for (size_t i = 0; i < hits.size(); ++i) {
        PlayDrum(log, kit, hits[i].drum, hits[i].time, i + 1 < hits.size() ? hits[i + 1].time : endTime);
    }

    log.SetEnd(endTime);
    Gd3Tag tag;
    tag.title = "QTX (stage theme)";
    tag.notes = "Loops after a two-bar intro. FM bass, lead, piano and strings; PSG arpeggios and echo; DAC drums.";
    return log.Vgm(tag);
}

}  // namespace demo
