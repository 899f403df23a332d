// tessary-play: plays sound files one after another in real time through
// SDL2, with a terminal interface (or none, for scripts).
//
// Threads: SDL's audio thread renders the frames in its callback
// (audio_feed.h); this one reads the files, loads them while the callback
// plays silence, takes the keys and draws the screen. What the keys do is in
// key_map.cpp and player.cpp, what the screen says in screen_text.cpp, which
// file comes next in playlist.h; SDL appears only in audio_output.cpp and the
// terminal only in terminal.cpp.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/tessary.h"
#include "tools/play/audio_feed.h"
#include "tools/play/audio_output.h"
#include "tools/play/key_map.h"
#include "tools/play/play_options.h"
#include "tools/play/player.h"
#include "tools/play/playlist.h"
#include "tools/play/screen_text.h"
#include "tools/play/terminal.h"
#include "tools/play/track_source.h"

namespace {

constexpr const char* kProgram = "tessary-play";

// SDL's buffer, in stereo frames: the device holds about two of them, so this
// sets how soon a key is heard (512 frames are 10.7 ms at 48000 Hz).
constexpr int kBufferFrames = 512;
constexpr int kRedrawMs = 100;

using Clock = std::chrono::steady_clock;

class Session {
public:
    Session(const play::PlayOptions& options, bool ui, play::Events& events, play::Terminal& terminal,
            play::AudioFeed& feed, int bufferFrames, int rate)
        : options_(options), ui_(ui), events_(events), terminal_(terminal), feed_(feed),
          list_(static_cast<int>(options.files.size())), bufferFrames_(bufferFrames), rate_(rate) {}

    // Plays the list; true when it was played to its end (not quit).
    bool Run() {
        bool cut = false;  // the last track was cut short by a key (it may play on while a file is skipped)
        while (!list_.Done() && !Quitting()) {
            if (!StartCurrent(cut)) {
                list_.Skip();
                continue;
            }
            cut = PlayCurrent();
        }
        // n on the last file ends at once; a last file that ended by itself
        // is heard to its end.
        if (list_.Done() && !cut && !Quitting()) WaitForTheEnd();
        return list_.Done();
    }

    const std::vector<std::string>& Refusals() const { return refusals_; }

private:
    bool Quitting() const { return quit_ || events_.QuitSignal() != 0 || events_.InputClosed(); }

    // Reads and loads the current file, while the last one plays on until
    // the load. False when it cannot be played (said why).
    bool StartCurrent(bool cut) {
        const std::string& path = options_.files[static_cast<size_t>(list_.Current())];
        play::Track next;
        std::string error;
        bool ok = play::PrepareTrack(path, next, error);
        if (ok) {
            const LoadResult result = feed_.Acquire(cut).Start(next);
            feed_.Release();
            ok = static_cast<bool>(result);
            if (!ok) error = play::RefusalText(next, result.code);
        }
        if (!ok) {
            const std::string note = path + ": " + error;
            refusals_.push_back(note);
            message_ = "skipped " + note;
            if (!ui_) std::fprintf(stderr, "%s: cannot play %s\n", kProgram, note.c_str());
            Draw();
            return false;
        }
        track_ = std::move(next);
        hasTrack_ = true;
        if (!ui_) AnnounceTrack();
        Draw();
        return true;
    }

    void AnnounceTrack() {
        std::string tags;
        for (const std::string* tag : {&track_.title, &track_.game, &track_.author}) {
            if (!tag->empty()) tags += (tags.empty() ? " (" : ", ") + *tag;
        }
        if (!tags.empty()) tags += ")";
        std::printf("playing %d of %d: %s%s\n", list_.Current() + 1, list_.Count(), track_.path.c_str(), tags.c_str());
        const std::string converted = play::ConvertedText(track_);
        if (!converted.empty()) std::printf("%s (tessary-render --info tells what changed)\n", converted.c_str());
        std::fflush(stdout);
    }

