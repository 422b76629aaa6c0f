// A preset: a named list of places to shoot, as photographers keep fixed patterns ("6 around at
// 0, zenith and nadir"). The preset file reader (inputs/) makes them, the fit of spherical
// presets (planner/) makes them for a lens, and a plan of a preset shoots each place as one
// tile.
#ifndef TARVIX_PLANNER_PRESET_H
#define TARVIX_PLANNER_PRESET_H

#include <string>
#include <vector>

namespace tarvix_planner {

// One place of a preset, in degrees: yaw as the pan (positive clockwise seen from above),
// pitch as the tilt (positive up).
struct PresetPlace {
    double yaw = 0;
    double pitch = 0;
};

struct Preset {
    std::string name; // whole, as the file gives it
    std::string tooltip;
    std::vector<PresetPlace> places; // in shooting order
};

} // namespace tarvix_planner

#endif
