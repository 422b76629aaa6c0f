// A generated plan read back from its ops: where the head stands for every tile, which shots
// it takes there, and what the plan costs. The places, the hold times and the count of images
// come from the op list alone, so they work on any script in the shape the plan generation
// writes; what the ops cannot say (the nominal exposures, the numbering of a resumed plan)
// comes with the plan's origin.
#ifndef TARVIX_PLANNER_PLAN_VIEW_H
#define TARVIX_PLANNER_PLAN_VIEW_H

#include <cstdint>
#include <string>
#include <vector>

#include <TARVIXsettings.h>

namespace tarvix_planner {

// An angle the plan has set, or none yet (a head without that drive never sets it).
struct Angle {
    bool known = false;
    double degrees = 0.0;
};

struct Seconds {
    bool known = false;
    double seconds = 0.0;
};

enum class TileKind {
    kStop,      // stop and shoot
    kManual,    // stop, one release, then a break for the user
    kPanSweep,  // quickshot row
    kTiltSweep, // quickshot column
    kTwister,   // the whole pass in one synchronised move
};

enum class ShotKind {
    kStop,  // an exposure at a tile, where the head stands still
    kSweep, // an image of a sweep, at its nominal place
};

struct Tile {
    TileKind kind = TileKind::kStop;
    Angle pan, tilt;                     // where the tile (or sweep) starts
    double sweep = 0.0;                  // signed sweep angle (of the tilt, for a twister)
    std::uint64_t positions = 1;         // images a sweep covers (columns, rows or rows x columns)
    std::uint32_t rows = 1, columns = 1; // of a twister
    std::uint32_t pass = 0;
    std::uint32_t first_op = 0;   // index of the op that opens the tile
    std::uint64_t first_shot = 0; // number of its first image
    // Of a stop tile: its exposures, which follow one another in PlanView::exposures.
    std::uint32_t first_exposure = 0, exposures = 0;
};

// One image the camera takes.
struct Shot {
    std::uint64_t number = 0; // in the count of the whole plan, as --from-shot takes it
    ShotKind kind = ShotKind::kStop;
    Angle pan, tilt;
    Seconds exposure;          // nominal: exposure-time with the exposure's bracket offset
    Seconds hold;              // the head holds the position after the release, as timed
    std::uint32_t bracket = 1; // 1-based exposure within its tile
    std::uint32_t tile = 0;    // index into PlanView::tiles
};

struct PlanView {
    std::vector<Tile> tiles;
    std::vector<Shot> exposures; // of the stop tiles; a sweep's images are made on demand
    std::uint64_t shots = 0;     // every image, sweeps' included
    std::uint64_t sweeps = 0;
    Seconds sweep_exposure; // nominal, of every sweep image
    std::uint32_t passes = 0;
    std::uint64_t ops = 0;
    std::uint64_t timed_wait_ms = 0; // op_wait and op_wait-recover of zero or more
};

// What the ops do not carry. Without a configuration the nominal exposures are unknown; a
// resumed plan counts its images on from the number of its first one.
struct PlanOrigin {
    const CTarvixConfig* config = nullptr; // the plan was generated from
    std::uint64_t first_shot = 1;
};

// The ops of `script` in order (the script keeps them in a list).
std::vector<const CTarvixScript::op*> OpsOf(const CTarvixScript& script);

PlanView ViewPlan(const CTarvixScript& script, const PlanOrigin& origin = {});

bool IsSweep(const Tile& tile);

// Image k (0-based, below the tile's image count) of tiles[t].
Shot ShotOf(const PlanView& view, std::size_t t, std::uint64_t k);
std::uint64_t ShotsOf(const Tile& tile);

// Every image in shooting order; a sweep's images are made as they are visited.
template <class Visit> void ForEachShot(const PlanView& view, Visit&& visit) {
    for (std::size_t t = 0; t < view.tiles.size(); ++t)
        for (std::uint64_t k = 0, n = ShotsOf(view.tiles[t]); k < n; ++k) visit(ShotOf(view, t, k));
}

// The index of the tile that takes image `number`, or none.
bool FindShot(const PlanView& view, std::uint64_t number, std::size_t* tile);

// "1:02:03" for a duration in milliseconds (days are counted in hours).
std::string FormatDuration(std::uint64_t milliseconds);

} // namespace tarvix_planner

#endif
