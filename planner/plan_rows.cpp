#include "planner/plan_rows.h"

#include <algorithm>
#include <cmath>

#include "plan/generator.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

bool SameTilt(const Angle& a, const Angle& b) {
    if (a.known != b.known) return false;
    return !a.known || std::fabs(a.degrees - b.degrees) < 1e-9;
}

// The options of the drives that the plan's sweeps turn.
std::string SweepSpeedOptions(const PlanView& view) {
    bool pan = false, tilt = false;
    for (const Tile& tile : view.tiles) {
        pan = pan || tile.kind == TileKind::kPanSweep || tile.kind == TileKind::kTwister;
        tilt = tilt || tile.kind == TileKind::kTiltSweep || tile.kind == TileKind::kTwister;
    }
    return pan && tilt ? "--pan-speed and --tilt-speed" : (tilt ? "--tilt-speed" : "--pan-speed");
}

std::string DurationText(double milliseconds, int decimals, bool seconds) {
    const std::string clock =
        FormatDuration(static_cast<std::uint64_t>(std::llround(milliseconds)));
    return seconds ? clock + Printf(" (%s s)", FormatNumber(milliseconds / 1000, decimals).c_str())
                   : clock;
}

} // namespace

std::string LeastRunTimeText(const PlanView& view, const ViewExtras& extras, bool seconds) {
    if (view.sweeps == 0) return DurationText(static_cast<double>(view.timed_wait_ms), 3, seconds);
    if (!extras.sweeps_run_time.known) return "the sweeps' time needs " + SweepSpeedOptions(view);
    return DurationText(extras.sweeps_run_time.seconds * 1000, 1, seconds) +
           " with the sweeps at the drives' speeds";
}

void CheckRoomFor(std::uint64_t count, std::uint64_t line_bytes, const char* what) {
    const std::uint64_t room = tarvix::MachineBudget().max_bytes;
    if (count > room / line_bytes)
        throw Refusal(Printf("the %s would be too large for this machine (%llu shots)", what,
                             static_cast<unsigned long long>(count)));
}

std::vector<PlanRow> RowsOf(const PlanView& view) {
    std::vector<PlanRow> rows;
    const auto add = [&rows](const Angle& pan, const Angle& tilt) {
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const PlanRow& r) { return SameTilt(r.tilt, tilt); });
        if (row == rows.end()) row = rows.insert(rows.end(), PlanRow{tilt, 0, {}});
        ++row->columns;
        row->pans.push_back(pan);
    };
    const std::uint32_t first_pass = view.tiles.empty() ? 0 : view.tiles.front().pass;
    for (std::size_t t = 0; t < view.tiles.size() && view.tiles[t].pass == first_pass; ++t) {
        const Tile& tile = view.tiles[t];
        if (IsSweep(tile)) {
            for (std::uint64_t k = 0; k < ShotsOf(tile); ++k) {
                const Shot shot = ShotOf(view, t, k);
                add(shot.pan, shot.tilt);
            }
        } else {
            add(tile.pan, tile.tilt);
        }
    }
    return rows;
}

std::uint64_t FirstTileLeft(const PlanView& whole, const PlanView& run) {
    return PositionsOf(whole) - PositionsOf(run) + 1;
}

std::uint64_t PositionsOf(const Tile& tile) {
    return IsSweep(tile) ? tile.positions : 1;
}

std::uint64_t PositionsOf(const PlanView& view) {
    std::uint64_t total = 0;
    for (const Tile& tile : view.tiles) total += PositionsOf(tile);
    return total;
}

} // namespace tarvix_planner
