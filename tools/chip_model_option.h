// The chip models by the names the tools' --chip-model takes.
#pragma once

#include <string>

#include "driver/tessary.h"

namespace tools {

// classic, ym2612 or ym3438 into `model`. False, with what is wrong in
// `error`, for any other name.
bool ParseChipModel(const std::string& name, ChipModel& model, std::string& error);

}  // namespace tools
