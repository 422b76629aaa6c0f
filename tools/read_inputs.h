// The user's key files as the tool reads them: read from disk (or standard input), judged by
// the readers of the input, and what they find printed on standard error.
#ifndef TARVIX_TOOL_READ_INPUTS_H
#define TARVIX_TOOL_READ_INPUTS_H

#include <string>
#include <vector>

#include <TARVIXsettings.h>

#include "inputs/config_edit.h"
#include "inputs/key_files.h"
#include "planner/preset.h"

namespace tarvix_tool {

// Each reads `path` (throwing Refusal when it cannot), then loads it as LoadConfigText,
// LoadAssemblyText and LoadLensText do.
KeyFileScan LoadConfigFile(const std::string& path, CTarvixConfig& config);
void LoadAssemblyFile(const std::string& path, CTarvixAssembly& assembly);
void LoadLensFile(const std::string& path, CTarvixLens& lens);

// The presets of the preset file at `path`, as ReadPresetText reads them.
std::vector<tarvix_planner::Preset> LoadPresetFile(const std::string& path);

// PrepareConfigEdit of the configuration file at `path`, or of none where nothing stands
// there. Writes nothing: the caller's output is its last step, so that nothing can fail once
// the file is written.
PreparedEdit PrepareConfigFileEdit(const std::string& path,
                                   const std::vector<std::string>& settings,
                                   const std::string& origin);

} // namespace tarvix_tool

#endif
