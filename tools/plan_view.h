// A generated plan read back from its ops: where the head stands for every tile, which shots
// it takes there with which exposure, and what the plan costs. Everything is derived from the
// op list alone, so it works on any script in the shape the plan generation writes.
#ifndef TARVIX_TOOL_PLAN_VIEW_H
#define TARVIX_TOOL_PLAN_VIEW_H

#include <cstdint>
#include <string>
#include <vector>

#include <TARVIXsettings.h>

namespace tarvix_tool {

// An angle the plan has set, or none yet (a head without that drive never sets it).
struct Angle {
    bool known = false;
    double degrees = 0.0;
};

enum class TileKind {
    kStop,      // stop and shoot
    kManual,    // stop, one release, then a break for the user
    kPanSweep,  // quickshot row
    kTiltSweep, // quickshot column
    kTwister,   // the whole pass in one synchronised move
};

struct Tile {
    TileKind kind = TileKind::kStop;
    Angle pan, tilt;                     // where the tile (or sweep) starts
    double sweep = 0.0;                  // signed sweep angle of a sweep
    std::uint32_t positions = 1;         // images a sweep covers (columns, rows or rows x columns)
    std::uint32_t rows = 1, columns = 1; // of a twister
    std::uint32_t pass = 0;
    std::uint32_t first_op = 0;       // index of the op that opens the tile
    std::vector<std::uint32_t> shots; // indexes into PlanView::shots
};

struct Shot {
    std::uint32_t number = 0; // as the plan numbers it ("k/N")
    Angle pan, tilt;
    bool exposure_known = false;
    double exposure = 0.0;     // seconds the position is held after the release
    std::uint32_t bracket = 1; // 1-based exposure within its tile
    std::uint32_t tile = 0;    // index into PlanView::tiles
};

struct PlanView {
    std::vector<Tile> tiles;
    std::vector<Shot> shots;
    std::uint32_t passes = 0;
    std::uint64_t ops = 0;
    std::uint64_t timed_wait_ms = 0; // op_wait and op_wait-recover of zero or more
};

// The ops of `script` in order (the script keeps them in a list).
std::vector<const CTarvixScript::op*> OpsOf(const CTarvixScript& script);

PlanView ViewPlan(const CTarvixScript& script);

// "1:02:03" for a duration in milliseconds (days are counted in hours).
std::string FormatDuration(std::uint64_t milliseconds);

} // namespace tarvix_tool

#endif
