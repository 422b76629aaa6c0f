// Every call into the planner and the readers of the input is made here, so that the module
// follows them in one place.
#include "web/planner_api.h"

#include <cstdint>
#include <memory>
#include <new>

#include <TARVIXsettings.h>

#include "inputs/config_edit.h"
#include "inputs/key_files.h"
#include "inputs/lens_text.h"
#include "inputs/memory_streams.h"
#include "inputs/numbers.h"
#include "inputs/stored_lens.h"
#include "inputs/text_lines.h"
#include "planner/fit.h"
#include "planner/image_names.h"
#include "planner/outputs.h"
#include "planner/plan_making.h"
#include "planner/plan_pipeline.h"
#include "planner/plan_view.h"
#include "planner/refusal.h"
#include "planner/run_time.h"
#include "planner/text_format.h"

namespace tarvix_web {

using namespace tarvix_planner;
using tarvix_inputs::Diagnostics;
using tarvix_inputs::NumberReading;

namespace {

// The configuration the page saves when the user uploaded none.
constexpr const char* kConfigurationName = "tarvix.cfg";

class Collected : public Diagnostics {
  public:
    explicit Collected(std::vector<Said>& said) : said_(said) {}
    void Warning(const std::string& message) override {
        said_.push_back({"warning", Printable(message)});
    }
    void Note(const std::string& message) override {
        said_.push_back({"note", Printable(message)});
    }

