#include "tools/demo/drums.h"

#include <algorithm>
#include <cmath>

namespace demo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source (xorshift), so that the drums are the
// same bytes on every run.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

private:
    uint32_t state_;
};

using Wave = std::vector<double>;

int Samples(double seconds) { return static_cast<int>(seconds * kDacRate); }

// Kick: a sine that falls from 160 to 48 Hz, with a short click at the start.
Wave Kick() {
    Wave w(Samples(0.26));
    double phase = 0.0;
    Noise noise(0x1234567);
    for (size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / kDacRate;
        const double hz = 48.0 + 112.0 * std::exp(-t / 0.03);
        phase += 2.0 * kPi * hz / kDacRate;
        const double body = std::sin(phase) * std::exp(-t / 0.09);
        const double click = noise.Next() * std::exp(-t / 0.003) * 0.35;
        w[i] = 0.95 * body + click;
    }
    return w;
}

// Snare: two drum-head tones and a burst of bright noise.
Wave Snare() {
    Wave w(Samples(0.2));
    Noise noise(0xBADC0DE);
    double previous = 0.0;
    for (size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / kDacRate;
        const double head = (std::sin(2 * kPi * 185.0 * t) + 0.6 * std::sin(2 * kPi * 330.0 * t)) *
                            std::exp(-t / 0.035) * 0.5;
        const double n = noise.Next();
        const double bright = n - 0.6 * previous;  // tilt the noise toward the top
        previous = n;
        w[i] = head + 0.55 * bright * std::exp(-t / 0.06);
    }
    return w;
}

// Hi-hat: noise with the low end taken out, closed (short) or open.
Wave Hat(double decay, double seconds, uint32_t seed) {
    Wave w(Samples(seconds));
    Noise noise(seed);
    double previous = 0.0;
    for (size_t i = 0; i < w.size(); ++i) {
        const double t = static_cast<double>(i) / kDacRate;
        const double n = noise.Next();
        w[i] = 0.5 * (n - previous) * std::exp(-t / decay);
        previous = n;
    }
    return w;
}

Wave Mix(const Wave& a, const Wave& b) {
    Wave w(std::max(a.size(), b.size()), 0.0);
    for (size_t i = 0; i < a.size(); ++i) w[i] += a[i];
    for (size_t i = 0; i < b.size(); ++i) w[i] += b[i];
    return w;
}

// Full scale on the DAC is as loud as a whole FM channel: the drums stay
// below it to leave room for the music.
constexpr double kLevel = 0.5;

// To unsigned 8 bits, softly limited, with the last few samples faded so
// that every drum ends on the DAC's centre, 128.
Bytes ToDacBytes(const Wave& w) {
    Bytes out(w.size());
    const size_t fade = 32;
    for (size_t i = 0; i < w.size(); ++i) {
        double v = kLevel * std::tanh(1.1 * w[i]) / std::tanh(1.1);
        if (i + fade > w.size()) v *= static_cast<double>(w.size() - 1 - i) / fade;
        out[i] = static_cast<uint8_t>(std::clamp(std::lround(128.0 + 127.0 * v), 0L, 255L));
    }
    return out;
}

}  // namespace

DrumKit MakeDrumKit() {
    const Wave kick = Kick();
    const Wave snare = Snare();
    const Wave hat = Hat(0.018, 0.07, 0x51DE5EED);
    const Wave openHat = Hat(0.09, 0.3, 0x0FE7);
    const Wave sounds[] = {kick, snare, hat, openHat, Mix(kick, hat), Mix(snare, hat)};

    DrumKit kit{};
    for (int d = 0; d < static_cast<int>(Drum::kCount); ++d) {
        const Bytes bytes = ToDacBytes(sounds[d]);
        kit.offset[d] = static_cast<uint32_t>(kit.block.size());
        kit.length[d] = static_cast<uint32_t>(bytes.size());
        kit.block.insert(kit.block.end(), bytes.begin(), bytes.end());
    }
    return kit;
}

void PlayDrum(ChipLog& log, const DrumKit& kit, Drum drum, uint32_t time, uint32_t until) {
    const int d = static_cast<int>(drum);
    log.DacSeek(time, kit.offset[d]);
    for (uint32_t k = 0; k < kit.length[d]; ++k) {
        const uint32_t t = time + k * kDacStep;
        if (t >= until) break;
        log.DacNext(t);
    }
}

}  // namespace demo
