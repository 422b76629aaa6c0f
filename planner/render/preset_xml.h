// Presets as Papywizard 2 keeps them (presets.xml), which phone planners read as well: under
// the `papywizard` root each preset's name, its tooltip and the shoot of its pictures in
// order, yaw as the pan and pitch as the tilt in degrees. Every angle is written, none left to
// Papywizard's "None" (keep the previous one), so that each picture reads on its own.
#ifndef TARVIX_PLANNER_RENDER_PRESET_XML_H
#define TARVIX_PLANNER_RENDER_PRESET_XML_H

#include <string>
#include <vector>

#include "planner/preset.h"

namespace tarvix_planner {

std::string RenderPresetXml(const std::vector<Preset>& presets);

} // namespace tarvix_planner

#endif
