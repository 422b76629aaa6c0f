// Lens data for the tests: a lens of `focal` mm of a projection on a 36x24 mm sensor (or the one
// given), landscape unless asked.
#ifndef TARVIX_TESTS_LENS_DATA_H
#define TARVIX_TESTS_LENS_DATA_H

#include "planner/lens_model.h"

namespace tarvix_test {

inline tarvix_planner::LensData Data(tarvix_planner::Projection projection, double focal,
                                     bool portrait = false, double w = 36, double h = 24) {
    tarvix_planner::LensData data;
    data.projection = projection;
    data.focal_mm = focal;
    data.sensor_width_mm = w;
    data.sensor_height_mm = h;
    data.portrait = portrait;
    return data;
}

} // namespace tarvix_test

#endif
