// PLACEHOLDER: the register interface is being written; this stub only lets the driver link.
#include "chips/ym2612.h"

int YM2612_Reset() { return 0; }
int YM2612_Write(uint8_t, uint8_t) { return 0; }
