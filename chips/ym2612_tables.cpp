// PLACEHOLDER: tables and YM2612_Init are being written; this stub only lets the driver link.
#include "chips/ym2612.h"

YM2612_State YM2612;
int YM2612_Init(int, int, int) { return 0; }
int YM2612_End() { return 0; }
