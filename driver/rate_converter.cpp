// PLACEHOLDER: the rate converter is being written.
#include "driver/tessary.h"

void MediaPCM::RREF(double[3][4]) {}
