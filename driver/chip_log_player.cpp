// PLACEHOLDER: the chip-log players are being written; these stubs only let the driver link.
#include "driver/tessary.h"

void SoundChannel::StreamVGM(MediaVGM*, SoundDriver* driver) {
    for (int s = 0; s < driver->FrameSamples(); ++s) renderLeft[s] = renderRight[s] = 0;
}
void SoundChannel::StreamGYM(MediaGYM*, SoundDriver* driver) {
    for (int s = 0; s < driver->FrameSamples(); ++s) renderLeft[s] = renderRight[s] = 0;
}
