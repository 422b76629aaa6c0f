// The tile sequence and the bracketing series.
#include "tile.h"

#include "../common/text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvix {

namespace {

// Floors of the plan for the hold time of an exposure and for the trigger time, seconds.
constexpr double kLeastHold = 0.1;

struct BracketOrder {
    bool unchanged_first; // an odd series starts with the unchanged exposure
    bool longer_first;    // the series runs from longer to shorter exposures
};

// Indexed by bracketing_order; any value outside 1..4 behaves as 1.
constexpr BracketOrder kBracketOrders[] = {
    {false, false}, // 1: -, 0, +
    {false, true},  // 2: +, 0, -
    {true, false},  // 3: 0, -, +
    {true, true},   // 4: 0, +, -
};

const BracketOrder& OrderOf(std::uint32_t order) {
    bool known = order >= 1 && order <= 4;
    return kBracketOrders[known ? order - 1 : 0];
}

// Exposure index of k: its distance from the unchanged exposure in bracketing steps.
std::int64_t ExposureIndex(std::int64_t n, std::int64_t k, bool unchanged_first) {
    if (n % 2 == 0) return k < n / 2 ? k - n / 2 : k - n / 2 + 1;
    std::int64_t h = (n - 1) / 2;
    if (!unchanged_first) return k - h;
    if (k == 0) return 0;
    return k <= h ? k - h - 1 : k - h;
}

double AtLeast(double least, double value) {
    return least > value ? least : value;
}

void EmitManualTile(PlanState& state) {
    state.Emit(ShotMarker());
    state.Emit(Bare(Script::op_shoot));
    state.Emit(Bare(Script::op_break));
}

// Whether exposure k of a series of n holds the release past the trigger, which takes a wait
// more.
bool HoldsPastTrigger(const CTarvixConfig& c, std::uint32_t n, std::uint32_t k) {
    return AtLeast(kLeastHold, BracketExposure(c, n, k)) > TriggerHold(c);
}

void EmitExposure(PlanState& state, std::uint32_t n, std::uint64_t k, bool past_trigger) {
    const CTarvixConfig& c = state.config;
    const double hold = AtLeast(kLeastHold, BracketExposure(c, n, static_cast<std::uint32_t>(k)));
    state.Emit(ShotMarker());
    state.Emit(Bare(Script::op_shoot));
    EmitReleaseTiming(state, hold, past_trigger);
    if (k + 1 < n) EmitRecoverWait(state);
}

// The series in runs of exposures that emit alike, each repeated, so that a series of any
// length is counted in a few steps: past the unchanged exposure that may lead it, an
// exposure's offset grows with k, so whether its hold passes the trigger changes once at most,
// where a bisection finds it; and the last exposure alone has no recovery wait.
void EmitExposureSeries(PlanState& state) {
    const CTarvixConfig& c = state.config;
    const std::uint32_t n = c.bracketing;
    if (n == 0) return;
    const bool unchanged_lead = OrderOf(c.bracketing_order).unchanged_first && n % 2 == 1;
    const std::uint32_t first = unchanged_lead && n > 1 ? 1 : 0;
    const bool first_past = HoldsPastTrigger(c, n, first);
    std::uint32_t alike = first, other = n; // the first k from `first` that differs is in here
    while (alike + 1 < other) {
        const std::uint32_t mid = alike + (other - alike) / 2;
        (HoldsPastTrigger(c, n, mid) == first_past ? alike : other) = mid;
    }
    std::array<std::uint32_t, 4> ends = {first, other, n - 1, n};
    std::sort(ends.begin(), ends.end());
    std::uint32_t from = 0;
    for (const std::uint32_t end : ends) {
        if (end <= from) continue;
        const bool past = HoldsPastTrigger(c, n, from);
        state.Repeat(end - from, [&state, n, from, past](std::uint64_t i) {
            EmitExposure(state, n, from + i, past);
        });
        from = end;
    }
}

} // namespace

std::int32_t Milliseconds(double seconds) {
    return TruncateToWhole(seconds * 1000);
}

double BracketExposure(const CTarvixConfig& c, std::uint32_t n, std::uint32_t k) {
    const BracketOrder& order = OrderOf(c.bracketing_order);
    bool odd = n % 2 == 1;
    if (order.unchanged_first && odd && k == 0) return c.exposure_time;
    std::int64_t d = ExposureIndex(n, k, order.unchanged_first);
    double p = std::pow(2.0, (static_cast<double>(d) * c.bracketing_step) / 3.0);
    return order.longer_first ? c.exposure_time / p : p * c.exposure_time;
}

double TriggerHold(const CTarvixConfig& c) {
    return AtLeast(kLeastHold, c.trigger_time);
}

bool BreaksBeforeRelease(const CTarvixConfig& c) {
    return c.recover_time == -1.0;
}

void EmitRecoverWait(PlanState& state) {
    if (state.config.recover_time > 0)
        state.Emit(Whole(Script::op_wait_recover, Milliseconds(state.config.recover_time)));
}

void EmitReleaseTiming(PlanState& state, double hold) {
    EmitReleaseTiming(state, hold, hold > TriggerHold(state.config));
}

void EmitReleaseTiming(PlanState& state, double hold, bool past_trigger) {
    double trigger = TriggerHold(state.config);
    if (past_trigger) {
        state.Emit(Wait(Milliseconds(trigger)));
        state.Emit(Bare(Script::op_release));
        state.Emit(Wait(Milliseconds(hold - trigger)));
    } else {
        state.Emit(Wait(Milliseconds(hold)));
        state.Emit(Bare(Script::op_release));
    }
}

void EmitTile(PlanState& state) {
    state.Recur(PlanSink::Part::tile, 0, [&state](std::uint64_t) {
        const CTarvixConfig& c = state.config;
        state.Emit(Wait(-1));
        state.Emit(Bare(Script::op_save_state));
        if (c.exposure_time < 0) return EmitManualTile(state);
        EmitRecoverWait(state);
        if (BreaksBeforeRelease(c)) state.Emit(Bare(Script::op_break));
        state.Emit(Bare(Script::op_preshoot));
        state.Emit(Wait(Milliseconds(c.preshoot_time)));
        EmitExposureSeries(state);
    });
}

} // namespace tarvix
