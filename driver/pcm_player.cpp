// PLACEHOLDER: the PCM player is being written.
#include "driver/tessary.h"

void SoundChannel::StreamPCM(MediaPCM*, SoundDriver* driver) {
    for (int s = 0; s < driver->FrameSamples(); ++s) renderLeft[s] = renderRight[s] = 0;
}
