#include "tools/read_inputs.h"

#include "inputs/preset_file.h"
#include "tools/files.h"
#include "tools/messages.h"

namespace tarvix_tool {

KeyFileScan LoadConfigFile(const std::string& path, CTarvixConfig& config) {
    return LoadConfigText(path, ReadFile(path, "configuration"), config, Printed());
}

void LoadAssemblyFile(const std::string& path, CTarvixAssembly& assembly) {
    LoadAssemblyText(path, ReadFile(path, "assembly file"), assembly, Printed());
}

void LoadLensFile(const std::string& path, CTarvixLens& lens) {
    LoadLensText(path, ReadFile(path, "lens file"), lens, Printed());
}

std::vector<tarvix_planner::Preset> LoadPresetFile(const std::string& path) {
    return ReadPresetText(path, ReadFile(path, "preset file"));
}

PreparedEdit PrepareConfigFileEdit(const std::string& path,
                                   const std::vector<std::string>& settings,
                                   const std::string& origin) {
    if (NothingAt(path)) return PrepareConfigEdit(path, nullptr, settings, origin, Printed());
    const std::string existing = ReadFile(path, "configuration");
    return PrepareConfigEdit(path, &existing, settings, origin, Printed());
}

} // namespace tarvix_tool
