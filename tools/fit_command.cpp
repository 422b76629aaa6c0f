// tarvix fit: the grid for a lens and a sensor, as parameter lines or written into a file.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <TARVIXsettings.h>

#include "inputs/config_edit.h"
#include "inputs/key_files.h"
#include "inputs/numbers.h"
#include "inputs/stored_lens.h"
#include "inputs/text_lines.h"
#include "planner/fit.h"
#include "planner/preset_fit.h"
#include "planner/render/preset_xml.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/lens_options.h"
#include "tools/messages.h"
#include "tools/options.h"
#include "tools/read_inputs.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

using namespace tarvix_planner;

namespace {

struct FitOptions : FitText {
    std::string apply;
    std::string preset_out, preset_name;
};

std::string WrittenValue(const std::vector<ConfigEdit>& edits, const std::string& key) {
    for (const ConfigEdit& edit : edits)
        if (edit.key == key) return edit.value;
    return "?";
}

int WritePreset(const FitOptions& o, const FitRequest& request) {
    const PresetFitResult fit = FitPreset(request, o.preset_name);
    std::string overlaps;
    for (const auto& [least, where] : {std::pair{fit.least_h_overlap, "along the rows"},
                                       std::pair{fit.least_v_overlap, "between them"}})
        if (!std::isnan(least))
            overlaps += Printf("%s%s%% or more %s", overlaps.empty() ? "" : ", ",
                               FormatNumber(least * 100, 1).c_str(), where);
    const std::string report = Printf(
        "tarvix: %s: preset %s written, %llu shots: %s (overlap %s)\n",
        Printable(o.preset_out).c_str(), QuotedText(fit.preset.name.c_str()).c_str(),
        static_cast<unsigned long long>(fit.shots), PresetRowsText(fit).c_str(), overlaps.c_str());
    OutputSet output;
    output.Add(o.preset_out, RenderPresetXml({fit.preset}), "preset file");
    output.Commit();
    std::fputs(report.c_str(), stderr);
    return kExitOk;
}

int RunFit(const FitOptions& o) {
    const FitRequest request = ReadFitText(o);
    if (!o.preset_out.empty()) return WritePreset(o, request);
    const FitResult result = Fit(request);
    const std::string lines = FitLines(request, result);
    if (o.apply.empty()) {
        WriteOutput("-", lines, "parameter lines");
    } else {
        const EditLock lock(o.apply);
        PreparedEdit edit = PrepareConfigFileEdit(o.apply, FitSettings(request, result), "fit");
        // The lens the grid is for, so that plan of the file needs no lens options.
        edit.text = EditStoredLens(edit.text, EditsOfLens(o.lens));
        // Formed before the write, so that nothing can fail after it.
        const std::string report =
            Printf("tarvix: %s: %s columns, %s rows from %s to %s degrees written\n",
                   Printable(o.apply).c_str(), WrittenValue(edit.edits, "h-stopover-cnt").c_str(),
                   WrittenValue(edit.edits, "v-stopover-cnt").c_str(),
                   WrittenValue(edit.edits, "v-l-angle").c_str(),
                   WrittenValue(edit.edits, "v-h-angle").c_str());
        OutputSet output;
        output.AddEdit(o.apply, edit.text, "configuration");
        output.Commit();
        std::fputs(report.c_str(), stderr);
    }
    return kExitOk;
}

} // namespace

void AddFitCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<FitOptions>();
    CLI::App* fit = app.add_subcommand(
        "fit", "Compute columns, rows and tilt limits that cover the field with a lens and "
               "sensor, as parameter lines");
    AddLensOptions(fit, options->lens, true);
    fit->add_option("--overlap", options->overlap,
                    "Least overlap of neighbouring images, as a fraction of the image")
        ->capture_default_str()
        ->transform(RealNumber());
    fit->add_flag("--reduction", options->reduction,
                  "Use the library's tilecount-reduction where it saves images, with enough "
                  "columns that every reduced row keeps the overlap");
    fit->add_option("--h-angle", options->h_angle, "Horizontal field in degrees")
        ->capture_default_str()
        ->transform(RealNumber());
    fit->add_option("--v-range", options->v_range,
                    "Tilt range LO:HI in degrees to cover (default -90:90); write "
                    "--v-range=-45:60 when LO is negative");
    CLI::Option* apply = fit->add_option(
        "--apply", options->apply,
        "Write the lines into this configuration file instead of printing them, and "
        "store the lens there for plan (comment lines the library passes over)");
    CLI::Option* preset_out =
        fit->add_option("--preset-out", options->preset_out,
                        "Write a spherical preset for the lens into this Papywizard preset file "
                        "(XML) instead of the grid's lines: rows by the frames' footprints, each "
                        "with the fewest columns that close it")
            ->excludes(apply);
    fit->add_option("--preset-name", options->preset_name,
                    "Name of the preset --preset-out writes (default: the lens and the overlap)")
        ->needs(preset_out);
    fit->callback([options, &status] { status = RunFit(*options); });
}

} // namespace tarvix_tool
