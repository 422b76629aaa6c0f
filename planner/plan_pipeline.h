// The plan pipeline every front end runs: from a configuration with its assembly to all that an
// output of the plan is rendered from. A front end reads its own inputs, calls MakePlan, and
// writes what the output rows render of it.
#ifndef TARVIX_PLANNER_PLAN_PIPELINE_H
#define TARVIX_PLANNER_PLAN_PIPELINE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <TARVIXsettings.h>

#include "planner/image_names.h"
#include "planner/outputs.h"
#include "planner/plan_making.h"
#include "planner/preset.h"
#include "planner/run_time.h"

namespace tarvix_planner {

struct PlanRequest {
    std::string configuration;      // its name, as the title shows it; "" for the default one
    const Preset* preset = nullptr; // planned in place of the configuration's grid; not owned
    std::uint32_t from_shot = 0;    // 0: the whole run
    const Lens* lens = nullptr;     // none: no output that needs the lens is made; not owned
    bool coverage = true;           // measure the coverage, with the lens
    DriveSpeeds speeds;
    bool run_times = true;             // show the run times, as far as the speeds give them
    const ImageNames* names = nullptr; // none: no output names the images; not owned
    std::uint32_t resume_image = 0;    // of a resume: the first image's number; 0: as planned
};

// What the outputs are rendered from. Input() points into it and at the request's lens, so it
// outlives what is rendered of it.
struct MadePlan {
    PlanViews views;
    std::string title;
    std::string preset; // the name of the preset planned; none for a grid
    ViewExtras extras;  // its coverage given by Input(), when `measured`
    std::unique_ptr<ImageNames> names;
    bool measured = false; // whether `coverage` was measured
    Coverage coverage;
    Seconds exposure;

    RenderInput Input() const;
    // Each gap of the coverage as --check names it: "gap ...".
    std::vector<std::string> GapTexts() const;
};

// Fills `plan` with the ops of `config` (its preset's, when the request names one), resumed at
// the request's shot, and gives the views and what the outputs need of them. `note` hears,
// as they arise, the settings the plan does not use and why a resume starts earlier than
// asked. Throws Refusal as GeneratePlan and ResumeAtShot do.
MadePlan MakePlan(CTarvixConfig& config, CTarvixScript& plan, const PlanRequest& request,
                  const std::function<void(const std::string&)>& note);

// MakePlan in its two steps, for a front end that writes the script and lets its ops go before
// the coverage is measured, so that the two are never held at once: ReadPlan does all that
// reads the plan's ops, MeasureCoverage the rest.
MadePlan ReadPlan(CTarvixConfig& config, CTarvixScript& plan, const PlanRequest& request,
                  const std::function<void(const std::string&)>& note);
void MeasureCoverage(MadePlan& made, const PlanRequest& request);

} // namespace tarvix_planner

#endif
