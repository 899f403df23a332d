// tessary-play without a terminal or an audio device: the command line, the
// keys (and the escape sequences they must not be confused with), which file
// comes next, and the screen as text.
#include <gtest/gtest.h>

#include "tools/play/key_map.h"
#include "tools/play/play_options.h"
#include "tools/play/playlist.h"
#include "tools/play/screen_text.h"

namespace {

using namespace play;
using Outcome = ParsedCommandLine::Outcome;

// Lets a test write its arguments as a braced list. The program name is not among them: the first
// element is already an option or a file.
ParsedCommandLine Parse(std::vector<std::string> args) { return ParsePlayCommandLine(args); }

TEST(PlayCommandLine, SettingsAndFiles) {
    // Files may stand between options and keep their order. The value -4.5 must not be taken for
    // an option because of its dash, and after "--" even --odd.vgm is a file.
    const ParsedCommandLine parsed =
        Parse({"a.vgm", "--loops", "3", "--gain", "-4.5", "-r", "44100", "--no-ui", "b.ogg", "--", "--odd.vgm"});
    ASSERT_EQ(parsed.outcome, Outcome::kPlay) << parsed.error;
    EXPECT_EQ(parsed.options.files, (std::vector<std::string>{"a.vgm", "b.ogg", "--odd.vgm"}));
    EXPECT_EQ(parsed.options.loops, 3);
    EXPECT_FLOAT_EQ(parsed.options.gainDb, -4.5f);
    EXPECT_EQ(parsed.options.rate, 44100);
    EXPECT_FALSE(parsed.options.ui);
    // make_pair turns the names into const char*, so the three pairs share one type despite their
    // different lengths and fit in one initializer list.
    for (const auto& m : {std::make_pair("classic", ChipModel::Classic), std::make_pair("ym2612", ChipModel::Ym2612),
                          std::make_pair("ym3438", ChipModel::Ym3438)}) {
        const ParsedCommandLine chosen = Parse({"--chip-model", m.first, "a.vgm"});
        ASSERT_EQ(chosen.outcome, Outcome::kPlay) << chosen.error;
        EXPECT_EQ(chosen.options.chipModel, m.second) << m.first;
        // The option takes just one argument as its value and leaves the file after it in the
        // list.
        EXPECT_EQ(chosen.options.files, std::vector<std::string>{"a.vgm"});
    }

    // A lone file leaves each setting checked below at its default.
    const ParsedCommandLine defaults = Parse({"x.gym"});
    ASSERT_EQ(defaults.outcome, Outcome::kPlay);
    EXPECT_EQ(defaults.options.loops, 2);
    EXPECT_EQ(defaults.options.gainDb, 0.0f);
    EXPECT_EQ(defaults.options.rate, 48000);
    EXPECT_EQ(defaults.options.chipModel, ChipModel::Classic);
    EXPECT_TRUE(defaults.options.ui);

    // Help wins over a given file, and it does not fail for want of one.
    EXPECT_EQ(Parse({"a.vgm", "--help"}).outcome, Outcome::kHelp);
    EXPECT_EQ(Parse({"-h"}).outcome, Outcome::kHelp);
}

TEST(PlayCommandLine, ErrorsSayWhatIsWrong) {
    // Each `says` is a fragment of the message, so the wording around it may change freely. The
    // "nan" case matters because comparisons with NaN are false: a range check that only asks
    // "below -60 or above 24" would accept it.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no FILE given"},
        {{"--no-ui"}, "no FILE given"},
        {{"a.vgm", "--loops"}, "--loops needs a value"},
        {{"a.vgm", "--loops", "0"}, "whole number from 1 to 1000"},
        {{"a.vgm", "--loops", "2.5"}, "whole number from 1 to 1000"},
        {{"a.vgm", "--loops", "two"}, "not 'two'"},
        {{"a.vgm", "--gain", "30"}, "decibels from -60 to 24"},
        {{"a.vgm", "--gain", "nan"}, "decibels from -60 to 24"},
        {{"a.vgm", "--rate", "22050"}, "the rate is 48000 or 44100"},
        {{"a.vgm", "-r"}, "-r needs a value"},
        {{"a.vgm", "--loud"}, "unknown option --loud"},
        {{"a.vgm", "--chip-model", "real"}, "--chip-model is classic, ym2612 or ym3438, not 'real'"},
        {{"a.vgm", "--chip-model"}, "--chip-model needs a value"},
    };
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = Parse(c.args);
        EXPECT_EQ(parsed.outcome, Outcome::kError) << c.says;
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << "'" << parsed.error << "' wants " << c.says;
    }
}

