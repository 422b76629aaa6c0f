// tarvix plan: the operation script of a configuration, and the views that let a user check it
// before the head spends an hour shooting it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <CLI/CLI.hpp>
#include <TARVIXsettings.h>

#include "inputs/config_edit.h"
#include "inputs/key_files.h"
#include "inputs/memory_streams.h"
#include "inputs/stored_lens.h"
#include "planner/image_names.h"
#include "planner/outputs.h"
#include "planner/plan_making.h"
#include "planner/plan_pipeline.h"
#include "planner/plan_view.h"
#include "planner/run_time.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/host_log.h"
#include "tools/lens_options.h"
#include "tools/messages.h"
#include "tools/options.h"
#include "tools/preset_command.h"
#include "tools/read_inputs.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

using namespace tarvix_planner;

namespace {

struct PlanOptions {
    std::string config;
    std::string assembly;
    std::string lens;
    std::vector<std::string> settings;
    std::string output;
    // By row of PlanOutputs: whether its flag was given, or the file its option names.
    struct Asked {
        bool flag = false;
        std::string path;
    };
    std::vector<Asked> outputs = std::vector<Asked>(PlanOutputs().count);
    std::uint32_t from_shot = 0;
    std::string log;
    LensOptions camera;
    std::vector<bool> lens_given; // by row of StoredLensKeys: its option is on the command line
    std::string images = kDefaultImagePattern;
    std::uint32_t first_image = 1;
    std::uint32_t resume_image = 0; // 0: the numbers go on from --first-image
    DriveSpeeds speeds;
    bool check = false;
    PresetChoice preset;
};

std::string Title(const PlanOptions& o) {
    return PlanTitle(o.config, o.from_shot);
}

std::size_t IndexOf(const PlanOutput& row) {
    return static_cast<std::size_t>(&row - PlanOutputs().begin());
}

// Where `row` goes ("-" for standard output), or "" when it is not asked for.
std::string PathOf(const PlanOptions& o, const PlanOutput& row) {
    const PlanOptions::Asked& asked = o.outputs[IndexOf(row)];
    return row.printed ? (asked.flag ? "-" : "") : asked.path;
}

bool Asked(const PlanOptions& o, const PlanOutput& row) {
    return !PathOf(o, row).empty();
}

template <class Test> bool AnyAsked(const PlanOptions& o, Test test) {
    for (const PlanOutput& row : PlanOutputs())
        if (Asked(o, row) && test(row)) return true;
    return false;
}

bool IsPrinted(const PlanOutput& row) {
    return row.printed;
}

bool UsesLens(const PlanOutput& row) {
    return row.lens != LensUse::kNone;
}

bool NeedsTheLens(const PlanOutput& row) {
    return row.lens == LensUse::kNeeded;
}

bool ShowsCoverage(const PlanOutput& row) {
    return row.lens == LensUse::kCoverage;
}

bool ShowsRunTime(const PlanOutput& row) {
    return row.run_time;
}

bool NamesImages(const PlanOutput& row) {
    return row.names_images;
}

// The outputs `test` picks, in the order of the help, named for a note: "the summary", or
// with the option "the summary (--summary)".
template <class Test> void AddNames(Test test, bool with_option, std::vector<std::string>& names) {
    for (const PlanOutput* row : ListingOrder())
        if (test(*row))
            names.push_back("the " + std::string(row->what) +
                            (with_option ? std::string(" (") + row->option + ")" : ""));
}

std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// The script goes to standard output unless it has a file, or a printed output has the output.
std::string ScriptOutput(const PlanOptions& o) {
    return !o.output.empty() ? o.output : (AnyAsked(o, IsPrinted) ? "" : "-");
}

std::vector<Output> OutputsOf(const PlanOptions& o) {
    std::vector<Output> outputs = {{ScriptOutput(o), "script"}};
    for (const PlanOutput& row : PlanOutputs()) outputs.push_back({PathOf(o, row), row.what});
    outputs.push_back({o.log, "log"});
    return outputs;
}

Refusal NeedsLens(const std::string& option) {
    return Refusal(option + ": give the lens with --focal and --sensor (and --projection unless "
                            "it is rectilinear)");
}

// The lens data and the names are read before anything is written, so that a mistake in them
// leaves no file half made.
struct Camera {
    std::unique_ptr<Lens> lens;
    std::unique_ptr<ImageNames> names;
};

// The lens of the command line over the one stored in the configuration, which is read only
// where an output or --check uses the lens; none when neither gives one.
std::unique_ptr<Lens> LensOf(const PlanOptions& o, const std::string& config_text) {
    const bool used = AnyAsked(o, UsesLens) || o.check;
    const StoredLens stored =
        o.config.empty() || !used ? StoredLens() : ReadStoredLens(o.config, config_text, Printed());
    if (stored.empty())
        return o.camera.Given() ? std::make_unique<Lens>(ReadLensText(o.camera)) : nullptr;
    const LensText lens = LensOver(stored, o.camera, o.lens_given, o.config, Printed());
    if (!lens.Given()) return nullptr;
    try {
        return std::make_unique<Lens>(ReadLensText(lens));
    } catch (const Refusal& e) {
        const bool options =
            std::find(o.lens_given.begin(), o.lens_given.end(), true) != o.lens_given.end();
        throw Refusal(o.config + ": the lens stored there" +
                      (options ? " with the lens options given: " : ": ") + e.what());
    }
}

Camera CameraOf(const PlanOptions& o, const std::string& config_text) {
    Camera camera;
    camera.lens = LensOf(o, config_text);
    for (const PlanOutput& row : PlanOutputs())
        if (Asked(o, row) && NeedsTheLens(row) && !camera.lens) throw NeedsLens(row.option);
    if (o.resume_image > 0 && o.from_shot == 0)
        throw Refusal("--resume-image: give it with --from-shot, for the images after a resume");
    if (AnyAsked(o, NamesImages))
        camera.names = std::make_unique<ImageNames>(o.images, o.first_image, "--images");
    if (camera.lens && !AnyAsked(o, UsesLens) && !o.check) {
        // What cannot be made without the lens is named by its option.
        std::vector<std::string> users;
        AddNames(NeedsTheLens, true, users);
        AddNames(ShowsCoverage, false, users);
        PrintNote("the lens data serve " + Listed(users) +
                  " and --check, none of which is asked for");
    }
    if (o.check && !camera.lens) throw NeedsLens("--check");
    return camera;
}

// The drives' speeds serve the run time that outputs show.
void CheckSpeeds(const PlanOptions& o) {
    CheckDriveSpeeds(o.speeds);
    if (o.speeds.Given() && !AnyAsked(o, ShowsRunTime)) {
        std::vector<std::string> users;
        AddNames(ShowsRunTime, true, users);
        PrintNote("the drives' speeds serve " + Listed(users) + ", which is not asked for");
    }
}

// What the plan's outputs need of the command line.
PlanRequest RequestOf(const PlanOptions& o, const Camera& camera, const Preset* preset) {
    PlanRequest request;
    request.configuration = o.config;
    request.preset = preset;
    request.from_shot = o.from_shot;
    request.lens = camera.lens.get();
    request.coverage = AnyAsked(o, ShowsCoverage) || o.check;
    request.speeds = o.speeds;
    request.run_times = AnyAsked(o, ShowsRunTime);
    request.names = camera.names.get();
    request.resume_image = o.resume_image;
    return request;
}

// Writes `row`'s output as it is rendered, piece by piece.
OutputWriter RenderWriter(const PlanOutput& row, const RenderInput& input) {
    return [&row, &input](const std::function<void(const char*, std::size_t)>& write) {
        row.render(input,
                   [&write](const std::string& piece) { write(piece.data(), piece.size()); });
    };
}

// Whether the frames of the whole panorama leave a hole, for --check.
bool WritePlanViews(const PlanOptions& o, const MadePlan& made, OutputSet& outputs) {
    const RenderInput input = made.Input();
    // What is printed comes after the files.
    for (const bool printed : {false, true})
        for (const PlanOutput& row : PlanOutputs())
            if (row.printed == printed && Asked(o, row))
                outputs.Add(PathOf(o, row), RenderWriter(row, input), row.what);
    if (o.check)
        for (const std::string& gap : made.GapTexts()) PrintWarning(gap);
    return !made.coverage.gaps.empty();
}

// The ops of a large plan are a great many small blocks, which the allocator keeps once they
// are freed, while the large blocks of the coverage and the outputs are mapped afresh beside
// them: handing those pages back keeps the peak to what is held at once.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

// The one way a log file is opened: named by the user on the command line. The library opens
// it as a host's run would, and the tool records the plan in it.
void LogPlan(CTarvixConfig& config, const PlanOptions& o, std::uint32_t ops) {
    HostLog log(config, o.log);
    log.Write(Printf("tarvix plan %s: %u ops\n", Title(o).c_str(), static_cast<unsigned>(ops)));
    log.Close();
}

int RunPlan(const PlanOptions& o) {
    CheckDistinctOutputs(OutputsOf(o));
    const std::string config_text = o.config.empty() ? "" : ReadFile(o.config, "configuration");
    const Camera camera = CameraOf(o, config_text);
    CheckSpeeds(o);
    const auto config = ConfigurationWithSettings(
        o.config, o.config.empty() ? nullptr : &config_text, o.settings, Printed());
    LoadHeadFiles(o.config, o.assembly, o.lens, *config);

    const std::unique_ptr<Preset> preset = ChosenPreset(o.preset);

    CTarvixScript plan;
    const PlanRequest request = RequestOf(o, camera, preset.get());
    MadePlan made =
        ReadPlan(*config, plan, request, [](const std::string& note) { PrintNote(note); });
    const std::uint32_t ops = plan.GetOpCnt();
    // Every output is made before the first is written, and the log is known to open. The
    // script is made first, so that its ops can go before the coverage and the other outputs
    // are made; it still comes after them.
    OutputSet outputs;
    const std::string script_to = ScriptOutput(o);
    const OutputWriter script = [&plan](const auto& write) {
        StreamSaved([&plan](void* s) { plan.Save(s); }, write);
    };
    if (!script_to.empty()) outputs.Add(script_to, script, "script", Turn::kLast);
    plan.ClearOps();
    ReturnFreedMemory();
    MeasureCoverage(made, request);
    const bool gaps = WritePlanViews(o, made, outputs);
    if (!o.log.empty()) CheckLogOpens(o.log);
    // The entry is part of the command: a log that cannot take it leaves every file as it was.
    outputs.Commit([&] {
        if (!o.log.empty()) LogPlan(*config, o, ops);
    });
    return o.check && gaps ? kExitProblems : kExitOk;
}

// The options of the outputs that need the lens, or of those that do not, in the order of the
// help.
void AddOutputOptions(CLI::App* plan, PlanOptions& o, bool needing_lens) {
    for (const PlanOutput* row : ListingOrder()) {
        if (NeedsTheLens(*row) != needing_lens) continue;
        PlanOptions::Asked& asked = o.outputs[IndexOf(*row)];
        if (row->printed)
            plan->add_flag(row->option, asked.flag, row->help);
        else
            plan->add_option(row->option, asked.path, row->help);
    }
}

} // namespace

void AddPlanCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<PlanOptions>();
    CLI::App* plan = app.add_subcommand(
        "plan", "Generate the operation script of a configuration, with a summary, the shot "
                "positions and a picture of the plan");
    plan->add_option(
        "CONFIG", options->config,
        "Configuration file; without it, a new configuration as config defaults writes "
        "it, on a head with a pan drive (0) and a tilt drive (1)");
    AddPlanningInputs(plan, options->assembly, options->lens, options->settings);
    plan->add_option("-o,--output", options->output,
                     "Write the operation script to FILE (default: standard output)");
    // The outputs that need the lens come after the options that give it.
    AddOutputOptions(plan, *options, false);
    AddPresetOptions(plan, options->preset);
    plan->add_option("--from-shot", options->from_shot,
                     "Resume an interrupted run at shot N: bring the head there, then go on as "
                     "the full plan with its numbering; a bracketed tile or a sweep is shot "
                     "again from its first image, which a note names. The summary, the picture, "
                     "--check and the project still show the whole panorama, and mark what is "
                     "left")
        ->transform(WholeNumber(1, 0xFFFFFFFF));
    AddLensOptions(plan, options->camera, false);
    AddOutputOptions(plan, *options, true);
    plan->add_option("--images", options->images,
                     "Names of the images in the project, with one %d for the number")
        ->capture_default_str();
    plan->add_option("--first-image", options->first_image,
                     "Number of the first image in the project's names")
        ->capture_default_str()
        ->transform(WholeNumber(0, 0xFFFFFFFF));
    plan->add_option("--resume-image", options->resume_image,
                     "With --from-shot: number of the first image the resumed run takes, when "
                     "the camera's counter moved on (default: the numbers go on from "
                     "--first-image as if the run had not stopped)")
        ->transform(WholeNumber(1, 0xFFFFFFFF));
    plan->add_option("--pan-speed", options->speeds.pan,
                     "Speed of the pan drive in degrees per second at speed factor 1: the "
                     "summary adds the run time with the moves")
        ->transform(RealNumber());
    plan->add_option("--tilt-speed", options->speeds.tilt,
                     "Speed of the tilt drive in degrees per second at speed factor 1")
        ->transform(RealNumber());
    plan->add_flag("--check", options->check,
                   "Exit 1 when the frames leave a gap (needs the lens), naming each");
    plan->add_option("--log", options->log,
                     "Open FILE as the run's log file, as the library opens it for a host "
                     "(emptied first when debuglevel is negative, else appended to), and note "
                     "the plan in it; a logfile in the configuration is never opened");
    plan->callback([plan, options, &status] {
        options->lens_given = GivenLensOptions(*plan);
        status = RunPlan(*options);
    });
}

} // namespace tarvix_tool
