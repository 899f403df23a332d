// PLACEHOLDER: the VGM/VGZ loaders are being written.
#include "driver/tessary.h"

int SoundDriver::LoadVGM(const char*, SoundFile*) { return 1; }
int SoundDriver::LoadVGZ(const char*, SoundFile*) { return 1; }
