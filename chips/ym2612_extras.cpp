// PLACEHOLDER: the driver's chip extensions are being written; this stub only lets the driver link.
#include "chips/ym2612.h"

void YM_MultiplyPitch(int8_t, float) {}
void YM_AddPitch(int8_t, int16_t) {}
int GetDAC() { return 0; }
