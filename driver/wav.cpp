// PLACEHOLDER: the WAV loader is being written.
#include "driver/tessary.h"

int SoundDriver::LoadWAV(const char*, SoundFile*) { return 1; }
