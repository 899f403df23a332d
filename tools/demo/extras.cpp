// The two examples for the renderer that the harness does not load: a GYM
// dump and a WAV file.
#include <cmath>

#include "tools/demo/arrange.h"
#include "tools/demo/patches.h"
#include "tools/demo/pieces.h"

namespace demo {

// "SAMPLE.GYM": a two-bar menu tune in G major at 150 beats a minute. A GYM
// dump has no timing finer than a sixtieth of a second, so a 16th here is
// six of them, and every write falls on one.
Bytes ComposeSampleGym() {
    ChipLog log;
    const Timing timing{0, 6 * kLogFrame};
    FmChannel lead(log, 0), bass(log, 1), pianoLow(log, 3), pianoMid(log, 4), pianoHigh(log, 5);
    lead.Load(0, patches::SynthLead(), Pan::kCentre, 10);
    bass.Load(0, patches::Bass(), Pan::kCentre, 10);
    pianoLow.Load(0, patches::ElectricPiano(), Pan::kLeft, 16);
    pianoMid.Load(0, patches::ElectricPiano(), Pan::kCentre, 16);
    pianoHigh.Load(0, patches::ElectricPiano(), Pan::kRight, 16);

    PlayFmLine(lead, timing, 0, "d5:2 g5:2 b5:2 d6:2 c6:2 b5:2 a5:2 g5:2 a5:2 f#5:2 d5:2 f#5:2 g5:8", {kLogFrame});
    PlayFmLine(bass, timing, 0, "g2:4 d3:4 g2:4 b2:4 d3:4 a2:4 g2:8", {2 * kLogFrame});
    PlayFmLine(pianoLow, timing, 0, "r:2 b3:2 r:2 b3:2 r:2 c4:2 r:2 c4:2 r:2 c4:2 r:2 c4:2 b3:8", {2 * kLogFrame});
    PlayFmLine(pianoMid, timing, 0, "r:2 d4:2 r:2 d4:2 r:2 e4:2 r:2 e4:2 r:2 f#4:2 r:2 f#4:2 d4:8", {2 * kLogFrame});
    PlayFmLine(pianoHigh, timing, 0, "r:2 g4:2 r:2 g4:2 r:2 a4:2 r:2 a4:2 r:2 a4:2 r:2 a4:2 g4:8", {2 * kLogFrame});

    // PSG: closed hats on the noise channel, and a twinkle at the end.
    PsgWriter psg(log);
    for (int step = 0; step < 24; step += 2) PlayNoiseHit(psg, timing.At(step), 0, 9, 1, timing.At(step + 2));
    PsgStyle twinkle{[](int frames) { return 8 + frames / 2; }, 2, 0};
    PlayPsgLine(psg, 0, timing, 24, "g6:1 b6:1 d7:1 g7:5", twinkle);

    log.SetEnd(timing.At(40));
    return log.Gym();
}

// "SAMPLE.WAV": a chime for picking something up, 16-bit stereo at 44100 Hz
// (the loader converts it for a 48000 Hz driver): eight bell notes climbing
// a G major arpeggio from left to right.
StereoAudio ComposeSampleWavAudio() {
    constexpr double kRate = 44100.0;
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kSeconds = 1.8;
    const int notes[8] = {67, 71, 74, 79, 83, 86, 91, 95};
    std::vector<double> left(static_cast<size_t>(kSeconds * kRate), 0.0), right(left.size(), 0.0);
    for (int i = 0; i < 8; ++i) {
        const double hz = 440.0 * std::pow(2.0, (notes[i] - 69) / 12.0);
        const double pan = (i / 7.0) * 0.8 - 0.4;  // -0.4 .. 0.4
        const double gl = std::cos((pan + 1.0) * kPi / 4.0), gr = std::sin((pan + 1.0) * kPi / 4.0);
        const size_t start = static_cast<size_t>(i * 0.065 * kRate);
        for (size_t k = 0; start + k < left.size(); ++k) {
            const double t = k / kRate;
            // A bell: a carrier struck by a modulator at 3.5 times its
            // frequency, the index dying faster than the tone.
            const double index = 1.8 * std::exp(-t / 0.08);
            const double bell = std::sin(2 * kPi * hz * t + index * std::sin(2 * kPi * 3.5 * hz * t));
            const double fadeOut = std::min(1.0, (kSeconds - (start + k) / kRate) / 0.2);
            const double v = 0.2 * bell * std::exp(-t / 0.35) * std::min(1.0, t / 0.001) * fadeOut;
            left[start + k] += v * gl;
            right[start + k] += v * gr;
        }
    }
    StereoAudio audio;
    audio.rate = 44100;
    for (size_t i = 0; i < left.size(); ++i) {
        audio.samples.push_back(static_cast<int16_t>(std::lround(left[i] * 32767.0)));
        audio.samples.push_back(static_cast<int16_t>(std::lround(right[i] * 32767.0)));
    }
    return audio;
}

Bytes WavFile(const StereoAudio& audio) {
    const uint32_t dataBytes = static_cast<uint32_t>(audio.samples.size() * 2);
    Bytes out;
    auto text = [&](const char* four) { out.insert(out.end(), four, four + 4); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { out.push_back(static_cast<uint8_t>(v)); out.push_back(static_cast<uint8_t>(v >> 8)); };
    text("RIFF");
    u32(36 + dataBytes);
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);  // integer PCM
    u16(2);  // stereo
    u32(static_cast<uint32_t>(audio.rate));
    u32(static_cast<uint32_t>(audio.rate) * 4);
    u16(4);
    u16(16);
    text("data");
    u32(dataBytes);
    for (int16_t s : audio.samples) u16(static_cast<uint16_t>(s));
    return out;
}

}  // namespace demo
