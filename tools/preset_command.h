// The presets of the tool: `tarvix preset list`, and the options by which `tarvix plan` plans a
// preset in place of the configuration's grid.
#ifndef TARVIX_TOOL_PRESET_COMMAND_H
#define TARVIX_TOOL_PRESET_COMMAND_H

#include <string>
#include <vector>

#include <TARVIXsettings.h>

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

struct GeneratedPlan {
    std::vector<std::string> notes; // settings the plan does not use as given
    std::string preset;             // the name of the preset planned; none for a grid
};

// The plan of the chosen preset, or without one the configuration's grid (GeneratePlan).
GeneratedPlan GenerateChosenPlan(const PresetChoice& choice, CTarvixConfig& config,
                                 CTarvixScript& plan, bool resumed);

} // namespace tarvix_tool

#endif
