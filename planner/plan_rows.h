// What the renderers of a plan share: its rows and places as the first pass takes them, what
// the user knows beyond the plan, and the room a rendered text may take.
#ifndef TARVIX_PLANNER_PLAN_ROWS_H
#define TARVIX_PLANNER_PLAN_ROWS_H

#include <cstdint>
#include <string>
#include <vector>

#include "planner/footprint.h"
#include "planner/lens_model.h"
#include "planner/plan_view.h"

namespace tarvix_planner {

struct PlanRow {
    Angle tilt;
    std::uint32_t columns = 0;
    std::vector<Angle> pans; // of its places, in shooting order
};

// The rows of the first pass in shooting order, with the places each takes (a sweep's images
// each at its own place).
std::vector<PlanRow> RowsOf(const PlanView& view);
// The tiles as the views count them: a sweep's images each one, a stop tile one.
std::uint64_t PositionsOf(const Tile& tile);
std::uint64_t PositionsOf(const PlanView& view);

// What the user knows beyond the plan. With the lens the picture draws each frame's true
// footprint, framed to the field the frames cover, and the summary gives the overlaps and the
// holes of `coverage` (made by CoverageOf for that lens); with the drives' speeds the summary
// gives the run time the moves take too. Without them the views are the plan's alone.
//
// A plan with sweeps has no least run time without the drives' speeds, for the sweeps take what
// their angles take at those speeds: `sweeps_run_time` is the timed waits and the sweeps.
struct ViewExtras {
    const Lens* lens = nullptr;
    const Coverage* coverage = nullptr;
    Seconds run_time;        // estimated, moves included
    Seconds sweeps_run_time; // of a plan with sweeps: its waits and its sweeps, without moves
    std::vector<std::string> notes; // settings the plan does not use as given
    std::uint64_t resumed_at = 0;   // the first shot of a resumed run; 0 for a whole run
};

// What a resumed run has left of the whole plan `whole`, whose part from its first shot is
// `run`: the number (1-based, as the views count tiles) of the first tile left.
std::uint64_t FirstTileLeft(const PlanView& whole, const PlanView& run);

// The least run time as the views show it: "0:01:02 (62 s)" (with the seconds when `seconds`),
// or for a plan with sweeps and no speeds the speeds the sweeps' time needs.
std::string LeastRunTimeText(const PlanView& view, const ViewExtras& extras, bool seconds);

// Throws Refusal naming `what` when `count` lines of about `line_bytes` would not fit the
// memory a plan may take on this machine.
void CheckRoomFor(std::uint64_t count, std::uint64_t line_bytes, const char* what);

} // namespace tarvix_planner

#endif
