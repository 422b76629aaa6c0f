#include "planner/plan_pipeline.h"

#include "planner/preset_plan.h"

namespace tarvix_planner {

RenderInput MadePlan::Input() const {
    RenderInput input;
    input.view = &views.whole;
    input.run = &views.run();
    input.title = title;
    input.extras = extras;
    if (measured) input.extras.coverage = &coverage;
    input.names = names.get();
    input.exposure = exposure;
    input.preset = preset;
    return input;
}

std::vector<std::string> MadePlan::GapTexts() const {
    std::vector<std::string> texts;
    for (const Gap& gap : coverage.gaps) texts.push_back("gap " + GapText(coverage, gap));
    return texts;
}

MadePlan ReadPlan(CTarvixConfig& config, CTarvixScript& plan, const PlanRequest& request,
                  const std::function<void(const std::string&)>& note) {
    MadePlan made;
    const bool resumed = request.from_shot > 0;
    if (request.preset) {
        made.extras.notes = GeneratePresetPlan(config, *request.preset, plan, resumed);
        made.preset = request.preset->name;
    } else {
        made.extras.notes = GeneratePlan(config, plan, resumed);
    }
    for (const std::string& text : made.extras.notes) note(text);
    std::string why_earlier;
    made.views = ViewAndResume(plan, config, request.from_shot, &why_earlier);
    if (!why_earlier.empty()) note(why_earlier);

    made.title = PlanTitle(request.configuration, request.from_shot);
    made.extras.resumed_at = made.views.resumed_at;
    made.extras.lens = request.lens;
    if (request.names) {
        made.names = std::make_unique<ImageNames>(*request.names);
        if (request.resume_image > 0)
            made.names->RenumberFrom(made.views.resumed_at - 1, request.resume_image);
    }
    made.exposure = ExposureOf(config);
    if (request.run_times) AddRunTimes(plan, made.views.run(), config, request.speeds, made.extras);
    return made;
}

void MeasureCoverage(MadePlan& made, const PlanRequest& request) {
    if (!request.lens || !request.coverage) return;
    made.coverage = CoverageOf(made.views.whole, *request.lens);
    made.measured = true;
}

MadePlan MakePlan(CTarvixConfig& config, CTarvixScript& plan, const PlanRequest& request,
                  const std::function<void(const std::string&)>& note) {
    MadePlan made = ReadPlan(config, plan, request, note);
    MeasureCoverage(made, request);
    return made;
}

} // namespace tarvix_planner