TEST(PlayCommandLine, HelpListsEveryOptionAndKey) {
    // This list is kept by hand: a new option or key is covered only once its text is added here.
    // The match is a plain substring search, so spacing within each entry counts.
    for (const char* text : {"--loops N", "--gain DB", "--rate HZ", "--chip-model M", "--no-ui", "space", "n / p", "+ / -", "1 ... 6",
                             "mute / unmute the DAC", "PSG tone 1 / tone 2", "PSG tone 3 and the noise", "quit"}) {
        EXPECT_NE(std::string(kPlayHelp).find(text), std::string::npos) << text;
    }
}

TEST(PlayKeys, EachKeyItsAction) {
    // Keys other than the mute keys must return an empty voice mask. There are eleven voices and
    // ten digits, so '0' carries two bits, PSG3 and the noise.
    const struct {
        char key;
        Action action;
        uint16_t voices;
    } cases[] = {
        {' ', Action::kTogglePause, 0},  {'n', Action::kNext, 0},      {'N', Action::kNext, 0},
        {'p', Action::kPrevious, 0},     {'P', Action::kPrevious, 0},  {'+', Action::kGainUp, 0},
        {'=', Action::kGainUp, 0},       {'-', Action::kGainDown, 0},  {'_', Action::kGainDown, 0},
        {'q', Action::kQuit, 0},         {'Q', Action::kQuit, 0},
        {'1', Action::kToggleMute, VOICE_FM1}, {'2', Action::kToggleMute, VOICE_FM2},
        {'3', Action::kToggleMute, VOICE_FM3}, {'4', Action::kToggleMute, VOICE_FM4},
        {'5', Action::kToggleMute, VOICE_FM5}, {'6', Action::kToggleMute, VOICE_FM6},
        {'7', Action::kToggleMute, VOICE_DAC}, {'8', Action::kToggleMute, VOICE_PSG1},
        {'9', Action::kToggleMute, VOICE_PSG2}, {'0', Action::kToggleMute, VOICE_PSG3 | VOICE_NOISE},
        {'x', Action::kNone, 0},         {'\r', Action::kNone, 0},     {'\x1b', Action::kNone, 0},
    };
    // Gathers the masks of the whole table, so a voice that no digit reaches shows up as a missing
    // bit at the end.
    uint16_t all = 0;
    for (const auto& c : cases) {
        const KeyAction got = ActionForKey(c.key);
        // int{c.key} prints the character code, which keeps a failure on Escape or carriage return
        // readable.
        EXPECT_EQ(got.action, c.action) << "key " << int{c.key};
        EXPECT_EQ(got.voices, c.voices) << "key " << int{c.key};
        all |= got.voices;
    }
    EXPECT_EQ(all, VOICE_ALL) << "the number keys reach every voice";
}

TEST(PlayKeys, EscapeSequencesAreNoKeys) {
    // A sequence may be cut by the end of a read, yet an Escape that ends a read alone must not
    // swallow the next key. So "\x1b[1" is continued by the next read, while "\x1b" followed by
    // "q" gives q.
    const struct {
        std::vector<std::string> reads;  // what the terminal sent, read by read
        std::string keys;
    } cases[] = {
        {{"n q"}, "n q"},
        {{"\x1b[1;5C"}, ""},              // Ctrl+Right: not channels 1 and 5
        {{"1\x1b[A2"}, "12"},             // an arrow between two keys
        {{"\x1b[1", "5~3"}, "3"},         // F5 cut between two reads
        {{"\x1bOP0"}, "0"},               // F1 in the other form
        {{"\x1b", "q"}, "q"},             // Escape alone, then q
        {{"\x1bn"}, "n"},                 // Alt+n
    };
    for (const auto& c : cases) {
        // One reader serves all reads of a case, because an unfinished sequence is carried over in
        // it: after "\x1b[1", the "5~" of the next read closes the sequence and only 3 comes out.
        // A fresh reader per case keeps such a remainder from leaking into the next one.
        KeyReader reader;
        std::string keys;
        for (const std::string& read : c.reads) {
            for (char k : reader.Keys(read.data(), read.size())) keys += k;
        }
        EXPECT_EQ(keys, c.keys) << c.reads[0];
    }
}

