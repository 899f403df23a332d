#include "tools/play/audio_output.h"

#include <SDL.h>

#include <utility>

namespace play {
namespace {

constexpr const char* kOutputHint = " (SDL_AUDIODRIVER chooses the output: pulseaudio, alsa, disk, ...)";

}  // namespace

void AudioOutput::Callback(void* self, uint8_t* stream, int bytes) {
    auto* output = static_cast<AudioOutput*>(self);
    output->fill_(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

bool AudioOutput::Open(int rate, int bufferFrames, Fill fill, std::string& error) {
    Close();
    // The program handles its own signals; SDL would turn Ctrl-C into an
    // event nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "tessary-play");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no audio output: ") + SDL_GetError() + kOutputHint;
        return false;
    }
    fill_ = std::move(fill);
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(bufferFrames);
    want.callback = &AudioOutput::Callback;
    want.userdata = this;
    // No changes allowed: what the callback writes is what was asked for,
    // and SDL converts behind it when the device differs.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        error = std::string("no audio device: ") + SDL_GetError() + kOutputHint;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    bufferFrames_ = have.samples;
    return true;
}

void AudioOutput::Start() {
    if (device_ == 0 || started_) return;
    SDL_PauseAudioDevice(device_, 0);
    started_ = true;
}

void AudioOutput::Close() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for the callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
    started_ = false;
}

}  // namespace play
