// tessary-play's player without an audio device: files made ready for the
// driver, where a track ends after its loops, what the player renders
// against the driver's own render, pause, gain and mutes, and the audio feed
// that hands the frames to the device's callback.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "chip_log_files.h"
#include "convert/vgm_convert.h"
#include "harness/frame_feeder.h"
#include "sound_files.h"
#include "test_support.h"
#include "tools/play/audio_feed.h"
#include "tools/play/player.h"
#include "tools/play/track_source.h"

namespace {

using namespace play;

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A VGM 1.50 log on the PSG: half a second of one tone, then the loop, a
// quarter of a second of another (33075 samples at 44100 Hz in all, 11025 of
// them looping). The header states the lengths as a track's would.
Track LoopingLog() {
    std::vector<uint8_t> bytes(0x40, 0);
    std::memcpy(bytes.data(), "Vgm ", 4);
    Put32(bytes, 0x08, 0x150);
    Put32(bytes, 0x0C, 3579545);  // the PSG's clock
    Put32(bytes, 0x34, 0x40 - 0x34);
    auto psg = [&](uint8_t value) { bytes.insert(bytes.end(), {0x50, value}); };
    auto wait = [&](uint16_t samples) { bytes.insert(bytes.end(), {0x61, uint8_t(samples), uint8_t(samples >> 8)}); };
    psg(0x8E), psg(0x0F), psg(0x90);  // tone 1: period 0xFE, loudest
    wait(22050);
    const size_t loop = bytes.size();
    psg(0x85), psg(0x0A), wait(11025);  // period 0xA5
    bytes.push_back(0x66);
    Put32(bytes, 0x04, static_cast<uint32_t>(bytes.size() - 0x04));
    Put32(bytes, 0x18, 33075);
    Put32(bytes, 0x1C, static_cast<uint32_t>(loop - 0x1C));
    Put32(bytes, 0x20, 11025);
    Track track;
    track.path = "loop.vgm";
    track.type = MEDIA_VGM;
    track.bytes = bytes;
    track.vgm.totalSamples = 33075;
    track.vgm.loopSamples = 11025;
    return track;
}

// Interleaved stereo samples of `frames` frames of the driver's own render of
// a track (no player), with the entry's loop setting `loop`, at the channel
// gain `gainDb`, on chips of `model`.
std::vector<int16_t> DriverRender(const Track& track, double loop, int frames, uint16_t muted = 0,
                                  float gainDb = 0.0f, ChipModel model = ChipModel::Classic) {
    SoundDriver driver(1, 1, 48000, model);
    driver.bank[0].SetFile(nullptr, track.type, 0, loop);
    EXPECT_TRUE(driver.bank[0].LoadFromMemory(&driver, track.bytes.data(), track.bytes.size()));
    EXPECT_EQ(driver.PlaySound(0, gainDb, 0, 0, 0), 0);
    driver.channels[0].mutedVoices = muted;
    std::vector<int16_t> out;
    for (int f = 0; f < frames; ++f) {
        driver.Stream();
        for (int s = 0; s < driver.FrameSamples(); ++s) out.insert(out.end(), {driver.mix[0][s], driver.mix[1][s]});
    }
    return out;
}

void AppendFrame(const SoundDriver& driver, std::vector<int16_t>& out) {
    for (int s = 0; s < driver.FrameSamples(); ++s) out.insert(out.end(), {driver.mix[0][s], driver.mix[1][s]});
}

bool AllSilent(const std::vector<int16_t>& samples, size_t from) {
    return std::all_of(samples.begin() + static_cast<long>(from), samples.end(), [](int16_t v) { return v == 0; });
}

TEST(PlayTrackSource, ReadsFilesAndTheirTags) {
    REQUIRE_DATA(qtx, "demo/QTX.VGZ");
    REQUIRE_DATA(wav, "demo/extras/SAMPLE.WAV");
    Track track;
    std::string error;
    ASSERT_TRUE(PrepareTrack(qtx, track, error)) << error;
    EXPECT_EQ(track.type, MEDIA_VGZ);
    EXPECT_EQ(track.bytes, test_support::ReadFile(qtx));
    EXPECT_EQ(track.format, "VGZ (gzip-compressed VGM) 1.50");
    EXPECT_EQ(track.title, "QTX (stage theme)");
    EXPECT_EQ(track.game, "Tessary demo");
    EXPECT_EQ(track.author, "Tessary");
    EXPECT_FALSE(track.vgm.converted);
    EXPECT_GT(track.vgm.loopSamples, 0u);
    EXPECT_GT(track.vgm.totalSamples, track.vgm.loopSamples);

    ASSERT_TRUE(PrepareTrack(wav, track, error)) << error;
    EXPECT_EQ(track.type, MEDIA_WAV);
    EXPECT_EQ(track.format, "WAV 16-bit stereo 44100 Hz");
    EXPECT_EQ(track.lengthRate, 44100);
    EXPECT_NEAR(track.lengthSamples / 44100.0, 1.8, 0.05);
    EXPECT_EQ(track.title, "");
}

TEST(PlayTrackSource, AChipLogPlaysWhetherCompressedOrNot) {
    REQUIRE_DATA(qtx, "demo/QTX.VGZ");
    REQUIRE_DATA(vav, "demo/VAV.VGM");
    const test_support::TempFile gzipNamedPlain(test_support::ReadFile(qtx), ".vgm");
    const test_support::TempFile plainNamedGzip(test_support::ReadFile(vav), ".vgz");
    Track track;
    std::string error;
    ASSERT_TRUE(PrepareTrack(gzipNamedPlain.path(), track, error)) << error;
    EXPECT_EQ(track.type, MEDIA_VGZ);
    ASSERT_TRUE(PrepareTrack(plainNamedGzip.path(), track, error)) << error;
    EXPECT_EQ(track.type, MEDIA_VGM);
}

// A VGM newer than 1.50, plain or compressed, whatever its name, becomes the
// 1.50 log the converter makes of it; the screen says so.
TEST(PlayTrackSource, NewerLogsAreConvertedInMemory) {
    REQUIRE_DATA(path, "tests/data/third-party/mml2vgm_T0101_YM2612_PCMCh.vgm");
    const std::vector<uint8_t> file = test_support::ReadFile(path);
    const tessary::convert::ConversionResult expected = tessary::convert::ConvertVgm(file.data(), file.size());
    ASSERT_TRUE(expected.ok()) << expected.reason;
    const test_support::TempFile gzipNamedPlain(chip_log_files::Gzip(file), ".vgm");
    const struct {
        std::string path;
        const char* format;
    } cases[] = {
        {path, "VGM 1.61, converted to 1.50 in memory"},
        {gzipNamedPlain.path(), "VGZ (gzip-compressed VGM) 1.61, converted to 1.50 in memory"},
    };
    for (const auto& c : cases) {
        Track track;
        std::string error;
        ASSERT_TRUE(PrepareTrack(c.path, track, error)) << error;
        EXPECT_EQ(track.type, MEDIA_VGM);
        EXPECT_EQ(track.bytes, expected.vgm);
        EXPECT_EQ(track.format, c.format);
        EXPECT_EQ(track.title, "YM2612 OPNB PCM Channel Test");
        EXPECT_TRUE(track.vgm.converted);
        EXPECT_TRUE(track.vgm.conversion.vgm.empty()) << "the converted bytes are held once";
        EXPECT_EQ(track.vgm.totalSamples, 485100u);
        EXPECT_NE(RefusalText(track, 5).find("the converted log is refused by the loader"), std::string::npos)
            << "the loader's words about the original file would not fit";
    }
}

TEST(PlayTrackSource, FilesItCannotReadSayWhy) {
    REQUIRE_DATA(newer, "tests/data/third-party/mml2vgm_T0100_YM2612_Ch.vgm");
    std::vector<uint8_t> bytes = test_support::ReadFile(newer);
    chip_log_files::PutLe32(bytes, 0x08, 0x172);
    const test_support::TempFile tooNew(bytes, ".vgm");
    chip_log_files::PutLe32(bytes, 0x08, 0x161);
    chip_log_files::PutLe32(bytes, 0x2C, 0);  // no YM2612 clock, and no PSG's
    const test_support::TempFile noChip(bytes, ".vgm");
    const test_support::TempFile unknown({1, 2, 3, 4}, ".txt");
    const std::string pipe = std::string(unknown.path()) + ".vgm";  // opening it must not wait for a writer
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {"/nonexistent/x.vgm", "cannot open the file: No such file or directory"},
        {test_support::SourcePath("demo"), "not a regular file"},
        {unknown.path(), "not a kind of file the player knows"},  // nor a sound file the converter reads
        {pipe, "not a regular file"},
        {tooNew.path(), "VGM version 1.72 is newer than 1.71"},        // the converter's reasons
        {noChip.path(), "plays neither a YM2612 nor an SN76489"},
    };
    for (const auto& c : cases) {
        Track track;
        std::string error;
        EXPECT_FALSE(PrepareTrack(c.path, track, error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    std::remove(pipe.c_str());
}

TEST(PlayPlan, LoopsEndWhereTheHeaderPutsThem) {
    const Track log = LoopingLog();
    const struct {
        int loops, rate;
        long long end, pass, loop;
    } cases[] = {
        {1, 48000, 36000, 36000, 12000},   // 33075 * 800 / 735
        {3, 48000, 60000, 36000, 12000},   // (33075 + 2 * 11025) * 800 / 735
        {2, 44100, 44100, 33075, 11025},   // the log's own samples
    };
    for (const auto& c : cases) {
        const TrackPlan plan = PlanTrack(log, c.loops, c.rate);
        EXPECT_EQ(plan.loopSetting, 0.0);
        EXPECT_EQ(plan.loops, c.loops);
        EXPECT_EQ(plan.endSample, c.end);
        EXPECT_EQ(plan.passSamples, c.pass);
        EXPECT_EQ(plan.loopSamples, c.loop);
        EXPECT_EQ(plan.TotalSamples(), c.end);
    }
    const TrackPlan plan = PlanTrack(log, 3, 48000);
    EXPECT_EQ(plan.LoopAt(0), 1);
    EXPECT_EQ(plan.LoopAt(35999), 1);
    EXPECT_EQ(plan.LoopAt(36000), 2);
    EXPECT_EQ(plan.LoopAt(48000), 3);
    EXPECT_EQ(plan.LoopAt(60000), 3);
}

TEST(PlayPlan, EverythingElsePlaysOnce) {
    Track noLoop = LoopingLog();
    noLoop.vgm.loopSamples = 0;
    Track noLength = LoopingLog();
    noLength.vgm.totalSamples = 0;
    Track sampled;
    sampled.type = MEDIA_OGG;
    sampled.lengthSamples = 22050;
    sampled.lengthRate = 22050;
    Track gym;
    gym.type = MEDIA_GYM;
    gym.lengthSamples = 120;
    gym.lengthRate = 60;
    const struct {
        const Track& track;
        long long pass;
    } cases[] = {{noLoop, 36000}, {noLength, 0}, {sampled, 48000}, {gym, 96000}};
    for (const auto& c : cases) {
        const TrackPlan plan = PlanTrack(c.track, 2, 48000);
        EXPECT_LT(plan.loopSetting, 0.0);
        EXPECT_EQ(plan.loops, 0);
        EXPECT_LT(plan.endSample, 0);
        EXPECT_EQ(plan.passSamples, c.pass);
        EXPECT_EQ(plan.TotalSamples(), c.pass);
        EXPECT_EQ(plan.LoopAt(1000), 0);
    }
}

// The player renders what the driver renders, loops as often as it is told,
// and ends where the plan says: the rest of that frame and every frame after
// it silent.
TEST(PlayPlayer, PlaysTheLoopsAndEnds) {
    Track log = LoopingLog();
    const std::vector<int16_t> expected = DriverRender(log, 0.0, 80);  // loops on and on
    SoundDriver driver(1, 1, 48000);
    Player player(driver, 3, 0.0f);
    EXPECT_TRUE(player.Finished());
    ASSERT_TRUE(player.Start(log));
    std::vector<int16_t> got;
    int frames = 0;
    while (!player.Finished() && frames < 200) {
        player.RenderFrame();
        AppendFrame(driver, got);
        ++frames;
    }
    EXPECT_EQ(frames, 75);  // 60000 samples
    ASSERT_EQ(got.size(), 2u * 60000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    EXPECT_FALSE(AllSilent(got, 2 * 59000)) << "the last loop plays to its end";
    EXPECT_EQ(player.TakeStatus().elapsedSamples, 60000);
    player.RenderFrame();
    EXPECT_FALSE(driver.IsChannelPlaying(0));
    std::vector<int16_t> after;
    AppendFrame(driver, after);
    EXPECT_TRUE(AllSilent(after, 0));
}

// An end inside a frame: the frame holds the track up to there, then silence.
TEST(PlayPlayer, AnEndInsideAFrameSilencesTheRest) {
    Track log = LoopingLog();
    log.vgm.totalSamples = 33075 + 147;  // 160 more output samples than 45 frames
    const std::vector<int16_t> expected = DriverRender(log, 0.0, 50);
    SoundDriver driver(1, 1, 48000);
    Player player(driver, 1, 0.0f);
    ASSERT_TRUE(player.Start(log));
    std::vector<int16_t> got;
    while (!player.Finished()) {
        player.RenderFrame();
        AppendFrame(driver, got);
    }
    ASSERT_EQ(got.size(), 2u * 46 * 800);
    const size_t end = 2 * (36000 + 160);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + end, expected.begin()));
    EXPECT_TRUE(AllSilent(got, end));
    EXPECT_EQ(player.TakeStatus().elapsedSamples, 36160);
}

// A file that plays once ends with the driver; a real file through the
// player sounds as the driver renders it (a converted one as the driver
// renders the converted bytes: its DAC streams as 1.50 DAC writes).
TEST(PlayPlayer, AFileThatPlaysOnceEndsWithTheDriver) {
    REQUIRE_DATA(vav, "demo/VAV.VGM");
    REQUIRE_DATA(newer, "tests/data/third-party/mml2vgm_T0101_YM2612_PCMCh.vgm");
    const struct {
        std::string path;
        double seconds;
    } cases[] = {{vav, 4.4}, {newer, 11.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Track track;
        std::string error;
        ASSERT_TRUE(PrepareTrack(c.path, track, error)) << error;
        const std::vector<int16_t> expected = DriverRender(track, -1.0, static_cast<int>(c.seconds * 60) + 60);
        SoundDriver driver(1, 1, 48000);
        Player player(driver, 2, 0.0f);
        ASSERT_TRUE(player.Start(track));
        std::vector<int16_t> got;
        while (!player.Finished() && got.size() < expected.size()) {
            player.RenderFrame();
            AppendFrame(driver, got);
        }
        EXPECT_TRUE(player.Finished());
        EXPECT_NEAR(got.size() / 2 / 48000.0, c.seconds, 0.1);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
        EXPECT_FALSE(AllSilent(got, 0));
        EXPECT_TRUE(AllSilent(expected, got.size()));
    }
}

// A log newer than 1.50 keeps what its header says beyond 1.50: the loop
// base and modifier change how often its loop plays, the volume modifier is
// its channel's gain.
TEST(PlayPlayer, AConvertedLogPlaysItsHeadersLoopsAndVolume) {
    const struct {
        uint8_t volume, loopBase, loopModifier;
        int loops;           // asked for
        int played;          // as the header adjusts them
        long long end;       // output samples: half a second, then the loop of half a second
        float gainDb;
    } cases[] = {
        {0, 0, 0, 2, 2, 72000, 0.0f},
        {0, 0, 0x20, 2, 4, 120000, 0.0f},  // the modifier doubles the loops
        {0, 1, 0, 2, 1, 48000, 0.0f},      // the base takes one away
        {0x20, 0, 0, 3, 3, 96000, 6.0206f},  // volume x 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loops);
        SCOPED_TRACE(c.end);
        const test_support::TempFile file(chip_log_files::ModernLoopingTone(c.volume, c.loopBase, c.loopModifier), ".vgm");
        Track track;
        std::string error;
        ASSERT_TRUE(PrepareTrack(file.path(), track, error)) << error;
        const TrackPlan plan = PlanTrack(track, c.loops, 48000);
        EXPECT_EQ(plan.loops, c.played);
        EXPECT_EQ(plan.endSample, c.end);
        EXPECT_NEAR(track.vgm.GainDb(), c.gainDb, 1e-4);

        const std::vector<int16_t> expected = DriverRender(track, 0.0, static_cast<int>(c.end / 800), 0, c.gainDb);
        SoundDriver driver(1, 1, 48000);
        Player player(driver, c.loops, 0.0f);
        ASSERT_TRUE(player.Start(track));
        std::vector<int16_t> got;
        while (!player.Finished() && got.size() < 2 * 200000) player.RenderFrame(), AppendFrame(driver, got);
        EXPECT_EQ(got.size(), 2u * c.end);
        EXPECT_EQ(got, expected);
    }
}

// A track sounds as it does alone whatever played before it, in every chip
// model: the PSG's counters (the classic model's phases, the hardware
// model's ticks) would otherwise carry the phase of the last track's tones.
// An FM log checks the FM chip's state (its counters, the hardware models'
// resampler history) in the same way.
TEST(PlayPlayer, ATrackSoundsTheSameWhateverPlayedBefore) {
    REQUIRE_DATA(fmPath, "tests/data/third-party/mml2vgm_T0100_YM2612_Ch.vgm");
    Track fm;
    std::string error;
    ASSERT_TRUE(PrepareTrack(fmPath, fm, error)) << error;
    Track log = LoopingLog();
    Track detuned = log;  // the same log a little higher: other phases
    detuned.bytes[0x41] = 0x8D;
    for (const ChipModel model : {ChipModel::Classic, ChipModel::Ym2612, ChipModel::Ym3438}) {
        SCOPED_TRACE(static_cast<int>(model));
        for (Track* track : {&log, &fm}) {
            SCOPED_TRACE(track->path);
            const double loop = PlanTrack(*track, 2, 48000).loopSetting;
            const std::vector<int16_t> alone = DriverRender(*track, loop, 30, 0, 0.0f, model);
            EXPECT_FALSE(AllSilent(alone, 0));
            SoundDriver driver(1, 1, 48000, model);
            Player player(driver, 2, 0.0f);
            for (Track* before : {track, &detuned, &fm}) {
                ASSERT_TRUE(player.Start(*before));
                for (int f = 0; f < 17; ++f) player.RenderFrame();
                ASSERT_TRUE(player.Start(*track));
                std::vector<int16_t> got;
                for (int f = 0; f < 30; ++f) player.RenderFrame(), AppendFrame(driver, got);
                EXPECT_EQ(got, alone);
            }
        }
    }
}

// Pause holds the track where it is and the output silent; carrying on plays
// exactly what would have come next. Mutes last from track to track; the
// gain stays within its range.
TEST(PlayPlayer, PauseMuteAndGain) {
    Track log = LoopingLog();
    const std::vector<int16_t> plain = DriverRender(log, 0.0, 20);
    const std::vector<int16_t> muted = DriverRender(log, 0.0, 5, VOICE_PSG1);
    SoundDriver driver(1, 1, 48000);
    Player player(driver, 2, 0.0f);
    ASSERT_TRUE(player.Start(log));
    std::vector<int16_t> heard, paused;
    for (int f = 0; f < 5; ++f) player.RenderFrame(), AppendFrame(driver, heard);
    EXPECT_GT(player.TakeStatus().peak[0], 1000);
    player.Apply({Action::kTogglePause, 0});
    for (int f = 0; f < 7; ++f) player.RenderFrame(), AppendFrame(driver, paused);
    PlayerStatus status = player.TakeStatus();
    EXPECT_TRUE(status.paused);
    EXPECT_EQ(status.elapsedSamples, 5 * 800);
    EXPECT_TRUE(AllSilent(paused, 0));
    EXPECT_EQ(status.peak[0], 0) << "silent since the last status";
    player.Apply({Action::kTogglePause, 0});
    for (int f = 5; f < 20; ++f) player.RenderFrame(), AppendFrame(driver, heard);
    EXPECT_EQ(heard, plain);
    EXPECT_GT(player.TakeStatus().peak[0], 1000);

    player.Apply({Action::kToggleMute, VOICE_PSG1});
    ASSERT_TRUE(player.Start(log));  // the next track keeps the mute
    std::vector<int16_t> next;
    for (int f = 0; f < 5; ++f) player.RenderFrame(), AppendFrame(driver, next);
    EXPECT_EQ(next, muted);
    EXPECT_TRUE(AllSilent(next, 0)) << "the log plays on tone 1 only";
    EXPECT_EQ(player.TakeStatus().mutedVoices, VOICE_PSG1);
    player.Apply({Action::kToggleMute, VOICE_PSG1});
    EXPECT_EQ(driver.channels[0].mutedVoices, 0);

    for (int i = 0; i < 30; ++i) player.Apply({Action::kGainUp, 0});
    EXPECT_EQ(player.TakeStatus().gainDb, Player::kHighestGainDb);
    EXPECT_EQ(driver.masterGainDb, Player::kHighestGainDb);
    for (int i = 0; i < 100; ++i) player.Apply({Action::kGainDown, 0});
    EXPECT_EQ(driver.masterGainDb, Player::kLowestGainDb);
    EXPECT_EQ(Player(driver, 2, -100.0f).TakeStatus().gainDb, Player::kLowestGainDb);
}

// A file the loader refuses: the code and the words, the last track gone,
// nothing playing; the next good one plays.
TEST(PlayPlayer, ARefusedFileLeavesNothingPlaying) {
    Track log = LoopingLog();
    Track broken = log;
    broken.bytes.resize(40);
    SoundDriver driver(1, 1, 48000);
    Player player(driver, 2, 0.0f);
    ASSERT_TRUE(player.Start(log));
    player.Apply({Action::kTogglePause, 0});
    const LoadResult refused = player.Start(broken);
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(RefusalText(broken, refused.code).find("64-byte"), std::string::npos);
    EXPECT_TRUE(player.Finished());
    EXPECT_EQ(driver.bank[0].mediaIndex, -1);
    EXPECT_EQ(driver.vgmCount, 0);
    player.Apply({Action::kTogglePause, 0});
    EXPECT_FALSE(player.TakeStatus().paused) << "nothing to pause";
    ASSERT_TRUE(player.Start(log));
    EXPECT_FALSE(player.TakeStatus().paused);
    EXPECT_EQ(driver.vgmCount, 1);
}

// Sampled files the loaders do not take are converted when they are loaded:
// a format no loader reads, and a WAV its loader refuses for its layout.
// They play for their length at their pitch's rate, the track says what the
// conversion did, and a file neither can read is refused with both reasons.
TEST(PlayPlayer, SoundFilesTheLoadersRefuseAreConverted) {
    using sound_files::Sound;
    const auto tone = [](int format, int rate, double seconds) {
        Sound sound;
        sound.format = format;
        sound.rate = rate;
        sound.samples = sound_files::Tones(1, std::lround(seconds * rate), rate, {440.0}, 0.5);
        return sound_files::Write(sound);
    };
    const test_support::TempFile flac(tone(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 32000, 0.5), ".flac");
    const test_support::TempFile wav24(tone(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 0.75), ".wav");
    const struct {
        std::string path;
        MediaType type;  // as prepared
        const char* why;
        double seconds;
        int storedRate;  // a rate the WAV loader takes is kept
    } cases[] = {
        {flac.path(), MEDIA_NONE, "no loader reads this kind of file", 0.5, 48000},
        {wav24.path(), MEDIA_WAV, "refused by the loader (", 0.75, 44100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Track track;
        std::string error;
        ASSERT_TRUE(PrepareTrack(c.path, track, error)) << error;
        EXPECT_EQ(track.type, c.type);
        SoundDriver driver(1, 1, 48000);
        Player player(driver, 2, 0.0f);
        ASSERT_TRUE(player.Start(track));
        EXPECT_TRUE(track.sampled.converted);
        EXPECT_NE(track.format.find("converted in memory"), std::string::npos) << track.format;
        EXPECT_NE(ConvertedText(track).find(c.why), std::string::npos) << ConvertedText(track);
        EXPECT_EQ(track.lengthRate, c.storedRate);
        EXPECT_EQ(player.TakeStatus().plan.TotalSamples(), std::lround(c.seconds * 48000));
        std::vector<int16_t> got;
        while (!player.Finished() && got.size() < 48000 * 4) player.RenderFrame(), AppendFrame(driver, got);
        EXPECT_TRUE(player.Finished());
        EXPECT_NEAR(got.size() / 2 / 48000.0, c.seconds, 1.0 / 60 + 1e-9);
        EXPECT_FALSE(AllSilent(got, 0));
    }

    // RIFF WAVE with no format chunk: neither the loader nor the converter
    // reads it; the words say both, and the next file plays.
    std::vector<uint8_t> noFormat = tone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 0.1);
    std::memcpy(noFormat.data() + 12, "junk", 4);
    const test_support::TempFile broken(noFormat, ".wav");
    Track track;
    std::string error;
    ASSERT_TRUE(PrepareTrack(broken.path(), track, error)) << error;
    SoundDriver driver(1, 1, 48000);
    Player player(driver, 2, 0.0f);
    const LoadResult refused = player.Start(track);
    EXPECT_FALSE(refused);
    const std::string words = RefusalText(track, refused.code);
    EXPECT_NE(words.find("refused by the loader"), std::string::npos) << words;
    EXPECT_NE(words.find("cannot be converted"), std::string::npos) << words;
    EXPECT_TRUE(player.Finished());
    EXPECT_EQ(driver.pcmCount, 0);
}

// The feed hands the player's frames to buffers of any length, once each, in
// order; taken away, it plays the rest of the frame it was handing out (or
// not, for a track cut short) and then silence.
TEST(PlayAudioFeed, BuffersGetEveryFrameOnce) {
    Track log = LoopingLog();
    const std::vector<int16_t> expected = DriverRender(log, 0.0, 80);
    SoundDriver driver(1, 1, 48000);
    Player player(driver, 3, 0.0f);
    int ended = 0;
    AudioFeed feed(driver, player, [&ended] { ++ended; });
    Player& owned = feed.Acquire(false);
    ASSERT_TRUE(owned.Start(log));
    feed.Release();
    std::vector<int16_t> got;
    std::vector<int16_t> buffer;
    for (int length : {1, 333, 1024, 800, 4000}) {
        for (int b = 0; b < 4; ++b) {
            buffer.assign(2 * static_cast<size_t>(length), 7);
            feed.Fill(buffer.data(), length);
            got.insert(got.end(), buffer.begin(), buffer.end());
        }
    }
    const size_t heard = got.size();
    ASSERT_LT(heard, 2u * 60000);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    EXPECT_EQ(ended, 0);
    while (got.size() < 2u * 64000) {
        buffer.assign(2 * 1000, 7);
        feed.Fill(buffer.data(), 1000);
        got.insert(got.end(), buffer.begin(), buffer.end());
    }
    EXPECT_EQ(ended, 1) << "once, when the frame that ends the track is rendered";
    EXPECT_TRUE(feed.EndHandedOut());
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2 * 60000, expected.begin()));
    EXPECT_TRUE(AllSilent(got, 2 * 60000));
}

TEST(PlayAudioFeed, TakenAwayItPlaysTheRestOfAFrameOrNot) {
    Track log = LoopingLog();
    const std::vector<int16_t> expected = DriverRender(log, 0.0, 2);
    for (const bool dropRest : {false, true}) {
        SCOPED_TRACE(dropRest);
        SoundDriver driver(1, 1, 48000);
        Player player(driver, 3, 0.0f);
        AudioFeed feed(driver, player, nullptr);
        feed.Acquire(false).Start(log);
        feed.Release();
        std::vector<int16_t> buffer(2 * 500);
        feed.Fill(buffer.data(), 500);  // 300 samples of the first frame are left
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), expected.begin()));
        Player& owned = feed.Acquire(dropRest);
        owned.Stop();
        std::fill(buffer.begin(), buffer.end(), 7);
        feed.Fill(buffer.data(), 500);
        const size_t rest = dropRest ? 0 : 2 * 300;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<long>(rest), expected.begin() + 2 * 500));
        EXPECT_TRUE(AllSilent(buffer, rest));
        EXPECT_FALSE(feed.EndHandedOut()) << "nothing rendered while taken";
        feed.Release();
        feed.Fill(buffer.data(), 500);
        EXPECT_TRUE(AllSilent(buffer, 0));
        EXPECT_TRUE(player.Finished());
    }
}

// The feeder's signed samples (SDL's format), and a frame dropped.
TEST(PlayAudioFeed, FrameFeederSignedSamplesAndDrop) {
    SoundDriver driver(1, 1, 48000);
    harness::FrameFeeder feeder(driver);
    int rendered = 0;
    auto render = [&] {
        for (int i = 0; i < 800; ++i) driver.mix[0][i] = static_cast<int16_t>(-i), driver.mix[1][i] = int16_t(rendered);
        ++rendered;
    };
    int16_t buffer[2 * 600];
    feeder.Fill(buffer, 600, render);
    EXPECT_EQ(buffer[2 * 599], -599);
    EXPECT_EQ(buffer[2 * 599 + 1], 0);
    EXPECT_EQ(feeder.Left(), 200);
    feeder.Drop();
    EXPECT_EQ(feeder.Left(), 0);
    feeder.Fill(buffer, 1, render);
    EXPECT_EQ(rendered, 2);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 1);
}

}  // namespace
