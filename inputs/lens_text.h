// The lens as a user gives it, in numbers and words: what `--focal`, `--sensor`,
// `--projection`, `--portrait`, `--pixels`, `--circle` and `--max-angle` hold, read into the lens
// model's terms.
#ifndef TARVIX_INPUTS_LENS_TEXT_H
#define TARVIX_INPUTS_LENS_TEXT_H

#include <string>

#include "planner/fit.h"
#include "planner/lens_model.h"

namespace tarvix_inputs {

struct LensText {
    double focal = 0;   // millimetres, read already; 0 when not given
    std::string sensor; // WIDTHxHEIGHT in mm, as in 36x24
    std::string projection =
        tarvix_planner::ProjectionName(tarvix_planner::Projection::kRectilinear);
    bool portrait = false;
    std::string pixels;   // WIDTHxHEIGHT, or "" for the default image
    double circle = 0;    // the image circle's diameter in mm, read already; 0 when not given
    double max_angle = 0; // the widest field in degrees, read already; 0 when not given

    bool Given() const { return focal != 0 || !sensor.empty(); }
};

// What `tarvix fit` is asked: the lens, and the overlap, reduction, `--h-angle` and
// `--v-range` (LO:HI in degrees, or "" for the whole sphere's tilts).
struct FitText {
    LensText lens;
    double overlap = 0.25;
    bool reduction = false;
    double h_angle = 360;
    std::string v_range;
};

// The lens data `text` gives. Throws Refusal naming the option whose text does not read
// ("--sensor: '36' is not WIDTHxHEIGHT in mm, as in 36x24"); the lens model judges the values.
tarvix_planner::LensData ReadLensText(const LensText& text);

// The fit `text` asks for; throws Refusal as ReadLensText does, and for a `v_range` that does
// not read. Fit judges the values.
tarvix_planner::FitRequest ReadFitText(const FitText& text);

} // namespace tarvix_inputs

#endif
