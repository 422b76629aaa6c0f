// The ops taken at one tile of a stop-and-shoot plan: waits, pre-release and the bracketed
// exposure series, each exposure with its release timing.
#ifndef TARVIX_PLAN_TILE_H
#define TARVIX_PLAN_TILE_H

#include <cstdint>

#include "plan_state.h"

namespace tarvix {

// Seconds as whole milliseconds, truncated toward zero. Times beyond the signed 32-bit range
// saturate at its ends and a time that is not a number gives 0, where a plain conversion
// would be undefined.
std::int32_t Milliseconds(double seconds);

// Exposure k (0-based) of a series of n, in seconds.
double BracketExposure(const CTarvixConfig& config, std::uint32_t n, std::uint32_t k);

// How long the plan holds the release of an exposure: trigger-time, never less than its floor.
double TriggerHold(const CTarvixConfig& config);

// recover-time exactly -1 asks for an op_break before the pre-release.
bool BreaksBeforeRelease(const CTarvixConfig& config);

// op_wait-recover when recover-time is positive.
void EmitRecoverWait(PlanState& state);

// Holds the release and the position for `hold` seconds after an op_shoot.
void EmitReleaseTiming(PlanState& state, double hold);
// As above, with whether the hold passes the trigger decided by the caller.
void EmitReleaseTiming(PlanState& state, double hold, bool past_trigger);

// The ops of one tile, after the tile's own moves.
void EmitTile(PlanState& state);

} // namespace tarvix

#endif
