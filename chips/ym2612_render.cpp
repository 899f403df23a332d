// PLACEHOLDER: sample generation is being written; this stub only lets the driver link.
#include "chips/ym2612.h"

void YM2612_Update(int32_t* const*, int) {}
