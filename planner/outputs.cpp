#include "planner/outputs.h"

#include <algorithm>

#include "planner/refusal.h"
#include "planner/render/csv.h"
#include "planner/render/papywizard.h"
#include "planner/render/pto.h"
#include "planner/render/summary.h"
#include "planner/render/svg.h"

namespace tarvix_planner {

namespace {

const PlanView& RunOf(const RenderInput& input) {
    return input.run != nullptr ? *input.run : *input.view;
}

void Positions(const RenderInput& input, const TextSink& sink) {
    sink(RenderPositionsCsv(RunOf(input)));
}

void Picture(const RenderInput& input, const TextSink& sink) {
    RenderSvg(*input.view, input.title, input.extras, RunOf(input), sink);
}

void Summary(const RenderInput& input, const TextSink& sink) {
    sink(RenderSummary(*input.view, input.title, input.extras, RunOf(input)));
}

void Project(const RenderInput& input, const TextSink& sink) {
    if (input.extras.lens == nullptr || input.names == nullptr)
        throw Refusal("the project needs the lens and the names of the images");
    sink(RenderPto(*input.view, *input.extras.lens, *input.names, {input.title, input.exposure}));
}

void Shooting(const RenderInput& input, const TextSink& sink) {
    if (input.extras.lens == nullptr) throw Refusal("the Papywizard file needs the lens");
    sink(RenderPapywizard(*input.view, *input.extras.lens,
                          {input.title, input.exposure, input.extras.coverage, input.preset}));
}

constexpr PlanOutput kOutputs[] = {
    {"--positions",
     "Write one CSV row per shot (each exposure of a tile, each image of a sweep) after a '#' "
     "line of units: shot (as --from-shot counts), kind (stop, or sweep for an image at its "
     "nominal place along a sweep), pan and tilt (degrees; pan positive clockwise seen from "
     "above, tilt positive up), exposure (nominal, s: exposure-time with the bracket offset), "
     "hold (s the head holds the position after the release; empty for a sweep image), bracket "
     "(1 = first exposure of the tile)",
     "positions", "Positions (CSV)", "plan.csv", false, LensUse::kNone, false, false, Positions},
    {"--svg", "Write a picture of the plan (SVG)", "picture", "Picture (SVG)", "plan.svg", false,
     LensUse::kCoverage, false, false, Picture},
    {"--summary",
     "Print rows, tiles, shots (every image of a sweep counted), sweeps, passes, ops and the "
     "least run time instead of the script (the script still goes to -o FILE); with the lens, "
     "the overlaps and any gap",
     "summary", "Summary (text)", "plan-summary.txt", true, LensUse::kCoverage, true, false,
     Summary},
    {"--pto",
     "Write a Hugin project (.pto) with every image where the plan takes it; needs the lens "
     "(--focal, --sensor)",
     "project", "Hugin project", "plan.pto", false, LensUse::kNeeded, false, true, Project},
    {"--papywizard",
     "Write a Papywizard shooting file (XML): the lens, sensor, orientation, overlap and "
     "bracketing, and every image in shooting order with its bracket and where the plan takes "
     "it (yaw = pan, pitch = tilt); needs the lens (--focal, --sensor)",
     "Papywizard file", "Papywizard file", "plan.xml", false, LensUse::kNeeded, false, false,
     Shooting},
};

} // namespace

PlanOutputList PlanOutputs() {
    return {kOutputs, sizeof kOutputs / sizeof kOutputs[0]};
}

std::string Rendered(const PlanOutput& row, const RenderInput& input) {
    std::string text;
    row.render(input, [&text](const std::string& piece) { text += piece; });
    return text;
}

std::vector<const PlanOutput*> ListingOrder() {
    std::vector<const PlanOutput*> rows;
    for (const PlanOutput& row : PlanOutputs()) rows.push_back(&row);
    std::stable_partition(rows.begin(), rows.end(),
                          [](const PlanOutput* row) { return row->printed; });
    return rows;
}

} // namespace tarvix_planner
