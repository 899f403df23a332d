// PLACEHOLDER: the Ogg Vorbis loader is being written.
#include "driver/tessary.h"

int SoundDriver::LoadOGG(const char*, SoundFile*) { return 1; }