TEST(PlayKeys, MutedVoicesInWords) {
    // The names come out in a fixed order with single spaces between them, and an empty mask gives
    // a word instead of an empty string.
    EXPECT_EQ(MutedVoicesText(0), "none");
    EXPECT_EQ(MutedVoicesText(VOICE_FM1 | VOICE_FM3 | VOICE_DAC), "FM1 FM3 DAC");
    EXPECT_EQ(MutedVoicesText(VOICE_PSG3 | VOICE_NOISE), "PSG3 noise");
    EXPECT_EQ(MutedVoicesText(VOICE_ALL), "FM1 FM2 FM3 FM4 FM5 FM6 DAC PSG1 PSG2 PSG3 noise");
}

// Steps through a list of `count`; 'f' forward, 'b' back, 's' skip a file
// that cannot be played; the files visited, or -1 once done.
std::vector<int> Walk(int count, const std::string& steps) {
    Playlist list(count);
    // The starting file is recorded before any step, so the result has one element more than
    // `steps`.
    std::vector<int> visited{list.Current()};
    for (char step : steps) {
        if (step == 'f') list.Forward();
        if (step == 'b') list.Back();
        if (step == 's') list.Skip();
        // Done is asked first, so Current is not called on a list that has run out.
        visited.push_back(list.Done() ? -1 : list.Current());
    }
    return visited;
}

TEST(PlayPlaylist, NextPreviousAndSkipping) {
    // Skip carries on in the direction of the last move. In "fffbs" the step back from 3 lands on
    // 2, so the skip goes on to 1. In "fbs" the step back lands on 0, where nothing lies before
    // it, so the skip turns round to 1.
    const struct {
        int count;
        const char* steps;
        std::vector<int> visited;
    } cases[] = {
        {3, "fff", {0, 1, 2, -1}},          // each file ends: then the list
        {3, "bb", {0, 0, 0}},               // p on the first starts it again
        {3, "ffb", {0, 1, 2, 1}},
        {3, "sf", {0, 1, 2}},               // the first cannot be played
        {4, "fffbs", {0, 1, 2, 3, 2, 1}},   // back onto one that cannot be played: back again
        {3, "fbs", {0, 1, 0, 1}},           // back to the first, which cannot be played: forward
        {2, "ss", {0, 1, -1}},              // none can be played
        {1, "f", {0, -1}},
    };
    for (const auto& c : cases) EXPECT_EQ(Walk(c.count, c.steps), c.visited) << c.steps;
}

TEST(PlayScreen, TimesAndMeters) {
    EXPECT_EQ(TimeText(0), "0:00");
    // Fractions of a second are cut off, not rounded: 65.9 s is still 1:05.
    EXPECT_EQ(TimeText(65.9), "1:05");
    EXPECT_EQ(TimeText(3723), "1:02:03");
    EXPECT_EQ(TimeText(-1), "-:--");
    // Silence has no finite level in decibels, so zero is shown as -inf. Full scale is 32767: 20 *
    // log10(1036 / 32767) is about -30.0, which fills 5 of 10 cells. Below -60 dB the bar stays
    // empty, but the number is still printed.
    EXPECT_EQ(MeterLine('L', 0, 10), "  L [..........]   -inf dB");
    EXPECT_EQ(MeterLine('R', 32767, 10), "  R [##########]    0.0 dB");
    EXPECT_EQ(MeterLine('L', 1036, 10), "  L [#####.....]  -30.0 dB");  // half the 60 dB range
    EXPECT_EQ(MeterLine('L', 10, 10), "  L [..........]  -70.3 dB");    // below the range
}

Track TaggedTrack() {
    Track track;
    track.path = "demo/QTX.VGZ";
    track.format = "VGZ (gzip-compressed VGM) 1.61, converted to 1.50 in memory";
    track.title = "QTX (stage theme)";
    track.game = "Tessary demo";
    // An empty tag is shown as "-" on the screen, so its line does not vanish and shift the ones
    // below.
    track.author = "";
    return track;
}

