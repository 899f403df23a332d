// PLACEHOLDER: the PSG model is being written; this stub only lets the driver link.
#include "chips/psg.h"

PSG_State PSG;
int32_t PSG_Step_Table[1024];
int32_t PSG_Noise_Step_Table[4];
int32_t PSG_Volume_Table[16];
int32_t PSG_Save[8];

void PSG_Init(int, int) {}
void PSG_Write(int, bool) {}
void PSG_Update(int32_t* const*, int) {}
void PSG_MultiplyPitch(uint8_t, float) {}
void PSG_AddPitch(uint8_t, int16_t) {}
unsigned PSG_GetCurrentChannel() { return 0; }
void FadeVolumePSG() {}
