// The footprint work of long lenses over the whole sphere: fitting a grid at 400 mm and at
// 1200 mm on 36 x 24 (each growth of the grid searches its plan for holes), the summary with the
// check and the picture of a 600 mm sphere of 140 x 106 tiles (what `plan --summary --check
// --svg` makes of it) and of a dense grid of 7,420 tiles at 24 mm, and fitting a spherical
// preset at 24, 400 and 1200 mm (the page fits one in its worker while the user waits: 400 mm
// within half a second, 1200 mm within two). Each is timed five times, the best kept;
// seconds_per_tile shows whether the work grows faster than the grid.
#include <benchmark/benchmark.h>

#include <TARVIXsettings.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "planner/fit.h"
#include "planner/footprint.h"
#include "planner/plan_view.h"
#include "planner/preset_fit.h"
#include "planner/render/summary.h"
#include "planner/render/svg.h"

namespace {

using namespace tarvix_planner;

double Best(const std::vector<double>& runs) {
    return *std::min_element(runs.begin(), runs.end());
}

FitRequest SphereOf(double focal_mm) {
    FitRequest request;
    request.focal_mm = focal_mm;
    request.sensor_width_mm = 36;
    request.sensor_height_mm = 24;
    return request;
}

void PerTile(benchmark::State& state, double tiles) {
    state.counters["tiles"] = tiles;
    state.counters["seconds_per_tile"] = benchmark::Counter(
        tiles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FitSphere(benchmark::State& state) {
    const FitRequest request = SphereOf(static_cast<double>(state.range(0)));
    FitResult result;
    for (auto _ : state) {
        result = Fit(request);
        benchmark::DoNotOptimize(result.columns);
    }
    PerTile(state, static_cast<double>(result.images));
}

// The spherical preset grows its layouts by the frames' edges and has the coverage search the
// sphere for the few of the fewest shots; beside its shots, those of the grid with the
// library's reduction, which it should not exceed.
void FitPresetSphere(benchmark::State& state) {
    const FitRequest request = SphereOf(static_cast<double>(state.range(0)));
    PresetFitResult result;
    for (auto _ : state) {
        result = FitPreset(request, "");
        benchmark::DoNotOptimize(result.shots);
    }
    FitRequest reduced = request;
    reduced.reduction = true;
    const FitResult grid = Fit(reduced);
    state.counters["layouts_measured"] = result.layouts_measured;
    state.counters["grid_shots"] =
        static_cast<double>(grid.reduction ? grid.reduced_images : grid.images);
    PerTile(state, static_cast<double>(result.shots));
}

// The summary with the check and the picture of a grid of columns x rows from tilt low to
// high, for the lens of focal_mm on 36 x 24.
struct Grid {
    double focal_mm;
    unsigned columns, rows;
    double low, high;
};

void SummaryCheckAndPictureOf(benchmark::State& state, const Grid& grid) {
    const auto config = std::make_unique<CTarvixConfig>();
    config->assembly.horizontal_drive = 0;
    config->assembly.vertical_drive = 1;
    config->h_angle = 360;
    config->h_stopover_cnt = grid.columns;
    config->v_l_angle = grid.low;
    config->v_h_angle = grid.high;
    config->v_stopover_cnt = grid.rows;
    const LensData data = LensDataOf(SphereOf(grid.focal_mm));
    const Lens lens(data);
    std::uint64_t tiles = 0;
    for (auto _ : state) {
        CTarvixScript plan;
        config->ComputeOps(plan);
        const PlanView view = ViewPlan(plan, {config.get()});
        const Coverage coverage = CoverageOf(view, lens);
        ViewExtras extras;
        extras.lens = &lens;
        extras.coverage = &coverage;
        const std::string summary = RenderSummary(view, "sphere", extras);
        const std::string picture = RenderSvg(view, "sphere", extras);
        if (!coverage.gaps.empty()) state.SkipWithError("the grid has a hole");
        benchmark::DoNotOptimize(summary.data());
        benchmark::DoNotOptimize(picture.data());
        tiles = view.shots;
    }
    PerTile(state, static_cast<double>(tiles));
}

void SummaryCheckAndPicture(benchmark::State& state) {
    SummaryCheckAndPictureOf(state, {600, 140, 106, -90, 90});
}

// 7,420 tiles of a 24 mm lens, overlapping far: the picture's outlines and its views of the
// poles, more than the check, take the time.
void DenseSummaryCheckAndPicture(benchmark::State& state) {
    SummaryCheckAndPictureOf(state, {24, 106, 70, -60, 60});
}

BENCHMARK(FitSphere)
    ->Arg(400)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("best", Best)
    ->ReportAggregatesOnly(true);
BENCHMARK(FitPresetSphere)
    ->Arg(24)
    ->Arg(400)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("best", Best)
    ->ReportAggregatesOnly(true);
BENCHMARK(SummaryCheckAndPicture)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("best", Best)
    ->ReportAggregatesOnly(true);
BENCHMARK(DenseSummaryCheckAndPicture)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("best", Best)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
