// The picture of a plan (SVG): every place the head takes, and with the lens each frame's true
// footprint, framed to the field the frames cover.
#ifndef TARVIX_PLANNER_RENDER_SVG_H
#define TARVIX_PLANNER_RENDER_SVG_H

#include <functional>
#include <string>

#include "planner/plan_rows.h"
#include "planner/plan_view.h"

namespace tarvix_planner {

// An element a shot; a plan whose sweeps take more than this machine can hold that way is
// refused (Refusal) before any of it is made. Of a resumed run (extras.resumed_at) `view` is the
// whole plan, drawn with its own tile numbers and the tiles shot before the resume greyed, and
// `run` the resumed script's, whose counts and run time the subtitle gives as what is left.
std::string RenderSvg(const PlanView& view, const std::string& title,
                      const ViewExtras& extras = {});
std::string RenderSvg(const PlanView& view, const std::string& title, const ViewExtras& extras,
                      const PlanView& run);
// The picture handed to `sink` in pieces as it is made, so that it is never held whole.
using SvgSink = std::function<void(const std::string& piece)>;
void RenderSvg(const PlanView& view, const std::string& title, const ViewExtras& extras,
               const PlanView& run, const SvgSink& sink);

} // namespace tarvix_planner

#endif
