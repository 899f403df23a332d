/*
 * Compares the name exactly, case included, with a small table; a match sets `model` and leaves
 * `error` alone, a miss does the reverse.
 */
#include "tools/chip_model_option.h"

namespace tools {

bool ParseChipModel(const std::string& name, ChipModel& model, std::string& error) {
    const struct { const char* name; ChipModel model; } models[] = {
        {"classic", ChipModel::Classic}, {"ym2612", ChipModel::Ym2612}, {"ym3438", ChipModel::Ym3438}};
    for (const auto& m : models) {
        if (name == m.name) {
            model = m.model;
            return true;
        }
    }
    error = "--chip-model is classic, ym2612 or ym3438, not '" + name + "'";
    return false;
}

}  // namespace tools
