/*
 * Turns parsed score lines into timed chip writes. Timing::At maps a step position to a log
 * sample, and each player takes note starts and ends from it, then hands the results to an
 * FmChannel or PsgWriter. FM notes are passed on with a length, while PSG notes and noise hits
 * have their volume written frame by frame here. Nothing is kept between calls, so the caller
 * supplies `until` where a sound must give way to a later one.
 */
#include "tools/demo/arrange.h"

#include <algorithm>
#include <cmath>

#include "tools/demo/score.h"

namespace demo {

uint32_t Timing::At(double steps) const { return origin + static_cast<uint32_t>(std::lround(steps * step)); }

void PlayFmLine(FmChannel& channel, const Timing& timing, double startStep, const std::string& line,
                const FmStyle& style) {
    for (const ScoreNote& n : ParseLine(line)) {
        const uint32_t on = timing.At(startStep + n.start);
        const uint32_t off = timing.At(startStep + n.start + n.length);
        // A note no longer than the gap sounds for half its length instead, so the unsigned
        // subtraction cannot wrap: with gap 441, 4410 samples give 3969 and 400 give 200.
        const uint32_t length = off - on > style.gap ? off - on - style.gap : (off - on) / 2;
        channel.Note(on, length, PitchOf(n.note + style.transpose));
    }
}

void PlayPsgLine(PsgWriter& psg, int generator, const Timing& timing, double startStep,
                 const std::string& line, const PsgStyle& style, uint32_t until) {
    const std::vector<ScoreNote> notes = ParseLine(line);
    for (size_t i = 0; i < notes.size(); ++i) {
        const ScoreNote& n = notes[i];
        const uint32_t on = timing.At(startStep + n.start);
        const uint32_t off = timing.At(startStep + n.start + n.length);
        // The release stops where the next note of the line begins.
        const uint32_t nextOn = i + 1 < notes.size() ? timing.At(startStep + notes[i + 1].start) : until;
        psg.Period(on, generator, PsgPeriodOf(n.note + style.transpose));
        int attenuation = 15;
        int frame = 0;
        uint32_t t = on;
        for (; t < off; t += kLogFrame, ++frame) {
            const int level = std::clamp(style.envelope(frame), 0, 15);
            // Unchanged levels are skipped, but frame 0 is written even at 15, because the
            // generator may still hold the previous note's level.
            if (frame == 0 || level != attenuation) psg.Volume(t, generator, level);
            attenuation = level;
        }
        for (int r = 0; r < style.releaseFrames && attenuation < 15 && t < nextOn; ++r, t += kLogFrame) {
            // With releaseFrames 4 the step is 15 / 4 = 3, so a note held at 0 goes 3, 6, 9, 12,
            // and the write after the loop brings the final 15.
            attenuation = std::min(15, attenuation + std::max(1, 15 / std::max(1, style.releaseFrames)));
            psg.Volume(t, generator, attenuation);
        }
        if (attenuation < 15 && t < nextOn) psg.Volume(t, generator, 15);
    }
}

void PlayNoiseHit(PsgWriter& psg, uint32_t time, int rate, int loudest, int framesPerStep, uint32_t until) {
    psg.Noise(time, true, rate);
    uint32_t t = time;
    // Cut short by the next hit at `until`, which sets its own volume.
    for (int attenuation = loudest; attenuation <= 15 && t < until; ++attenuation) {
        psg.Volume(t, 3, attenuation);
        t += kLogFrame * static_cast<uint32_t>(framesPerStep);
    }
}

}  // namespace demo