  private:
    std::vector<Said>& said_;
};

// The option's number as the tool's option reader takes it, refused in its words.
double RealOption(const std::string& text, const std::string& option) {
    const NumberReading reading = tarvix_inputs::ReadNumber(text);
    if (reading.fault != tarvix_inputs::NumberFault::none)
        throw Refusal(option + ": " + tarvix_inputs::NotANumber(text, reading.fault, false));
    return reading.value;
}

std::uint32_t WholeOption(const std::string& text, const std::string& option, long long lowest) {
    long long whole = 0;
    const std::string problem = tarvix_inputs::WholeOptionProblem(text, lowest, 0xFFFFFFFF, &whole);
    if (!problem.empty()) throw Refusal(option + ": " + problem);
    return static_cast<std::uint32_t>(whole);
}

tarvix_inputs::LensText LensTextOf(const LensInput& o) {
    tarvix_inputs::LensText text;
    text.focal = o.focal.empty() ? 0 : RealOption(o.focal, "--focal");
    text.sensor = o.sensor;
    text.projection = o.projection;
    text.portrait = o.portrait;
    text.pixels = o.pixels;
    text.circle = o.circle.empty() ? 0 : RealOption(o.circle, "--circle");
    text.max_angle = o.max_angle.empty() ? 0 : RealOption(o.max_angle, "--max-angle");
    return text;
}

// The page has no folder to look beside the configuration in: a file the configuration names
// is the one uploaded, or none.
void LoadHead(const PlanInput& in, CTarvixConfig& config, Diagnostics& said) {
    if (in.assembly.given) {
        tarvix_inputs::LoadAssemblyText(in.assembly.name, in.assembly.text, config.assembly, said);
    } else if (!tarvix_inputs::TextOf(config.edition).empty()) {
        throw Refusal(in.config.name + " names the assembly file '" +
                      tarvix_inputs::TextOf(config.edition) + "': add it to plan with it");
    } else {
        if (in.config.given)
            said.Note(in.config.name + " names no assembly file (edition); planning for a head "
                                       "with a pan drive (0) and a tilt drive (1)");
        UsePanTiltHead(config.assembly);
    }
    if (in.lens_file.given)
        tarvix_inputs::LoadLensText(in.lens_file.name, in.lens_file.text, config.lens_description,
                                    said);
}

DriveSpeeds SpeedsOf(const PlanInput& in) {
    DriveSpeeds speeds;
    if (!in.pan_speed.empty()) speeds.pan = RealOption(in.pan_speed, "--pan-speed");
    if (!in.tilt_speed.empty()) speeds.tilt = RealOption(in.tilt_speed, "--tilt-speed");
    CheckDriveSpeeds(speeds);
    return speeds;
}

// The configuration with the settings and the lens stored as `tarvix fit --apply` stores it,
// so that the tool plans the file without lens options.
std::string ConfigurationOf(const PlanInput& in, const tarvix_inputs::LensText& lens,
                            std::string& name, Diagnostics& said) {
    name = in.config.given ? in.config.name : kConfigurationName;
    const std::string* existing = in.config.given ? &in.config.text : nullptr;
    const std::string text =
        tarvix_inputs::PrepareConfigEdit(name, existing, in.settings, "set", said).text;
    return lens.Given() ? tarvix_inputs::EditStoredLens(text, tarvix_inputs::EditsOfLens(lens))
                        : text;
}

// The page's lens over the one the uploaded configuration stores: the page gives every lens
// field at once, so each replaces its stored value, with the tool's note where they differ.
tarvix_inputs::LensText LensOfPlan(const PlanInput& in, Diagnostics& said) {
    const tarvix_inputs::LensText page = LensTextOf(in.lens);
    if (!in.config.given) return page;
    const tarvix_inputs::StoredLens stored =
        tarvix_inputs::ReadStoredLens(in.config.name, in.config.text, said);
    if (stored.empty()) return page;
    const std::vector<bool> given(tarvix_inputs::StoredLensKeys().count, page.Given());
    return tarvix_inputs::LensOver(stored, page, given, in.config.name, said);
}

} // namespace

PlanResult Plan(const PlanInput& in, std::vector<Said>& said_list) {
    Collected said(said_list);
    std::unique_ptr<Lens> lens;
    std::unique_ptr<ImageNames> names;
    const tarvix_inputs::LensText lens_text = LensOfPlan(in, said);
    if (lens_text.Given()) {
        lens = std::make_unique<Lens>(tarvix_inputs::ReadLensText(lens_text));
        names = std::make_unique<ImageNames>(
            in.images, WholeOption(in.first_image, "--first-image", 0), "--images");
    }
    const std::uint32_t from_shot =
        in.from_shot.empty() ? 0 : WholeOption(in.from_shot, "--from-shot", 1);
    const DriveSpeeds speeds = SpeedsOf(in);

    const auto config = tarvix_inputs::ConfigurationWithSettings(
        in.config.name, in.config.given ? &in.config.text : nullptr, in.settings, said);
    LoadHead(in, *config, said);

    PlanRequest request;
    request.configuration = in.config.given ? in.config.name : "";
    request.from_shot = from_shot;
    request.lens = lens.get();
    request.speeds = speeds;
    request.names = names.get();
    CTarvixScript plan;
    const MadePlan made =
        MakePlan(*config, plan, request, [&](const std::string& note) { said.Note(note); });
    const PlanViews& views = made.views;
    const RenderInput input = made.Input();

    PlanResult out;
    out.gaps = made.GapTexts();
    // Every output the tool makes of the plan, by its option's name; one that needs the lens is
    // empty without it.
    for (const tarvix_planner::PlanOutput& row : PlanOutputs())
        out.views.push_back({std::string(row.option).substr(2),
                             lens || row.lens != LensUse::kNeeded ? Rendered(row, input) : ""});
    out.script = tarvix_inputs::CollectSaved([&](void* s) { plan.Save(s); });
    out.ops = views.run().ops;
    out.shots = views.run().shots;
    out.tiles = views.run().tiles.size();
    // Said apart: the edit repeats the settings' warnings, which the list already holds.
    std::vector<Said> edit_said;
    Collected quiet(edit_said);
    out.configuration = ConfigurationOf(in, lens_text, out.configuration_name, quiet);
    return out;
}

ConfigurationView ConfigurationRead(const KeyText& file, std::vector<Said>& said_list) {
    Collected said(said_list);
    ConfigurationView view;
    const tarvix_inputs::StoredLens stored =
        tarvix_inputs::ReadStoredLens(file.name, file.text, said);
    for (const tarvix_inputs::StoredLensKey& key : tarvix_inputs::StoredLensKeys())
        view.lens.push_back({key.key, key.write(stored.lens)});
    auto config =
        file.given ? std::make_unique<CTarvixConfig>() : tarvix_inputs::NewConfiguration();
    const tarvix_inputs::KeyFileScan scan =
        tarvix_inputs::LoadConfigText(file.name, file.text, *config, said);
    tarvix_inputs::RestoreHeldLog(*config, scan.log);
    view.lines = tarvix_inputs::CollectSaved([&](void* s) { config->Save(s); });
    if (stored.empty()) view.lens.clear();
    return view;
}

FitOutput FitGrid(const FitInput& in) {
    tarvix_inputs::FitText text;
    text.lens = LensTextOf(in.lens);
    text.overlap = RealOption(in.overlap, "--overlap");
    text.reduction = in.reduction;
    text.h_angle = RealOption(in.h_angle, "--h-angle");
    text.v_range = in.v_range;
    const FitRequest request = tarvix_inputs::ReadFitText(text);
    const FitResult result = Fit(request);
    FitOutput out;
    out.lines = FitLines(request, result);
    out.settings = FitSettings(request, result);
    out.columns = result.columns;
    out.rows = result.rows;
    out.v_l_angle = result.v_l_angle;
    out.v_h_angle = result.v_h_angle;
    out.reduction = result.reduction;
    return out;
}

void CheckUploadSize(const KeyText& file) {
    if (file.text.size() > tarvix_inputs::kLargestInput)
        throw Refusal(Printf("%s: it is larger than %zu MiB, far more than any such file holds",
                             Printable(file.name).c_str(),
                             tarvix_inputs::kLargestInput / (1024 * 1024)));
}

PageTables Tables() {
    PageTables tables;
    for (const ProjectionRow& row : Projections())
        tables.projections.push_back({row.name, row.label, row.papywizard});
    for (const PlanOutput& row : PlanOutputs())
        tables.outputs.push_back({std::string(row.option).substr(2), row.label, row.file,
                                  row.printed, row.lens == LensUse::kNeeded});
    tables.largest_upload = tarvix_inputs::kLargestInput;
    tables.script_label = "Operation script";
    tables.script_file = "plan.script";
    const FitInput fit;
    const PlanInput plan;
    tables.defaults = {{"overlap", fit.overlap},
                       {"h_angle", fit.h_angle},
                       {"projection", fit.lens.projection},
                       {"images", plan.images},
                       {"first_image", plan.first_image}};
    return tables;
}

std::string ShownText(const std::string& message) {
    return Printable(message);
}

} // namespace tarvix_web