    // Takes keys until the track ends, or a key moves on; true when a key
    // cut the track short.
    bool PlayCurrent() {
        play::KeyReader reader;
        auto lastDraw = Clock::now();
        for (;;) {
            const std::string input = events_.Wait(kRedrawMs, ui_);
            for (const char key : reader.Keys(input.data(), input.size())) {
                const play::KeyAction action = play::ActionForKey(key);
                switch (action.action) {
                    case play::Action::kQuit: quit_ = true; return true;
                    case play::Action::kNext: list_.Forward(); return true;
                    case play::Action::kPrevious: list_.Back(); return true;
                    case play::Action::kNone: break;
                    default: feed_.Locked([&](play::Player& player) { player.Apply(action); });
                }
                Draw();
                lastDraw = Clock::now();
            }
            if (Quitting()) return true;
            HandleSuspendAndResize();
            if (feed_.Locked([](play::Player& player) { return player.Finished(); })) {
                list_.Forward();
                return false;
            }
            if (Clock::now() - lastDraw >= std::chrono::milliseconds(kRedrawMs)) {
                Draw();
                lastDraw = Clock::now();
            }
        }
    }

    void HandleSuspendAndResize() {
        if (events_.TakeSuspend()) {
            const bool entered = terminal_.Entered();
            terminal_.Leave();
            play::Events::SuspendNow();
            if (entered) terminal_.Enter();
            Draw();
        }
        if (events_.TakeResize()) Draw();
    }

    void Draw() {
        if (!ui_) return;
        play::ScreenState state;
        state.index = std::min(list_.Current(), list_.Count() - 1);
        state.count = list_.Count();
        state.track = hasTrack_ ? &track_ : nullptr;
        state.status = feed_.Locked([](play::Player& player) { return player.TakeStatus(); });
        state.message = message_;
        terminal_.Draw(play::ScreenLines(state, terminal_.Columns()));
    }

    // The last file has ended: its last frame, and what the device still
    // holds, are heard before the program ends.
    void WaitForTheEnd() {
        const auto limit = Clock::now() + std::chrono::seconds(1);
        while (!feed_.EndHandedOut() && !Quitting() && Clock::now() < limit) events_.Wait(5, false);
        const int deviceMs = 2 * bufferFrames_ * 1000 / rate_ + 50;
        const auto end = Clock::now() + std::chrono::milliseconds(deviceMs);
        while (!Quitting() && Clock::now() < end) events_.Wait(10, false);
    }

    const play::PlayOptions& options_;
    bool ui_;
    play::Events& events_;
    play::Terminal& terminal_;
    play::AudioFeed& feed_;
    play::Playlist list_;
    int bufferFrames_;
    int rate_;
    play::Track track_;
    bool hasTrack_ = false;
    bool quit_ = false;
    std::string message_;
    std::vector<std::string> refusals_;
};

}  // namespace

int main(int argc, char** argv) {
    const play::ParsedCommandLine parsed = play::ParsePlayCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.outcome == play::ParsedCommandLine::Outcome::kHelp) {
        std::fputs(play::kPlayHelp, stdout);
        return 0;
    }
    if (parsed.outcome == play::ParsedCommandLine::Outcome::kError) {
        std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, parsed.error.c_str());
        return 1;
    }
    const play::PlayOptions& options = parsed.options;
    const bool ui = options.ui && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);

    play::Events events;
    std::string error;
    if (!events.Open(error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }
    SoundDriver driver(1, 1, options.rate, options.chipModel);
    play::Player player(driver, options.loops, options.gainDb);
    play::AudioFeed feed(driver, player, [] { play::Events::Wake(); });
    play::AudioOutput output;
    if (!output.Open(driver.rate, kBufferFrames, [&feed](int16_t* out, int frames) { feed.Fill(out, frames); },
                     error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }

    play::Terminal terminal;
    if (ui) terminal.Enter();
    output.Start();
    Session session(options, ui, events, terminal, feed, output.BufferFrames(), driver.rate);
    session.Run();
    output.Close();
    terminal.Leave();

    if (ui) {  // the screen is gone: what was skipped is said again
        for (const std::string& note : session.Refusals()) std::fprintf(stderr, "%s: cannot play %s\n", kProgram, note.c_str());
    }
    if (events.QuitSignal()) play::Events::EndThrough(events.QuitSignal());
    return session.Refusals().empty() ? 0 : 2;
}
