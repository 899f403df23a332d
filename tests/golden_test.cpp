// Golden output: whole renders through SoundDriver::Stream, reduced to a
// 64-bit FNV-1a hash of every frame, compared with the hashes the driver gave
// before any work on its speed. Every change to the render path (players,
// chips, mixer) must keep these bit for bit.
//
// Each case is hashed twice: after its first kShortSeconds and at its end.
// TESSARY_GOLDEN_SHORT=1 stops every case at the short checkpoint (for the
// sanitizer build, where a full minute of a dense log takes long); the normal
// run checks both. TESSARY_GOLDEN_PRINT=1 prints each case's hashes as a row
// of the table below, to record them from a build of the code as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pcm_test_support.h"
#include "test_support.h"

namespace {

constexpr int kShortSeconds = 3;

// 64-bit FNV-1a over the frames' samples, low byte first.
class FrameHash {
public:
    void AddSample(int16_t sample) {
        const auto bits = static_cast<uint16_t>(sample);
        Add(static_cast<uint8_t>(bits & 0xFF));
        Add(static_cast<uint8_t>(bits >> 8));
    }
    void AddWord(uint64_t word) {
        for (int b = 0; b < 8; ++b) Add(static_cast<uint8_t>(word >> (8 * b)));
    }
    uint64_t value() const { return hash_; }

private:
    void Add(uint8_t byte) {
        hash_ ^= byte;
        hash_ *= 0x100000001B3ull;
    }
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

// One sound of a case: where it comes from and how it is set up when it starts.
struct Sound {
    // Relative to the repository ("demo/...", "tests/data/..."), or a file
    // made by the test: "synth:CHANNELS:RATE" (an 8-bit WAV) or
    // "storm:SECONDS" (a VGM of pseudo-random register writes).
    std::string path;
    MediaType type;
    double loop;
    int startFrame = 0;  // -1: never started by the case (its Adjust starts it)
    float gainDb = 0.0f;
    int8_t fade = 0;
    int8_t pan = 0;
    float pitch = 1.0f;
    float tempo = 1.0f;
    float speed = 1.0f;
    int16_t pitchOffset = 0;
};

// What a case may change between frames, after the sounds of the frame have
// started: the frame number and the driver.
using Adjust = void (*)(SoundDriver&, int frame);

struct GoldenCase {
    const char* name;
    int rate;
    int channels;
    int seconds;
    std::vector<Sound> sounds;
    Adjust adjust;
    uint64_t shortHash;
    uint64_t fullHash;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

bool EnvironmentFlag(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

std::string ResolvePath(const std::string& path) {
    if (path.rfind("/", 0) == 0) return path;
    return test_support::DataPath(path);
}

// ---------------------------------------------------------------------------
// A GYM log made from a VGM log: the same writes, the waits gathered into
// whole frames (735 log samples). It plays the dense log through the GYM
// player and its frame-wait path.
// ---------------------------------------------------------------------------
std::vector<uint8_t> GymFromVgm(const std::vector<uint8_t>& vgm) {
    std::vector<uint8_t> gym;
    if (vgm.size() < 0x40) return gym;
    const uint32_t offset = vgm[0x34] | vgm[0x35] << 8 | vgm[0x36] << 16 | uint32_t{vgm[0x37]} << 24;
    size_t at = offset ? 0x34 + offset : 0x40;
    long pending = 0;
    auto wait = [&](long samples) {
        pending += samples;
        for (; pending >= 735; pending -= 735) gym.push_back(0);
    };
    while (at < vgm.size()) {
        const uint8_t command = vgm[at];
        if (command == 0x50 && at + 1 < vgm.size()) {
            gym.insert(gym.end(), {3, vgm[at + 1]});
            at += 2;
        } else if ((command == 0x52 || command == 0x53) && at + 2 < vgm.size()) {
            gym.insert(gym.end(), {static_cast<uint8_t>(command - 0x51), vgm[at + 1], vgm[at + 2]});
            at += 3;
        } else if (command == 0x61 && at + 2 < vgm.size()) {
            wait(vgm[at + 1] | vgm[at + 2] << 8);
            at += 3;
        } else if (command == 0x62) {
            wait(735);
            ++at;
        } else if (command == 0x63) {
            wait(882);
            ++at;
        } else if (command >= 0x70 && command <= 0x7F) {
            wait((command & 0x0F) + 1);
            ++at;
        } else if (command == 0x66) {
            break;
        } else {
            ++at;
        }
    }
    return gym;
}

// ---------------------------------------------------------------------------
// 8-bit WAV files made here (the third-party ones are 16-bit or refused): two
// triangle waves and a little pseudo-random noise, integer arithmetic only,
// so the bytes are the same on every machine. Named "synth:" + channels +
// ":" + rate in a case.
// ---------------------------------------------------------------------------
std::vector<uint8_t> SynthWav8(int channels, uint32_t rate, int seconds) {
    std::vector<uint8_t> data;
    uint32_t noise = 12345;
    auto triangle = [](uint32_t phase) {  // phase in 1/65536 cycle, result -64..64
        const int p = static_cast<int>(phase & 0xFFFF);
        return p < 32768 ? p / 256 - 64 : 192 - p / 256;
    };
    for (uint32_t i = 0; i < rate * static_cast<uint32_t>(seconds); ++i) {
        noise = noise * 1103515245u + 12345u;
        const int grain = static_cast<int>((noise >> 16) & 15) - 8;
        const int left = triangle(i * 65536u / 100u * 3u) + grain;       // 3 cycles per 100 samples
        const int right = triangle(i * 65536u / 70u) / 2 - grain;         // 1 per 70, quieter
        data.push_back(static_cast<uint8_t>(128 + left));
        if (channels == 2) data.push_back(static_cast<uint8_t>(128 + right));
    }
    return pcm_test::MakeWav(channels, rate, 8, data);
}

// ---------------------------------------------------------------------------
// A VGM log of pseudo-random register writes ("storm:" + seconds): every FM
// register group with values across their ranges -- algorithms, feedback,
// detune and multiples, all envelope rates, SSG-EG modes, AM, pan, LFO
// rates and depths, key-on and key-off of any operator mix, channel-3
// special mode, DAC on and off with DAC data -- and PSG bytes, at irregular
// waits. Notes start, loop, finish and restart at any sample, which drives
// the renderer through every path it has. Integer arithmetic only, so the
// bytes are the same on every machine.
// ---------------------------------------------------------------------------
std::vector<uint8_t> StormVgm(int seconds) {
    std::vector<uint8_t> bytes(0x40, 0);
    std::memcpy(bytes.data(), "Vgm ", 4);
    bytes[0x08] = 0x50;  // version 1.50
    bytes[0x09] = 0x01;
    bytes[0x34] = 0x0C;  // data at 0x40
    uint32_t state = 2463534242u;
    auto next = [&state](uint32_t range) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state % range;
    };
    auto fm = [&bytes](int bank, int reg, int value) {
        bytes.insert(bytes.end(), {static_cast<uint8_t>(0x52 + bank), static_cast<uint8_t>(reg),
                                   static_cast<uint8_t>(value)});
    };
    const long total = 44100L * seconds;
    long time = 0;
    while (time < total) {
        const int writes = 1 + static_cast<int>(next(8));
        for (int w = 0; w < writes; ++w) {
            const int bank = static_cast<int>(next(2));
            const int ch = static_cast<int>(next(3));
            const int slot = static_cast<int>(next(4));
            switch (next(16)) {
                case 0: fm(bank, 0x30 + 4 * slot + ch, static_cast<int>(next(128))); break;   // DT, MUL
                case 1: fm(bank, 0x40 + 4 * slot + ch, static_cast<int>(next(128))); break;   // TL
                case 2: fm(bank, 0x50 + 4 * slot + ch, static_cast<int>(next(256))); break;   // KS, AR
                case 3: fm(bank, 0x60 + 4 * slot + ch, static_cast<int>(next(256))); break;   // AM, D1R
                case 4: fm(bank, 0x70 + 4 * slot + ch, static_cast<int>(next(32))); break;    // D2R
                case 5: fm(bank, 0x80 + 4 * slot + ch, static_cast<int>(next(256))); break;   // SL, RR
                case 6: fm(bank, 0x90 + 4 * slot + ch, static_cast<int>(next(16))); break;    // SSG-EG
                case 7: fm(bank, 0xB0 + ch, static_cast<int>(next(64))); break;               // FB, ALG
                case 8: fm(bank, 0xB4 + ch, static_cast<int>(next(256))); break;              // pan, AMS, PMS
                case 9:                                                                        // frequency
                    fm(bank, 0xA4 + ch, static_cast<int>(next(64)));
                    fm(bank, 0xA0 + ch, static_cast<int>(next(256)));
                    break;
                case 10:
                case 11: fm(0, 0x28, static_cast<int>(next(16)) << 4 | (bank * 4 + ch)); break;  // key on/off
                case 12: fm(0, 0x22, static_cast<int>(next(16))); break;                      // LFO
                case 13:
                    if (next(4) == 0) {
                        fm(0, 0x27, next(2) ? 0x40 : 0x00);  // channel-3 special mode
                    } else {
                        fm(0, 0xAC + static_cast<int>(next(3)), static_cast<int>(next(64)));
                        fm(0, 0xA8 + static_cast<int>(next(3)), static_cast<int>(next(256)));
                    }
                    break;
                case 14:
                    if (next(8) == 0) {
                        fm(0, 0x2B, next(2) ? 0x80 : 0x00);  // DAC on or off
                    } else {
                        fm(0, 0x2A, static_cast<int>(next(256)));
                    }
                    break;
                default:
                    bytes.insert(bytes.end(), {0x50, static_cast<uint8_t>(next(256))});  // PSG
                    break;
            }
        }
        int wait = next(4) == 0 ? 1 + static_cast<int>(next(16)) : 1 + static_cast<int>(next(3000));
        if (wait <= 16) {
            bytes.push_back(static_cast<uint8_t>(0x70 + wait - 1));
        } else {
            bytes.insert(bytes.end(), {0x61, static_cast<uint8_t>(wait & 0xFF), static_cast<uint8_t>(wait >> 8)});
        }
        time += wait;
    }
    bytes.push_back(0x66);
    const uint32_t eof = static_cast<uint32_t>(bytes.size() - 4);
    for (int b = 0; b < 4; ++b) bytes[0x04 + b] = static_cast<uint8_t>(eof >> (8 * b));
    const uint32_t samples = static_cast<uint32_t>(time);
    for (int b = 0; b < 4; ++b) bytes[0x18 + b] = static_cast<uint8_t>(samples >> (8 * b));
    return bytes;
}

// ---------------------------------------------------------------------------
// Rendering a case
// ---------------------------------------------------------------------------

struct Hashes {
    uint64_t shortHash = 0;
    uint64_t fullHash = 0;
};

// Renders the case for `seconds` (or only to the short checkpoint) and hashes
// every frame and, at each checkpoint, the count of wrapped additions.
// Returns false (with a message) when a file is missing or refused.
bool Render(const GoldenCase& c, bool shortOnly, Hashes& out, std::string& problem,
            const std::string& gymPath) {
    // Files made for the case live as long as the render.
    std::vector<std::unique_ptr<test_support::TempFile>> made;
    SoundDriver driver(static_cast<int8_t>(c.channels), static_cast<int16_t>(c.sounds.size()), c.rate);
    for (size_t e = 0; e < c.sounds.size(); ++e) {
        const Sound& sound = c.sounds[e];
        std::string path;
        if (sound.type == MEDIA_GYM) {
            path = gymPath;
        } else if (sound.path.rfind("storm:", 0) == 0) {
            made.push_back(std::make_unique<test_support::TempFile>(StormVgm(std::stoi(sound.path.substr(6))), ".vgm"));
            path = made.back()->path();
        } else if (sound.path.rfind("synth:", 0) == 0) {
            const int channels = sound.path[6] - '0';
            const auto rate = static_cast<uint32_t>(std::stoul(sound.path.substr(8)));
            made.push_back(std::make_unique<test_support::TempFile>(SynthWav8(channels, rate, 7), ".wav"));
            path = made.back()->path();
        } else {
            path = ResolvePath(sound.path);
        }
        if (path.empty()) {
            problem = "missing file " + sound.path;
            return false;
        }
        SoundFile& entry = driver.bank[e];
        entry.SetFile(path.c_str(), sound.type, 0, sound.loop);
        if (const int code = (driver.*LoaderFor(sound.type))(path.c_str(), &entry)) {
            problem = sound.path + " refused with code " + std::to_string(code);
            return false;
        }
    }

    const int frames = (shortOnly ? kShortSeconds : c.seconds) * 60;
    const int n = driver.FrameSamples();
    FrameHash hash;
    for (int frame = 0; frame < frames; ++frame) {
        for (size_t e = 0; e < c.sounds.size(); ++e) {
            const Sound& sound = c.sounds[e];
            if (sound.startFrame != frame) continue;
            const int8_t ch = driver.PlaySound(static_cast<int16_t>(e), sound.gainDb, sound.fade, sound.pan, 0);
            if (ch < 0) continue;
            SoundChannel& channel = driver.channels[ch];
            channel.pitch = sound.pitch;
            channel.tempo = sound.tempo;
            channel.speed = sound.speed;
            channel.pitchOffset = sound.pitchOffset;
        }
        if (c.adjust) c.adjust(driver, frame);
        driver.Stream();
        for (int side = 0; side < 2; ++side) {
            for (int s = 0; s < n; ++s) hash.AddSample(driver.mix[side][s]);
        }
        if (frame + 1 == kShortSeconds * 60) {
            FrameHash checkpoint = hash;
            checkpoint.AddWord(driver.wrappedSamples);
            out.shortHash = checkpoint.value();
        }
    }
    hash.AddWord(driver.wrappedSamples);
    out.fullHash = shortOnly ? 0 : hash.value();
    return true;
}

// ---------------------------------------------------------------------------
// Settings that move while a case plays
// ---------------------------------------------------------------------------

// Every second the first channel's pan and the second's fade take the next
// value of a cycle, and the master settings change every 1.5 s: the mixer's
// settings change under running sounds.
void SweepPanAndFade(SoundDriver& driver, int frame) {
    static const int8_t kPans[] = {5, 0, -20, 127, -128, 8, -1, 64};
    static const int8_t kFades[] = {-6, 0, 40, 119, 120, -128, 127, 1};
    static const float kMasterGains[] = {-1.25f, 0.0f, 3.5f, -40.0f};
    static const int8_t kMasterFades[] = {3, 0, -3, 100};
    if (frame % 60 == 0) {
        const int step = frame / 60;
        driver.channels[0].pan = kPans[step % 8];
        driver.channels[1].fade = kFades[step % 8];
        driver.channels[1].gainDb = 2.0f - 0.75f * static_cast<float>(step % 5);
    }
    if (frame % 90 == 0) {
        driver.masterGainDb = kMasterGains[(frame / 90) % 4];
        driver.masterFade = kMasterFades[(frame / 90) % 4];
    }
}

// The chip logs' playback controls change while they play: a tempo of 0
// (the log holds while the chips sound on), a faster one, and new pitch
// settings that reach the chips at the log's next frequency writes.
void SweepTempoAndPitch(SoundDriver& driver, int frame) {
    SoundChannel& music = driver.channels[0];
    if (frame == 300) music.tempo = 0.0f;
    if (frame == 360) music.tempo = 1.5f;
    if (frame == 720) {
        music.tempo = 0.8f;
        music.pitch = 1.122462f;
        music.pitchOffset = -7;
    }
    if (frame == 1200) music.speed = 1.01f;
    SoundChannel& drums = driver.channels[1];
    if (frame % 240 == 120) drums.pan = static_cast<int8_t>(drums.pan == 0 ? -12 : 0);
}

// Sounds stop and start again on channels that still hold the chips of the
// last sound, and a ninth sound takes over a busy channel.
void StopAndRestart(SoundDriver& driver, int frame) {
    if (frame == 400) driver.StopSound(1);
    if (frame == 460) driver.PlaySound(1, -2.0f, 3, -30, 0);
    if (frame == 700) driver.StopSound(3);
    if (frame == 703) driver.PlaySound(3, 0.0f, 0, 0, 0);
    if (frame == 900) {
        const int8_t c = driver.PlaySound(0, 1.0f, 0, 90, 0);
        if (c >= 0) driver.channels[c].tempo = 1.3f;
    }
}

// ---------------------------------------------------------------------------
// The cases
// ---------------------------------------------------------------------------

const std::string kDenseFm = "bench/logs/dense_fm_psg.vgm";
const std::string kDenseDac = "bench/logs/dense_dac.vgm";
const std::string kStereoOgg48k = "tests/data/third-party/miniaudio_48000-stereo.ogg";
const std::string kMonoWav48k = "tests/data/third-party/audiofile_wav_mono_16bit_48000.wav";
const std::string kStereo8BitWav11k = "synth:2:11025";
const std::string kMono8BitWav22k = "synth:1:22050";
const std::string kMonoOgg44k = "tests/data/third-party/oggvorbis_test.ogg";

Sound Plain(const std::string& path, MediaType type, double loop = -1.0) {
    Sound sound;
    sound.path = path;
    sound.type = type;
    sound.loop = loop;
    return sound;
}

Sound Mixed(Sound sound, float gainDb, int8_t fade, int8_t pan, int startFrame = 0) {
    sound.gainDb = gainDb;
    sound.fade = fade;
    sound.pan = pan;
    sound.startFrame = startFrame;
    return sound;
}

Sound Paced(Sound sound, float pitch, float tempo, int16_t pitchOffset = 0, float speed = 1.0f) {
    sound.pitch = pitch;
    sound.tempo = tempo;
    sound.pitchOffset = pitchOffset;
    sound.speed = speed;
    return sound;
}

// The harness's session: the timing test (entries 0-3 started on two
// channels and one frame), then the number keys' restarts with their
// tempo and pitch, an F-key transposition and a stop held for a while.
void HarnessSession(SoundDriver& driver, int frame) {
    auto restart = [&](int16_t entry) -> SoundChannel* {
        driver.StopSound(entry);
        const int8_t c = driver.PlaySound(entry, 0.0f, 0, 0, 0);
        return c < 0 ? nullptr : &driver.channels[c];
    };
    if (frame == 0) {
        for (int16_t entry = 0; entry < 4; ++entry) driver.PlaySound(entry, 0.0f, 0, 0, 0);
    }
    if (frame == 600) {
        if (SoundChannel* c = restart(0)) {
            c->pitch = 0.943875f;
            c->tempo = 1.059463f;
        }
    }
    if (frame == 1200) {
        if (SoundChannel* c = restart(1)) c->tempo = 1.259921f;
    }
    if (frame == 1800) {
        if (SoundChannel* c = restart(2)) c->pitchOffset = 163;
    }
    if (frame >= 2400 && frame < 2460) driver.StopSound(1);
    if (frame == 2460) restart(3);
}

// The demonstration bank as the harness registers it.
std::vector<Sound> DemoBank() {
    return {Plain("demo/VAV.VGM", MEDIA_VGM), Plain("demo/QTX.VGZ", MEDIA_VGZ, 0.0),
            Plain("demo/KRELMONT.VGM", MEDIA_VGM), Plain("demo/QTXEDIT.OGG", MEDIA_OGG, 5.07189583)};
}

// The bank with no sound started by the case itself (HarnessSession starts
// them).
std::vector<Sound> DemoBankIdle() {
    std::vector<Sound> bank = DemoBank();
    for (Sound& sound : bank) sound.startFrame = -1;
    return bank;
}

// A demonstration file alone on one channel, started at frame 0.
std::vector<Sound> DemoAlone(int index) {
    std::vector<Sound> bank = DemoBank();
    return {bank[index]};
}

// Eight copies of the dense log, started at staggered frames with their own
// pans, gains and tempos.
std::vector<Sound> EightDenseLogs() {
    std::vector<Sound> sounds;
    for (int c = 0; c < 8; ++c) {
        Sound sound = Mixed(Plain(kDenseFm, MEDIA_VGM, 0.0), -9.0f + c, static_cast<int8_t>(c * 3),
                            static_cast<int8_t>(c * 17 - 60), c * 37);
        sounds.push_back(Paced(sound, 1.0f, 0.9f + 0.05f * static_cast<float>(c)));
    }
    return sounds;
}

// The cases that play the dense FM log or the storms were recorded again
// when an SSG-EG-inverted operator stopped sounding after its key-off (it
// used to rise to full level in its release and stay there); the dense log's
// patches have inverting operators, the storms write every SSG-EG mode.
std::vector<GoldenCase> Cases() {
    return {
        {"DenseFmPsg48000", 48000, 1, 61, {Plain(kDenseFm, MEDIA_VGM)}, nullptr,
         0x0074cd5fa047c64dull, 0x40765dea0d26ea4cull},
        {"DenseFmPsg44100", 44100, 1, 61, {Plain(kDenseFm, MEDIA_VGM)}, nullptr,
         0xf1b647b65b5966c1ull, 0x9f62b03700835a00ull},
        {"DenseDac48000", 48000, 1, 61, {Plain(kDenseDac, MEDIA_VGM)}, nullptr,
         0x504f0ac118b2ea7dull, 0x83fa1249a6364626ull},
        {"DenseFmPsgAsGym48000", 48000, 1, 30, {Plain(kDenseFm, MEDIA_GYM)}, nullptr,
         0xa5c585b85404efcdull, 0x1648d80d06542540ull},
        {"GainFadePanTwoChannels", 48000, 2, 30,
         {Mixed(Plain(kDenseFm, MEDIA_VGM), -3.5f, 12, 5), Mixed(Plain(kStereoOgg48k, MEDIA_OGG), 2.0f, -6, -9)},
         SweepPanAndFade, 0xeeaa2e136adcb115ull, 0xbbbe32425a528694ull},
        {"TempoPitchAndPcm", 48000, 4, 30,
         {Paced(Plain(kDenseFm, MEDIA_VGM, 0.0), 0.943875f, 1.059463f),
          Paced(Mixed(Plain(kDenseDac, MEDIA_VGM), -1.0f, 0, 0, 10), 1.0f, 1.259921f, 51, 0.87f),
          Mixed(Plain(kMonoWav48k, MEDIA_WAV, 0.5), -4.0f, 2, 30, 20),
          Mixed(Plain(kMono8BitWav22k, MEDIA_WAV, 1.0), 3.0f, -2, -4, 45)},
         SweepTempoAndPitch, 0xac5652822570e13cull, 0x6e0d67249deee1afull},
        {"Rate44100Mix", 44100, 4, 20,
         {Mixed(Plain(kStereo8BitWav11k, MEDIA_WAV, 0.0), 0.0f, 5, -3),
          Mixed(Plain(kStereoOgg48k, MEDIA_OGG), -6.0f, 0, 0, 7),
          Mixed(Plain(kDenseFm, MEDIA_VGM), 6.0f, 20, 64, 3),
          Mixed(Plain(kMonoOgg44k, MEDIA_OGG, 0.25), 1.5f, -10, -100, 30)},
         nullptr, 0xd8729ed8c4675d14ull, 0x0c8ba125c0ca6c12ull},
        {"EightChannelsStopAndRestart", 48000, 8, 20, EightDenseLogs(), StopAndRestart,
         0x1bfc17ab6933c242ull, 0x603db320d4f2385eull},
        {"RaisedSampledSounds48000", 48000, 3, 10,
         {Mixed(Plain("tests/data/third-party/oggvorbis_eof_issue.ogg", MEDIA_OGG, 0.0), -1.0f, 0, 12),
          Mixed(Plain(kMonoOgg44k, MEDIA_OGG, 0.5), 0.0f, 3, -20, 5),
          Mixed(Plain(kStereo8BitWav11k, MEDIA_WAV, 0.0), 2.0f, 0, 0, 9)},
         nullptr, 0x4fbab3c49fa21024ull, 0xedd2e253c83c126bull},
        // The storms' hashes include the wrap count, which since it was first
        // recorded also counts samples beyond 16 bits within a channel; their
        // frames are the ones first recorded.
        {"RegisterStorm48000", 48000, 1, 60, {Plain("storm:60", MEDIA_VGM)}, nullptr,
         0x4218f9d9e35009faull, 0xcac32433669ddbafull},
        {"RegisterStormTwoPaced44100", 44100, 2, 30,
         {Paced(Plain("storm:30", MEDIA_VGM, 0.0), 1.05f, 0.75f, 3),
          Mixed(Paced(Plain("storm:30", MEDIA_VGM), 0.97f, 1.3f, -2), -1.5f, 7, 33, 17)},
         nullptr, 0x53f93fd45735d000ull, 0x970f37d580dab30bull},
        {"DemoVav", 48000, 1, 6, DemoAlone(0), nullptr, 0x5141817d81191bccull, 0xb5990d56d34ad693ull},
        {"DemoQtx", 48000, 1, 70, DemoAlone(1), nullptr, 0x03085cd603689da2ull, 0xc753e8d9b85c8b05ull},
        {"DemoQtx44100", 44100, 1, 20, DemoAlone(1), nullptr, 0x1c443595a273e189ull, 0x947a05714d86342full},
        {"DemoKrelmont", 48000, 1, 10, DemoAlone(2), nullptr, 0x398806c27ef32954ull, 0x4d2e075b5f059af1ull},
        {"DemoQtxedit", 48000, 1, 30, DemoAlone(3), nullptr, 0x91ed33bc3a45e5c8ull, 0x771f6d279a44c28full},
        {"DemoHarnessSession", 48000, 2, 60, DemoBankIdle(), HarnessSession,
         0x605496deaaec5e1eull, 0x31150cb9d57c06fdull},
    };
}

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, FramesMatchTheRecordedOutput) {
    const GoldenCase& c = GetParam();
    const bool shortOnly = EnvironmentFlag("TESSARY_GOLDEN_SHORT");

    // The GYM case plays a GYM file made from the dense VGM log.
    std::unique_ptr<test_support::TempFile> gym;
    for (const Sound& sound : c.sounds) {
        if (sound.type != MEDIA_GYM || gym) continue;
        const std::string vgm = ResolvePath(sound.path);
        ASSERT_FALSE(vgm.empty()) << "test data missing: " << sound.path;
        gym = std::make_unique<test_support::TempFile>(GymFromVgm(test_support::ReadFile(vgm)), ".gym");
    }

    Hashes hashes;
    std::string problem;
    ASSERT_TRUE(Render(c, shortOnly, hashes, problem, gym ? gym->path() : "")) << problem;

    if (EnvironmentFlag("TESSARY_GOLDEN_PRINT")) {
        std::printf("GOLDEN %s 0x%016llxull 0x%016llxull\n", c.name,
                    static_cast<unsigned long long>(hashes.shortHash),
                    static_cast<unsigned long long>(hashes.fullHash));
    }
    EXPECT_EQ(hashes.shortHash, c.shortHash) << "the first " << kShortSeconds << " s changed";
    if (!shortOnly) {
        EXPECT_EQ(hashes.fullHash, c.fullHash) << "the render changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Renders, Golden, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
