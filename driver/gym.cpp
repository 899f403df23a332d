// PLACEHOLDER: the GYM loader is being written.
#include "driver/tessary.h"

int SoundDriver::LoadGYM(const char*, SoundFile*) { return 1; }
