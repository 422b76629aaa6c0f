#include "tools/read_inputs.h"

#include "inputs/preset_file.h"
#include "planner/plan_making.h"
#include "tools/files.h"
#include "tools/messages.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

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

void LoadHeadFiles(const std::string& config_path, const std::string& assembly_path,
                   const std::string& lens_path, CTarvixConfig& config) {
    if (!assembly_path.empty()) {
        LoadAssemblyFile(assembly_path, config.assembly);
    } else if (!TextOf(config.edition).empty()) {
        LoadAssemblyFile(BesideFile(config_path, config.edition), config.assembly);
    } else {
        if (!config_path.empty())
            PrintNote(config_path + " names no assembly file (edition); planning for a head with "
                                    "a pan drive (0) and a tilt drive (1)");
        tarvix_planner::UsePanTiltHead(config.assembly);
    }
    if (!lens_path.empty()) {
        LoadLensFile(lens_path, config.lens_description);
    } else if (!TextOf(config.lens).empty()) {
        try {
            LoadLensFile(BesideFile(config_path, config.lens), config.lens_description);
        } catch (const Refusal& e) {
            PrintWarning(std::string(e.what()) + "; the plan does not need it");
        }
    }
}

PreparedEdit PrepareConfigFileEdit(const std::string& path,
                                   const std::vector<std::string>& settings,
                                   const std::string& origin) {
    if (NothingAt(path)) return PrepareConfigEdit(path, nullptr, settings, origin, Printed());
    const std::string existing = ReadFile(path, "configuration");
    return PrepareConfigEdit(path, &existing, settings, origin, Printed());
}

} // namespace tarvix_tool
