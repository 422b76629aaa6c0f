// tarvix preset: the presets of a Papywizard preset file, and the plan of one of them.
#include "tools/preset_command.h"

#include <memory>

#include <CLI/CLI.hpp>

#include "inputs/preset_file.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/messages.h"
#include "tools/read_inputs.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

namespace {

// The tooltip's lines on the one line of its preset.
std::string OneLine(const std::string& tooltip) {
    // Each pass takes one line and adds " / " only when another follows, so "a\nb" becomes "a / b"
    // and an empty tooltip gives one empty piece. On the last line `end` is npos and `end - from`
    // is far longer than the text, which substr cuts to what is left.
    std::string line;
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = tooltip.find('\n', from);
        line += Printable(tooltip.substr(from, end - from));
        if (end == std::string::npos) return line;
        line += " / ";
        from = end + 1;
    }
}

int RunPresetList(const std::string& file) {
    const std::vector<tarvix_planner::Preset> presets = LoadPresetFile(file);
    // A file without presets is no error: the note tells the user, the list stays empty and the
    // exit code is still kExitOk.
    if (presets.empty()) PrintNote(file + " holds no preset");
    std::string text;
    for (const tarvix_planner::Preset& preset : presets)
        text += Printable(preset.name) + "\t" +
                Printf("%zu %s", preset.places.size(),
                       preset.places.size() == 1 ? "picture" : "pictures") +
                "\t" + OneLine(preset.tooltip) + "\n";
    WriteOutput("-", text, "list of presets");
    return kExitOk;
}

} // namespace

// The parser writes straight into `choice`, so it must live until the command line has been
// parsed. Through needs(), a --preset-name without --preset is refused while parsing.
void AddPresetOptions(CLI::App* plan, PresetChoice& choice) {
    plan->add_option("--preset", choice.file,
                     "Plan a preset of this Papywizard preset file (XML) in place of the "
                     "configuration's grid: each picture one tile, shot with the "
                     "configuration's timing, bracketing and repetitions");
    plan->add_option("--preset-name", choice.name,
                     "The preset to plan, by its name (or the 30 characters Papywizard keeps "
                     "of it); without it, the file's only preset")
        ->needs("--preset");
}

std::unique_ptr<tarvix_planner::Preset> ChosenPreset(const PresetChoice& choice) {
    if (choice.file.empty()) return nullptr;
    const std::vector<tarvix_planner::Preset> presets = LoadPresetFile(choice.file);
    // The result is a Preset of its own on the heap, since the vector it was picked from ends with
    // this function.
    return std::make_unique<tarvix_planner::Preset>(PickPreset(presets, choice.name, choice.file));
}

void AddPresetCommand(CLI::App& app, int& status) {
    CLI::App* preset = app.add_subcommand("preset", "Read Papywizard preset files");
    preset->require_subcommand(1);
    // The callback runs during parsing, after this function has returned, so it shares ownership
    // of the file name; `status` is held by reference and must outlive the parse.
    auto file = std::make_shared<std::string>();
    CLI::App* list = preset->add_subcommand(
        "list", "List the presets of a preset file: name, number of pictures and tooltip, "
                "tab-separated, one preset a line");
    list->add_option("FILE", *file, "Papywizard preset file (XML)")->required();
    list->callback([file, &status] { status = RunPresetList(*file); });
}

} // namespace tarvix_tool
