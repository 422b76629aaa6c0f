// A spherical preset for a lens: rows chosen by the frames' footprints, each with the fewest
// columns that close it with the overlap asked, so that rows toward the poles take fewer
// frames than a grid's; neighbouring rows staggered by half a column where that saves frames
// or overlap, and a single frame at each pole where it closes the pole.
//
// Model: rows stand evenly between their end rows, the end rows as far from the poles as a
// pole's frame (its narrower half angle) or, without one, the end row's own frames reaching
// over the pole allow, and the spacings loaded alike. Every layout of the fewest rows that the
// model allows and one more, with and without pole frames and staggering, is first grown by
// the frames' edges alone (RowReach, footprint.h; with pole frames only where a pole's frame
// can overlap the end rows as asked): rows whose edges overlap too little stand nearer, down
// to evenly, and then take a row more. Such layouts soon stand alike, and each is grown once. They
// are then checked, from the fewest shots up, as the grid's fit checks its grid (fit.h): on its
// frames, by the coverage engine, over the whole sphere, its overlaps measured as the summary
// measures them. A row with a hole or too little overlap takes a column more; holes over a pole
// move the end rows toward it; rows that overlap too little stand nearer or take a row more, and
// the edges grow it again. Layouts of more shots than one that held are not checked, so that a long
// lens's few thousand frames are searched once or twice. The preset is the checked layout of the
// fewest frames, of the larger overlap between rows among those checked.
#ifndef TARVIX_PLANNER_PRESET_FIT_H
#define TARVIX_PLANNER_PRESET_FIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "planner/fit.h"
#include "planner/plan_view.h"
#include "planner/preset.h"

namespace tarvix_planner {

struct PresetRow {
    double tilt = 0;
    std::uint32_t columns = 0;
    double first_pan = 0; // 0, or half a column's step for a staggered row
    bool pole = false;    // one frame at a pole
};

struct PresetFitResult {
    Preset preset;
    std::vector<PresetRow> rows; // from the nadir up, as the preset shoots them
    std::uint64_t shots = 0;
    // As the coverage engine measures them; NaN where there is none (a single row, the poles).
    double least_h_overlap = 0, least_v_overlap = 0;
    bool staggered = false;
    std::uint32_t layouts_measured = 0; // plans the coverage engine checked
};

// The preset for the lens of `request` over the whole sphere, named `name` (a name of the
// lens when empty). Throws Refusal for a request that is not of the whole sphere, for what
// CheckFitRequest refuses, and when no layout up to 360 rows or columns covers the sphere.
PresetFitResult FitPreset(const FitRequest& request, const std::string& name);

// The places as a plan's view, one frame a tile in their order, as the coverage engine reads a
// plan.
PlanView ViewOfPlaces(const std::vector<PresetPlace>& places);

// "nadir + 5@-45 + 7@0 + 5@45 (staggered) + zenith": the rows, lowest first; of more than 12
// rows, the 4 at each end and "N rows of up to C" for those between.
std::string PresetRowsText(const PresetFitResult& fit);

} // namespace tarvix_planner

#endif