TEST(PlayScreen, WhatIsPlaying) {
    const Track track = TaggedTrack();
    ScreenState state;
    // Counted from zero: index 1 is shown as file 2.
    state.index = 1;
    state.count = 3;
    // The state holds only a pointer, so the track must outlive each ScreenLines call that uses
    // it.
    state.track = &track;
    state.status.playing = true;
    state.status.paused = true;
    state.status.rate = 48000;
    // The first pass lasts 30 s and each further loop 10 s, so three loops end at 30 + 2 * 10 = 50
    // s. Loop 2 runs from 30 to 40 s and loop 3 from 40 s, which puts 42 s in loop 3.
    state.status.elapsedSamples = 42 * 48000;
    state.status.plan.passSamples = 30 * 48000;
    state.status.plan.loopSamples = 10 * 48000;
    state.status.plan.loops = 3;
    state.status.plan.endSample = 50 * 48000;
    state.status.gainDb = -3.0f;
    state.status.mutedVoices = VOICE_FM2 | VOICE_DAC;
    // Only the left peak is set; the right one keeps its initial value and must show as silence.
    state.status.peak[0] = 32767;
    state.message = "skipped bad.vgm: the file is shorter than a 64-byte VGM header";
    // 100 columns are wide enough that no line here is cut, and each meter bar gets 50 cells.
    const std::vector<std::string> lines = ScreenLines(state, 100);
    const std::vector<std::string> expected = {
        "tessary-play   file 2 of 3: demo/QTX.VGZ",
        "  format  VGZ (gzip-compressed VGM) 1.61, converted to 1.50 in memory",
        "  title   QTX (stage theme)",
        "  game    Tessary demo",
        "  author  -",
        "  time    0:42 / 0:50   loop 3 of 3   [paused]",  // 30 s, then 10 s a loop
        "  L [" + std::string(50, '#') + "]    0.0 dB",
        "  R [" + std::string(50, '.') + "]   -inf dB",
        "  gain    -3.0 dB   muted: FM2 DAC",
        "  skipped bad.vgm: the file is shorter than a 64-byte VGM header",
        "",
        KeyHelpLines()[0],
        KeyHelpLines()[1],
    };
    // Compares whole vectors, so the number and order of the lines are checked too.
    EXPECT_EQ(lines, expected);

    state.status.paused = false;
    // 35 s lies between 30 and 40 s, hence loop 2. With the pause lifted, the line ends without a
    // tag.
    state.status.elapsedSamples = 35 * 48000;
    EXPECT_EQ(ScreenLines(state, 100)[5], "  time    0:35 / 0:50   loop 2 of 3");
    state.status.playing = false;
    // An empty plan has no known end, so the total becomes -:-- and the loop count disappears,
    // while the elapsed time stays.
    state.status.plan = TrackPlan();  // plays once, length unknown
    EXPECT_EQ(ScreenLines(state, 100)[5], "  time    0:35 / -:--   [ended]");

    // Without a track there is no path to show, but the position in the list is still known.
    state.track = nullptr;
    EXPECT_EQ(ScreenLines(state, 100)[0], "tessary-play   file 2 of 3");
    EXPECT_EQ(ScreenLines(state, 100)[1], "  loading ...");
}

TEST(PlayScreen, LinesFitTheTerminal) {
    Track track = TaggedTrack();
    track.title = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";  // "été 日本": 2-byte and 3-byte characters
    ScreenState state;
    state.count = 1;
    state.track = &track;
    // Longer than the widest terminal tried below, so the message line has to be cut at each
    // width.
    state.message = std::string(200, 'x');
    for (size_t columns : {20u, 30u, 80u}) {
        for (const std::string& line : ScreenLines(state, columns)) {
            size_t characters = 0;
            // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and
            // are passed over. For C3 A9, the first byte counts and A9 & 0xC0 = 0x80 does not.
            for (char c : line) characters += (c & 0xC0) != 0x80;
            EXPECT_LE(characters, columns) << line;
        }
    }
    // "  title   " is 10 characters; 12 columns keep "é" and cut after it.
    EXPECT_EQ(ScreenLines(state, 12)[2], "  title   \xC3\xA9~");
    // The line has 16 characters in 22 bytes. It fits 18 columns uncut, which a limit counted in
    // bytes would not allow.
    EXPECT_EQ(ScreenLines(state, 18)[2], "  title   \xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
}

}  // namespace
