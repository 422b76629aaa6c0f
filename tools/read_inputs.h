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
tarvix_inputs::KeyFileScan LoadConfigFile(const std::string& path, CTarvixConfig& config);
void LoadAssemblyFile(const std::string& path, CTarvixAssembly& assembly);
void LoadLensFile(const std::string& path, CTarvixLens& lens);

// The presets of the preset file at `path`, as ReadPresetText reads them.
std::vector<tarvix_planner::Preset> LoadPresetFile(const std::string& path);

// The head and lens a plan of the configuration at `config_path` ("" for the defaults) is made
// for: the files given on the command line, else those its edition and lens keys name beside
// it, else the head with a pan drive (0) and a tilt drive (1). A lens file the configuration
// names that cannot be read is only warned about: no plan reads the lens.
void LoadHeadFiles(const std::string& config_path, const std::string& assembly_path,
                   const std::string& lens_path, CTarvixConfig& config);

// PrepareConfigEdit of the configuration file at `path`, or of none where nothing stands
// there. Writes nothing: the caller's output is its last step, so that nothing can fail once
// the file is written.
tarvix_inputs::PreparedEdit PrepareConfigFileEdit(const std::string& path,
                                                  const std::vector<std::string>& settings,
                                                  const std::string& origin);

} // namespace tarvix_tool

#endif
