// The plan as a whole: when a call regenerates, the mode resolution, the title and the passes;
// and the size budget that a plan must fit before it is built.
#ifndef TARVIX_PLAN_GENERATOR_H
#define TARVIX_PLAN_GENERATOR_H

#include "../common/memory_limit.h"
#include "plan_state.h"
#include "sinks.h"

namespace tarvix {

// What a plan may take of `left` bytes that a bound leaves: the rest after the host's margin,
// a fixed reserve and a fraction of `left` (see generator.cpp). kNoLimit stays kNoLimit.
std::uint64_t PlanShareOf(std::uint64_t left);

// At most 2^32 - 1 ops (what GetOpCnt can count), in no more bytes than the plan's share of
// the least that any bound leaves.
PlanBudget BudgetOf(const MemoryLeft& left);

// The budget of this machine as it is now: BudgetOf(QueryMemoryLeft()).
PlanBudget MachineBudget();

// The most ops a plan may have: what GetOpCnt can count.
inline constexpr std::uint64_t kMostOps = 0xFFFFFFFFu;

// A plan of at most this many bytes is built without asking what memory is left.
inline constexpr std::uint64_t kUnaskedPlanBytes = std::uint64_t{8} << 20;

// Resolves the modes against each other and against the drives, writing the result into the
// configuration. Returns the meander flag.
bool ResolveModes(CTarvixConfig& config);

// The ops of the whole plan (title and passes) into `state.sink`.
void EmitPlan(PlanState& state);

// The title, then repetitions + 1 passes, each opened by a wait for the user and filled by
// `pass` (given the pass's index), as every plan has them. Every pass must emit alike (sinks.h).
void EmitPasses(PlanState& state, IndexedBody pass);

// The size of the plan of a resolved configuration. Throws std::bad_alloc, having built
// nothing, when the plan exceeds `budget`.
PlanSize CountPlan(const CTarvixConfig& config, bool meander, const PlanBudget& budget);

// ComputeOps with the given budget, which never admits more ops than GetOpCnt can count.
void ComputePlan(CTarvixConfig& config, Script& script, const PlanBudget& budget);

// ComputeOps: with the machine's budget, asked for only when the plan exceeds
// kUnaskedPlanBytes.
void ComputeMachinePlan(CTarvixConfig& config, Script& script);

} // namespace tarvix

#endif
