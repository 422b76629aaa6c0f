// The presets of the tool: `tarvix preset list`, and the options by which `tarvix plan` plans a
// preset in place of the configuration's grid.
#ifndef TARVIX_TOOL_PRESET_COMMAND_H
#define TARVIX_TOOL_PRESET_COMMAND_H

#include <memory>
#include <string>

#include "planner/preset.h"

namespace CLI {
class App;
}

namespace tarvix_tool {

struct PresetChoice {
    std::string file; // none: the plan is the configuration's grid
    std::string name; // none: the file's only preset
};

// --preset and --preset-name on `plan`.
void AddPresetOptions(CLI::App* plan, PresetChoice& choice);

// The preset chosen, read from its file; none for the configuration's grid.
std::unique_ptr<tarvix_planner::Preset> ChosenPreset(const PresetChoice& choice);

} // namespace tarvix_tool

#endif
