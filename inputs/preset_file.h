// Papywizard's preset files read as it reads them: a <papywizard> root holding <preset name="">
// elements, each with a <tooltip> and a <shoot> of <pict yaw="" pitch=""/> in degrees, where
// "None" keeps the angle of the picture before (0 at the first). The XML is read by a small
// reader of its own, bounded in size and depth, that takes no document type and no external
// entity: a file it cannot read is refused at its line with what was expected there.
#ifndef TARVIX_INPUTS_PRESET_FILE_H
#define TARVIX_INPUTS_PRESET_FILE_H

#include <string>
#include <string_view>
#include <vector>

#include "planner/preset.h"

namespace tarvix_inputs {

// The most that elements nest in a preset file; its root, a preset, its shoot and a pict take
// four.
inline constexpr std::size_t kMostPresetFileDepth = 16;

// The presets of `text` in the order of the file. Throws Refusal "ORIGIN:LINE: what is wrong;
// what was expected" for a file that is no well-formed XML within the bounds, has no
// <papywizard> root, or a preset or pict that misses what Papywizard reads from it.
std::vector<tarvix_planner::Preset> ReadPresetText(const std::string& origin,
                                                   std::string_view text);

// A name as Papywizard keeps it: its first 30 characters.
std::string PapywizardPresetName(const std::string& name);

// The preset that `name` asks for, matched as Papywizard matches its presets: by the whole
// name or by the 30 characters that Papywizard keeps, a later preset of the same kept name
// taking the place of an earlier one. Without a name (empty), the file's only preset. Throws
// Refusal listing the names otherwise.
const tarvix_planner::Preset& PickPreset(const std::vector<tarvix_planner::Preset>& presets,
                                         const std::string& name, const std::string& origin);

} // namespace tarvix_inputs

#endif
