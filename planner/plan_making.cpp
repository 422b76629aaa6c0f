#include "planner/plan_making.h"

#include <cmath>
#include <new>
#include <utility>

#include "planner/plan_size.h"
#include "planner/resume.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

// The settings that the library's resolution of the modes may set aside.
struct AskedModes {
    bool quickshot, twister;
    std::uint32_t bracketing, columns, rows;
    double h_limit;
};

AskedModes AskedModesOf(const CTarvixConfig& config) {
    return {config.quickshot,      config.twister,        config.bracketing,
            config.h_stopover_cnt, config.v_stopover_cnt, config.h_limit};
}

bool HasPanDrive(const CTarvixConfig& config) {
    return config.assembly.horizontal_drive != -1;
}
bool HasTiltDrive(const CTarvixConfig& config) {
    return config.assembly.vertical_drive != -1;
}

// Why the library set twister aside, as it resolves the modes: a twisting limit, or a drive
// missing; "" when none of those did.
std::string TwisterDroppedBy(const AskedModes& asked, const CTarvixConfig& planned) {
    std::vector<std::string> reasons;
    if (!(asked.h_limit == -1.0))
        reasons.push_back("h-limit=" + FormatNumber(asked.h_limit) + " limits the twisting");
    if (!HasPanDrive(planned))
        reasons.emplace_back("the assembly has no pan drive (horizontal_drive)");
    if (!HasTiltDrive(planned))
        reasons.emplace_back("the assembly has no tilt drive (vertical_drive)");
    std::string text;
    for (const std::string& reason : reasons) text += (text.empty() ? "" : " and ") + reason;
    return text;
}

// `planned` is the configuration as the library left it, its modes resolved.
std::vector<std::string> UnusedSettings(const AskedModes& asked, const CTarvixConfig& planned) {
    std::vector<std::string> notes;
    if (asked.twister && !planned.twister) {
        const std::string dropped_by = TwisterDroppedBy(asked, planned);
        if (!dropped_by.empty())
            notes.push_back(dropped_by + ": twister=true is not used");
        else if (planned.quickshot)
            notes.push_back("with one row, twister=true becomes quickshot=true, which sweeps "
                            "the row");
    }
    if (asked.quickshot && asked.twister && planned.twister)
        notes.push_back("twister=true wins over quickshot=true: the plan sweeps each pass as one "
                        "twister, and quickshot is not used");
    if (asked.bracketing > 1 && (planned.quickshot || planned.twister))
        notes.push_back(Printf("%s takes one image at each place: bracketing=%u is not used",
                               planned.twister ? "twister=true" : "quickshot=true",
                               asked.bracketing));
    if (asked.columns > 1 && !HasPanDrive(planned))
        notes.push_back(Printf("the assembly has no pan drive (horizontal_drive): the columns of "
                               "h-stopover-cnt=%u collapse to one",
                               asked.columns));
    if (asked.rows > 1 && !HasTiltDrive(planned))
        notes.push_back(Printf("the assembly has no tilt drive (vertical_drive): the rows of "
                               "v-stopover-cnt=%u collapse to one",
                               asked.rows));
    return notes;
}

} // namespace

void UsePanTiltHead(CTarvixAssembly& assembly) {
    assembly.horizontal_drive = 0;
    assembly.vertical_drive = 1;
}

std::vector<std::string> GeneratePlan(CTarvixConfig& config, CTarvixScript& plan, bool resumed) {
    const PlanSize size = CountPlanSize(config);
    CheckRoomForPlan(size, resumed);
    const AskedModes asked = AskedModesOf(config);
    try {
        config.ComputeOps(plan);
    } catch (const std::bad_alloc&) {
        plan.ClearOps();
        RefusePlan(size, resumed);
    }
    return UnusedSettings(asked, config);
}

std::string PlanTitle(const std::string& configuration, std::uint32_t from_shot) {
    std::string title = configuration.empty() ? "default configuration" : Printable(configuration);
    if (from_shot > 0) title += Printf(", resumed at shot %u", from_shot);
    return title;
}

Seconds ShownRunTime(const CTarvixScript& plan, const CTarvixConfig& config,
                     const DriveSpeeds& speeds) {
    return {true, std::round(EstimateRunTime(plan, config, speeds) / 100) / 10};
}

PlanViews ViewAndResume(CTarvixScript& plan, const CTarvixConfig& config, std::uint32_t from_shot,
                        std::string* why_earlier) {
    PlanViews views;
    PlanOrigin origin;
    origin.config = &config;
    views.whole = ViewPlan(plan, origin);
    if (from_shot == 0) return views;
    CTarvixScript resumed;
    origin.first_shot = ResumeTakingOps(plan, views.whole, from_shot, resumed, why_earlier);
    // The resumed ops take the place of what is left of the full plan, which goes with
    // `resumed`: copies would hold a large plan three times over.
    std::swap(plan.first, resumed.first);
    std::swap(plan.last, resumed.last);
    plan.modified = true;
    resumed.ClearOps();
    views.left = ViewPlan(plan, origin);
    views.resumed_at = origin.first_shot;
    return views;
}

void AddRunTimes(const CTarvixScript& plan, const PlanView& view, const CTarvixConfig& config,
                 const DriveSpeeds& speeds, ViewExtras& extras) {
    if (!speeds.Given()) return;
    extras.run_time = ShownRunTime(plan, config, speeds);
    if (view.sweeps > 0)
        extras.sweeps_run_time = {
            true, std::round(EstimateRunTime(plan, config, speeds, false) / 100) / 10};
}

Seconds ExposureOf(const CTarvixConfig& config) {
    if (config.exposure_time < 0) return {};
    return {true, config.exposure_time};
}

} // namespace tarvix_planner
