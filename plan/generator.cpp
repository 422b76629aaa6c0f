// The plan as a whole: regeneration check, emptying, mode resolution, the size check, title
// and passes. The shots are numbered by the appending sink (sinks.cpp).
#include "generator.h"

#include <algorithm>
#include <limits>
#include <new>

#include "grid.h"
#include "sweeps.h"

namespace tarvix {

namespace {

constexpr char kTitle[] = "Automatic generated script for TARVIXcompact";

// The host's margin on every bound. The reserve is for what the host does next beside the
// plan: stacks, libraries loaded late, the allocator's own arenas and a few buffers. The
// fraction covers what the count cannot see: the host's heap fragmentation, page tables, and
// other processes (of the machine, or of the same control group) that keep growing meanwhile.
constexpr std::uint64_t kHostReserve = std::uint64_t{32} << 20;
constexpr std::uint64_t kHostFractionDivisor = 8;

bool NoHorizontalDrive(const CTarvixConfig& c) {
    return c.assembly.horizontal_drive == -1;
}

bool NoVerticalDrive(const CTarvixConfig& c) {
    return c.assembly.vertical_drive == -1;
}

struct ModeRule {
    bool (*applies)(const CTarvixConfig&);
    void (*apply)(CTarvixConfig&);
};

// Run in this order; each rule sees what the ones before it wrote.
const ModeRule kModeRules[] = {
    {[](const CTarvixConfig& c) { return c.v_l_angle == c.v_h_angle; },
     [](CTarvixConfig& c) { c.v_stopover_cnt = 1; }},
    {NoHorizontalDrive, [](CTarvixConfig& c) { c.h_stopover_cnt = 1; }},
    {NoVerticalDrive, [](CTarvixConfig& c) { c.v_stopover_cnt = 1; }},
    {[](const CTarvixConfig& c) { return !(c.h_limit == -1.0); },
     [](CTarvixConfig& c) { c.twister = false; }},
    {NoVerticalDrive,
     [](CTarvixConfig& c) {
         c.twister = false;
         c.columnwise = false;
     }},
    {NoHorizontalDrive, [](CTarvixConfig& c) { c.twister = false; }},
    {[](const CTarvixConfig& c) { return c.twister && c.v_stopover_cnt == 1; },
     [](CTarvixConfig& c) {
         c.quickshot = true;
         c.twister = false;
     }},
    {[](const CTarvixConfig& c) { return c.twister; },
     [](CTarvixConfig& c) {
         c.quickshot = false;
         c.columnwise = false;
     }},
};

PlanOp Title() {
    PlanOp title = Named(Script::op_message, kTitle);
    title.arg1 = WholeArg(0);
    return title;
}

// How a pass walks the panorama. A new kind is chosen in PassKindOf and emitted in
// EmitPassBody; its pieces keep the rules of PlanSink.
enum class PassKind { twister, rows, quickshot_rows, columns, quickshot_columns };

// Of a configuration whose modes are resolved, which leaves twister without quickshot.
PassKind PassKindOf(const CTarvixConfig& c) {
    if (c.twister) return PassKind::twister;
    if (c.columnwise) return c.quickshot ? PassKind::quickshot_columns : PassKind::columns;
    return c.quickshot ? PassKind::quickshot_rows : PassKind::rows;
}

void EmitPassBody(PlanState& state, PassKind kind) {
    switch (kind) {
    case PassKind::twister:
        return EmitTwisterPass(state);
    case PassKind::rows:
        return EmitRowMajor(state, EmitStopAndShootRow);
    case PassKind::quickshot_rows:
        return EmitRowMajor(state, EmitQuickshotRow);
    case PassKind::columns:
        return EmitColumnMajor(state, EmitStopAndShootColumn);
    case PassKind::quickshot_columns:
        return EmitColumnMajor(state, EmitQuickshotColumn);
    }
}

} // namespace

std::uint64_t PlanShareOf(std::uint64_t left) {
    if (left == kNoLimit) return kNoLimit;
    const std::uint64_t margin = kHostReserve + left / kHostFractionDivisor;
    return left > margin ? left - margin : 0;
}

PlanBudget BudgetOf(const MemoryLeft& left) {
    return {kMostOps, std::min({PlanShareOf(left.physical), PlanShareOf(left.address_space),
                                PlanShareOf(left.control_group)})};
}

PlanBudget MachineBudget() {
    return BudgetOf(QueryMemoryLeft());
}

bool ResolveModes(CTarvixConfig& c) {
    for (const ModeRule& rule : kModeRules)
        if (rule.applies(c)) rule.apply(c);
    return c.quickshot && c.quickshot_return <= 0;
}

void EmitPasses(PlanState& state, IndexedBody pass) {
    state.Emit(Title());
    std::uint64_t passes = std::uint64_t{state.config.repetitions} + 1;
    state.Repeat(passes, [&state, pass](std::uint64_t i) {
        state.Emit(Wait(-1));
        pass(i);
    });
}

void EmitPlan(PlanState& state) {
    PassKind kind = PassKindOf(state.config);
    auto pass = [&state, kind](std::uint64_t) { EmitPassBody(state, kind); };
    EmitPasses(state, IndexedBody(pass));
}

PlanSize CountPlan(const CTarvixConfig& config, bool meander, const PlanBudget& budget) {
    CountingSink counter(budget);
    PlanState state{config, counter, meander};
    EmitPlan(state);
    return counter.size();
}

namespace {

// Empties the script and resolves the modes, unless the script stays as it is. Returns
// whether the plan is to be generated.
bool StartPlan(CTarvixConfig& config, Script& script, bool& meander) {
    if (!config.untouched && script.first != nullptr) return false;
    script.ClearOps();
    meander = ResolveModes(config);
    return true;
}

PlanSize CountWithin(const CTarvixConfig& config, bool meander, const PlanBudget& budget) {
    PlanBudget countable = budget;
    countable.max_ops = std::min<std::uint64_t>(budget.max_ops, kMostOps);
    return CountPlan(config, meander, countable);
}

// The count, made before any op is built, refuses a plan too large. It also gives the number
// of shots, so each shot is numbered as it is appended, exactly as numbering the finished
// script would number it. Within the budget it fits 32 bits.
void BuildCounted(CTarvixConfig& config, Script& script, bool meander, const PlanSize& size) {
    AppendingSink appender(script, static_cast<std::uint32_t>(size.shots));
    PlanState state{config, appender, meander};
    EmitPlan(state);
    config.untouched = false;
}

} // namespace

void ComputePlan(CTarvixConfig& config, Script& script, const PlanBudget& budget) {
    bool meander = false;
    if (!StartPlan(config, script, meander)) return;
    BuildCounted(config, script, meander, CountWithin(config, meander, budget));
}

void ComputeMachinePlan(CTarvixConfig& config, Script& script) {
    bool meander = false;
    if (!StartPlan(config, script, meander)) return;
    PlanSize size;
    // Most plans are far below any bound, and asking for the bounds costs more than building
    // them: a count stopped at kUnaskedPlanBytes is cheap, and only a plan beyond it is
    // counted again against what is left.
    try {
        size = CountWithin(config, meander, {kMostOps, kUnaskedPlanBytes});
    } catch (const PlanTooLarge&) {
        size = CountWithin(config, meander, MachineBudget());
    }
    BuildCounted(config, script, meander, size);
}

} // namespace tarvix

// A plan refused for its size reaches the host as the standard allocation failure, as running
// out of memory would: the library throws no exception type of its own.
bool CTarvixConfig::ComputeOps(CTarvixScript& script) {
    try {
        tarvix::ComputeMachinePlan(*this, script);
    } catch (const tarvix::PlanTooLarge&) {
        throw std::bad_alloc();
    }
    return true;
}
