// A plan that picks up an interrupted run: the head is first brought to where the full plan
// stands at a shot, then the full plan goes on from that shot's tile with its numbering.
#ifndef TARVIX_PLANNER_PLAN_RESUME_H
#define TARVIX_PLANNER_PLAN_RESUME_H

#include <cstdint>
#include <string>

#include <TARVIXsettings.h>

#include "planner/plan_view.h"

namespace tarvix_planner {

// The shot a resume at shot `shot` of `view` starts at: the first of the tile or sweep that
// takes it, for a tile's bracketed series and a sweep are shot whole. 0 when `view` takes no
// shot numbered `shot`.
std::uint64_t ResumeStart(const PlanView& view, std::uint64_t shot);

// Fills `resumed` (emptied first) from `full` and returns the number of the shot it starts
// at, ResumeStart's. When that is an earlier shot, `why_earlier` (if given) is set to a
// note for the user that says why, else emptied. Throws Refusal when `full` takes no shot
// numbered `shot`.
std::uint64_t ResumeAtShot(const CTarvixScript& full, std::uint32_t shot, CTarvixScript& resumed,
                           std::string* why_earlier = nullptr);
// The same from `view`, the view of `full` made already (with its shots numbered from 1), so
// that a large plan is not viewed twice.
std::uint64_t ResumeAtShot(const CTarvixScript& full, const PlanView& view, std::uint32_t shot,
                           CTarvixScript& resumed, std::string* why_earlier = nullptr);
// The same, but the ops from the resume's tile on move from `full` into `resumed` rather than
// being copied, so that a large plan is held once: `full` keeps only the ops before them.
std::uint64_t ResumeTakingOps(CTarvixScript& full, const PlanView& view, std::uint32_t shot,
                              CTarvixScript& resumed, std::string* why_earlier = nullptr);

} // namespace tarvix_planner

#endif
