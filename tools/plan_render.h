// The views of a plan for people and programs: the summary table, the shot list as CSV and
// the picture as SVG.
#ifndef TARVIX_TOOL_PLAN_RENDER_H
#define TARVIX_TOOL_PLAN_RENDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "plan_view.h"

namespace tarvix_tool {

struct PlanRow {
    Angle tilt;
    std::uint32_t columns = 0;
};

// The rows of the first pass in shooting order, with the images each takes (sweeps count the
// positions they cover).
std::vector<PlanRow> RowsOf(const PlanView& view);
std::uint64_t PositionsOf(const PlanView& view);

std::string RenderSummary(const PlanView& view, const std::string& title);
std::string RenderPositionsCsv(const PlanView& view);
std::string RenderSvg(const PlanView& view, const std::string& title);

} // namespace tarvix_tool

#endif
