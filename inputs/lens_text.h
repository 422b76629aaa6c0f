// The lens as a user gives it, in words: what `--focal`, `--sensor`, `--projection`,
// `--portrait`, `--pixels`, `--circle` and `--max-angle` hold, the page's lens fields and the
// lines of a stored lens, each text as given. Its row of the lens key table (stored_lens.h) says
// what each text means and reads it into the lens model's terms.
#ifndef TARVIX_INPUTS_LENS_TEXT_H
#define TARVIX_INPUTS_LENS_TEXT_H

#include <string>

#include "planner/fit.h"
#include "planner/lens_model.h"

namespace tarvix_inputs {

constexpr char kLandscape[] = "landscape";
constexpr char kPortrait[] = "portrait";

struct LensText {
    std::string focal;  // in mm; "" or 0: not given
    std::string sensor; // WIDTHxHEIGHT in mm, as in 36x24
    std::string projection =
        tarvix_planner::ProjectionName(tarvix_planner::Projection::kRectilinear);
    std::string orientation = kLandscape; // or kPortrait: the camera upright
    std::string pixels;                   // WIDTHxHEIGHT, or "" for the default image
    std::string circle;    // the image circle's diameter in mm; "" or 0: the whole sensor
    std::string max_angle; // the widest field in degrees; "" or 0: the projection's

    // Whether it gives a lens at all: a text of a row that names the lens (a focal length, a
    // sensor) is given.
    bool Given() const;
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
