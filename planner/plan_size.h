// How large a configuration's plan is, counted by the library's own plan count before (or
// instead of) generating it, and whether the tool can hold it with its own views of it in the
// memory that is left.
#ifndef TARVIX_PLANNER_PLAN_SIZE_H
#define TARVIX_PLANNER_PLAN_SIZE_H

#include <cstdint>
#include <string>

#include <TARVIXsettings.h>

namespace tarvix_planner {

struct PlanSize {
    std::uint64_t ops = 0;
    std::uint64_t bytes = 0;      // of the ops in memory, as the library counts them
    std::uint64_t view_bytes = 0; // the most that reading them back (plan_view.h) takes
    std::string counts;           // the counts that make it, for people
};

// Works before and after ComputeOps: the count resolves the modes on a copy of `config`.
// Throws Refusal for a row count that no plan can have.
PlanSize CountPlanSize(const CTarvixConfig& config);

// The size of a plan of stop-and-shoot tiles that was counted otherwise (a preset's), from its
// counts of ops, heap bytes and shots; `counts` says what makes it.
PlanSize SizeOfStopTiles(const CTarvixConfig& config, std::uint64_t ops, std::uint64_t bytes,
                         std::uint64_t shots, const std::string& counts);

// What `tarvix plan` holds at once for the plan: the ops and the view of them; of a resumed
// plan, whose ops move into the resume, a view of the resume too.
std::uint64_t HeldBytes(const PlanSize& size, bool resumed);

// Throws Refusal naming the plan's size when a script cannot count its ops, or when the
// memory left cannot hold HeldBytes. The memory is asked for only for a plan large enough.
void CheckRoomForPlan(const PlanSize& size, bool resumed);

// The refusal of CheckRoomForPlan, for a plan that the library could not build after all.
[[noreturn]] void RefusePlan(const PlanSize& size, bool resumed);

// Whether `bytes` more fit in the memory left for the plan's work; the memory is asked for only
// beyond what is built without asking, as for a plan.
bool FitsInMemoryLeft(std::uint64_t bytes);
// The memory left for it, in bytes, as the refusals name it.
std::uint64_t MemoryLeft();
// Whole MiB, rounded up or down.
unsigned long long MiB(std::uint64_t bytes, bool up);

} // namespace tarvix_planner

#endif
