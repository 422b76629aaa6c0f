// The plan of a preset: each of its places shot as one tile, with the library's own tile and
// passes, so that every view of a plan reads it as it reads a grid's.
#ifndef TARVIX_PLANNER_PRESET_PLAN_H
#define TARVIX_PLANNER_PRESET_PLAN_H

#include <string>
#include <vector>

#include <TARVIXsettings.h>

#include "planner/preset.h"

namespace tarvix_planner {

// Fills `plan` with the title and repetitions + 1 passes over the places of `preset`, each
// place a tile that moves only the axes that change from the place before (both at the start
// of a pass). A plan too large for the memory left with its views is refused (Refusal), as
// GeneratePlan refuses one, and so is a preset that turns an axis the assembly has no drive
// for. Returns a note for each setting the plan does not use.
std::vector<std::string> GeneratePresetPlan(const CTarvixConfig& config, const Preset& preset,
                                            CTarvixScript& plan, bool resumed);

} // namespace tarvix_planner

#endif
