// How long a plan runs when its moves are counted too, from the drives' speeds.
//
// The clock runs through the ops as the host runs them, each read through the table of op effects
// (planner/op_effects.h): a timed wait passes its time; a move (op_h-angle, op_v-angle, or the
// sweep of op_sync_quickshot, op_sync_quickcolumn and op_sync_twister) starts once its drive is
// free and takes d / v + a, where v is the drive's speed times its speed factor as the ops leave it
// (h_speed or v_speed, times speed, set on a copy of the configuration by op_set_real, op_push,
// op_pop, op_h-speed and op_v-speed, so that the quickshot return runs at its own speed), and a the
// assembly's acceleration time of the drive; a move too short to reach v takes 2 sqrt(d a / v). A
// wait for the head (op_wait of -1) lasts until both drives are still. Pans move by their
// difference, as the drive turns; the head starts at pan 0 and tilt 0.
#ifndef TARVIX_PLANNER_RUN_TIME_H
#define TARVIX_PLANNER_RUN_TIME_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <TARVIXsettings.h>

namespace tarvix_planner {

struct DriveSpeeds {
    // Degrees per second at speed factor 1; NaN when not given.
    double pan = std::numeric_limits<double>::quiet_NaN();
    double tilt = std::numeric_limits<double>::quiet_NaN();
    bool Given() const { return !std::isnan(pan) || !std::isnan(tilt); }
};

// The speeds a drive may be given, in degrees per second: beyond them lies a typing error, and
// a run time that no clock can show.
constexpr double kSlowestDrive = 0.001;
constexpr double kFastestDrive = 10000;

// Throws Refusal naming the option for a speed that is given and lies outside kSlowestDrive
// to kFastestDrive (0 among them: a drive that does not move gives no run time).
void CheckDriveSpeeds(const DriveSpeeds& speeds);

// Milliseconds. Throws Refusal naming the option when the plan moves a drive whose speed is
// not given, and when the run would take more than kLongestRunYears. Without `moves` the clock
// counts the waits and the sweeps alone: the least a plan with sweeps can take.
constexpr double kLongestRunYears = 10000;
double EstimateRunTime(const CTarvixScript& plan, const CTarvixConfig& config,
                       const DriveSpeeds& speeds, bool moves = true);

// The same clock, with its moves, as the host reaches each op of `plan` (the waits before it
// passed, the moves before it started), in milliseconds, and last the run time: one value more
// than the plan has ops. Throws as EstimateRunTime does.
std::vector<double> EstimateRunTimeline(const CTarvixScript& plan, const CTarvixConfig& config,
                                        const DriveSpeeds& speeds);

} // namespace tarvix_planner

#endif
