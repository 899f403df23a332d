// "QTXEDIT": the QTX theme arranged as sampled sound, stereo at 48000 Hz,
// 118 beats a minute (24345 frames a beat). A two-beat pickup and two bars
// of intro (5.071875 s, frame 243450), then eight bars that loop: a wide
// detuned-saw pad, a filtered saw bass, FM plucks with a ping-pong echo,
// a saw lead with a delayed vibrato, and drums.
//
// The harness loops it from 5.07189583 s, which the player turns into byte
// 973800 = frame 243450 (the seconds times 4 bytes times 48000, rounded down
// to a whole frame). The loop region is rendered on a canvas that wraps
// (synth.h), so the tails of its last bar run on into its first, and the
// intro's second bar is the loop's last bar note for note: at the loop
// point the music goes on exactly as it does after the intro.
#include <algorithm>
#include <string>

#include "tools/demo/pieces.h"
#include "tools/demo/qtx_theme.h"
#include "tools/demo/score.h"
#include "tools/demo/synth.h"

namespace demo {
namespace {

using namespace synth;
using qtx_theme::kStepsPerBar;

constexpr double kFramesPerBeat = 24345.0;
constexpr double kFramesPerStep = kFramesPerBeat / 4.0;
constexpr double kSecondsPerStep = kFramesPerStep / kRate;
constexpr int kPickupSteps = 8;
constexpr int kIntroSteps = kPickupSteps + 2 * kStepsPerBar;
constexpr int kLoopBars = 8;
constexpr size_t kLength = kQtxEditLoopFrame + static_cast<size_t>(kLoopBars * kStepsPerBar * kFramesPerStep);

static_assert(kIntroSteps * kFramesPerStep == kQtxEditLoopFrame, "the intro ends on the loop frame");

// Where a sound goes: its start in steps, and whether it belongs to the loop.
struct Place {
    Canvas& canvas;
    bool inLoop;
    double Frame(double step) const { return step * kFramesPerStep; }
};

void PadNote(const Place& at, double step, double steps, int note, double pan) {
    Envelope env{0.35, 1.0, 1.0, steps * kSecondsPerStep, 0.7};
    const double hz = NoteHz(note);
    Saw saws[3];
    LowPass filters[2];
    double pans[3][2];
    for (int v = 0; v < 3; ++v) Pan(pan + 0.6 * (v - 1), pans[v][0], pans[v][1]);
    at.canvas.Add(at.Frame(step), env.Length(), at.inLoop, [&](double t, double& l, double& r) {
        // Three saws 8 cents apart, spread across the stereo field; the
        // filter opens a little as the note swells.
        const double detune[3] = {0.99539, 1.0, 1.00463};
        double side[2] = {0.0, 0.0};
        for (int v = 0; v < 3; ++v) {
            const double s = saws[v].Next(hz * detune[v]);
            side[0] += s * pans[v][0];
            side[1] += s * pans[v][1];
        }
        const double cutoff = 900.0 + 900.0 * std::min(1.0, t / 0.8);
        const double level = 0.05 * env.At(t);
        l = level * filters[0].Next(side[0], cutoff, 0.7);
        r = level * filters[1].Next(side[1], cutoff, 0.7);
    });
}

void BassNote(const Place& at, double step, double steps, int note) {
    Envelope env{0.003, 0.25, 0.55, steps * kSecondsPerStep, 0.05};
    const double hz = NoteHz(note);
    Saw saw;
    LowPass filter;
    double phase = 0.0;
    at.canvas.Add(at.Frame(step), env.Length(), at.inLoop, [&](double t, double& l, double& r) {
        const double cutoff = 300.0 + 2200.0 * std::exp(-t / 0.09);
        const double sub = std::sin(phase);
        phase += 2.0 * kPi * hz / kRate;
        const double v = 0.2 * env.At(t) * (filter.Next(saw.Next(hz), cutoff, 1.1) + 0.8 * sub);
        l = v;
        r = v;
    });
}

// An FM pluck: the modulator's index falls quickly, so the note starts
// bright and rings on as a soft sine.
void Pluck(const Place& at, double step, int note, double pan, double gain) {
    const double hz = NoteHz(note);
    double pl, pr;
    Pan(pan, pl, pr);
    double carrier = 0.0, modulator = 0.0;
    const double seconds = 0.7;
    at.canvas.Add(at.Frame(step), seconds, at.inLoop, [&](double t, double& l, double& r) {
        const double index = 0.4 + 2.6 * std::exp(-t / 0.05);
        const double v = std::sin(carrier + index * std::sin(modulator));
        carrier += 2.0 * kPi * hz / kRate;
        modulator += 2.0 * kPi * 2.0 * hz / kRate;
        const double fade = std::min(1.0, (seconds - t) / 0.08);
        const double level = gain * std::exp(-t / 0.18) * std::min(1.0, t / 0.002) * fade;
        l = level * v * pl;
        r = level * v * pr;
    });
}

// Plucks with two echoes, three 16ths apart, bouncing between the sides.
void EchoedPluck(const Place& at, double step, int note, double pan) {
    Pluck(at, step, note, pan, 0.07);
    Pluck(at, step + 3, note, -0.7, 0.03);
    Pluck(at, step + 6, note, 0.7, 0.012);
}

void LeadNote(const Place& at, double step, double steps, int note, double gain, double pan) {
    Envelope env{0.012, 0.3, 0.8, steps * kSecondsPerStep - 0.02, 0.18};
    const double hz = NoteHz(note);
    double pl, pr;
    Pan(pan, pl, pr);
    Saw saw;
    LowPass filter;
    double sine = 0.0;
    at.canvas.Add(at.Frame(step), env.Length(), at.inLoop, [&](double t, double& l, double& r) {
        // Vibrato of up to 20 cents at 5.5 Hz, growing in from a quarter
        // of a second on.
        const double depth = 0.0115 * std::clamp((t - 0.25) / 0.3, 0.0, 1.0);
        const double f = hz * (1.0 + depth * std::sin(2.0 * kPi * 5.5 * t));
        const double s = filter.Next(saw.Next(f), 2800.0, 0.9) + 0.5 * std::sin(sine);
        sine += 2.0 * kPi * f / kRate;
        const double v = gain * env.At(t) * s;
        l = v * pl;
        r = v * pr;
    });
}

void Kick(const Place& at, double step) {
    double phase = 0.0;
    at.canvas.Add(at.Frame(step), 0.35, at.inLoop, [&](double t, double& l, double& r) {
        const double hz = 45.0 + 95.0 * std::exp(-t / 0.035);
        phase += 2.0 * kPi * hz / kRate;
        const double v = 0.5 * std::sin(phase) * std::exp(-t / 0.11) * std::min(1.0, (0.35 - t) / 0.05);
        l = v;
        r = v;
    });
}

void Snare(const Place& at, double step, double gain) {
    Noise noise(0x5EED);
    LowPass tone;
    at.canvas.Add(at.Frame(step), 0.28, at.inLoop, [&](double t, double& l, double& r) {
        const double n = noise.Next();
        const double bright = n - tone.Next(n, 1500.0, 0.7);
        const double body = std::sin(2.0 * kPi * 190.0 * t) * std::exp(-t / 0.04);
        const double v = gain * (0.5 * body + 0.45 * bright * std::exp(-t / 0.07)) * std::min(1.0, (0.28 - t) / 0.04);
        l = v * 0.95;
        r = v;
    });
}

void Hat(const Place& at, double step, bool open) {
    Noise noise(open ? 0x0BE7 : 0xC105ED);
    LowPass low;
    const double seconds = open ? 0.3 : 0.06;
    at.canvas.Add(at.Frame(step), seconds, at.inLoop, [&](double t, double& l, double& r) {
        const double n = noise.Next();
        const double high = n - low.Next(n, 6000.0, 0.7);
        const double v = 0.12 * high * std::exp(-t / (open ? 0.09 : 0.018)) * std::min(1.0, (seconds - t) / 0.01);
        l = v * 0.8;
        r = v;
    });
}

void Drums(const Place& at, double step, const char* pattern) {
    for (int s = 0; s < kStepsPerBar; ++s) {
        switch (pattern[s]) {
            case 'K': Kick(at, step + s); break;
            case 'S': Snare(at, step + s, 0.45); break;
            case 's': Snare(at, step + s, 0.25); break;
            case 'H': Hat(at, step + s, false); break;
            case 'O': Hat(at, step + s, true); break;
            case 'k': Kick(at, step + s); Hat(at, step + s, false); break;
            default: break;
        }
    }
}

// One bar of the theme (0-7) at `step`.
void ThemeBar(const Place& at, int bar, double step) {
    const qtx_theme::Chord& chord = qtx_theme::kChords[bar];
    const double pans[3] = {-0.5, 0.0, 0.5};
    for (int v = 0; v < 3; ++v) PadNote(at, step, kStepsPerBar - 0.5, NoteNumber(chord.voices[v]), pans[v]);

    const int root = NoteNumber(chord.root);
    const int bassPattern[8] = {0, 0, 12, 0, 0, 12, 7, 12};
    for (int i = 0; i < 8; ++i) BassNote(at, step + 2 * i, 1.4, root + bassPattern[i]);

    // Plucks: the chord tones an octave up, rising in 16ths.
    for (int s = 0; s < kStepsPerBar; s += 2) {
        const int tone = NoteNumber(chord.voices[(s / 2) % 3]) + 12 + ((s / 2) % 4 == 3 ? 12 : 0);
        EchoedPluck(at, step + s, tone, s % 4 == 0 ? 0.3 : -0.3);
    }

    for (const ScoreNote& n : ParseLine(qtx_theme::kTheme[bar])) {
        LeadNote(at, step + n.start, n.length, n.note, 0.09, 0.1);
        // A soft echo of the lead, three 16ths late, on the left.
        LeadNote(at, step + n.start + 3, n.length, n.note, 0.03, -0.6);
    }

    Drums(at, step, bar == 7 ? "k.H.S.Hkk.H.SSSS" : bar == 3 ? "k.H.S.HkK.H.SsSO" : "k.H.S.Hkk.H.S.HO");
}

}  // namespace

StereoAudio ComposeQtxEdit(int unrolledPasses) {
    const size_t loopFrames = kLength - kQtxEditLoopFrame;
    const bool unrolled = unrolledPasses > 0;
    const size_t length = unrolled ? kQtxEditLoopFrame + unrolledPasses * loopFrames : kLength;
    Canvas canvas(length, unrolled ? length : kQtxEditLoopFrame);
    const Place intro{canvas, false};
    const Place loop{canvas, !unrolled};

    // Pickup: plucks climbing through A minor, and a snare roll.
    const char* climb[8] = {"e4", "a4", "c5", "e5", "a5", "c6", "e6", "a6"};
    for (int s = 0; s < kPickupSteps; ++s) {
        EchoedPluck(intro, s, NoteNumber(climb[s]), s % 2 ? 0.4 : -0.4);
        Snare(intro, s, 0.08 + 0.03 * s);
    }
    // Intro bar 1: F major, pad and bass, hats and a kick.
    const int fStep = kPickupSteps;
    const char* fChord[3] = {"c4", "f4", "a4"};
    for (int v = 0; v < 3; ++v) PadNote(intro, fStep, kStepsPerBar - 0.5, NoteNumber(fChord[v]), 0.5 * (v - 1));
    for (int i = 0; i < 8; ++i) BassNote(intro, fStep + 2 * i, 1.4, NoteNumber("f2") + (i % 2 ? 12 : 0));
    for (int s = 0; s < kStepsPerBar; s += 2) EchoedPluck(intro, fStep + s, NoteNumber(fChord[(s / 2) % 3]) + 12, 0.2);
    Drums(intro, fStep, "K.H.H.H.K.H.H.HO");
    // Intro bar 2 is the loop's last bar, note for note.
    ThemeBar(intro, 7, kPickupSteps + kStepsPerBar);

    for (int pass = 0; pass < std::max(1, unrolledPasses); ++pass) {
        for (int bar = 0; bar < kLoopBars; ++bar) {
            ThemeBar(loop, bar, kIntroSteps + (pass * kLoopBars + bar) * kStepsPerBar);
        }
    }

    StereoAudio audio;
    audio.rate = 48000;
    // The loudest sample of the mix is 0.8255: at this scale it peaks at
    // -5 dBFS, room for the encoder's ripple and for a second sound.
    audio.samples = canvas.ToPcm(22300.0);
    return audio;
}

}  // namespace demo
