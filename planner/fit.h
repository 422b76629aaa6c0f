// The grid that covers a field with a given lens and sensor: how many columns and rows, and
// where the first and last row stand, so that neighbouring images overlap at least as asked.
//
// Model: the lens model gives the frame's angles of view for its projection. Rows are spaced
// evenly (as the plan spaces them); two rows overlap by the sum of their half heights less
// their distance, measured in the plane of tilt, where it is exact for every projection. A row
// at exactly +-90 is one image of the pole, covering a cap as wide as the frame's smaller half
// angle. Columns are spaced evenly in pan; a row's width is the least pan that the frame's side
// edge reaches once tilted (for a rectilinear frame tilted away from the horizon, its corner
// nearest the horizon), and the columns are counted so that even there the overlap holds. With
// the library's tile-count reduction each row takes the columns the library gives it, and the
// same overlap is asked of every row.
//
// Measured along the frames' middle, the model misses what their curved edges lose: the grid is
// then checked as `plan --check` checks a plan, on the plan the library makes from the lines,
// over the whole field asked, and its overlaps measured as the summary measures them (see
// footprint.h). Holes at the field's ends move the end rows outward by their height, holes or
// too little overlap in a row add a column, between rows a row, until the plan keeps the
// overlap asked and leaves no hole; the overlaps the fit reports are the plan's.
#ifndef TARVIX_PLANNER_FIT_H
#define TARVIX_PLANNER_FIT_H

#include <cstdint>
#include <string>
#include <vector>

#include "planner/footprint.h"
#include "planner/lens_model.h"

namespace tarvix_planner {

struct FitRequest {
    LensData lens;
    double overlap = 0.25; // fraction of the frame, 0 <= overlap < 1
    double h_angle = 360.0;
    double tilt_low = -90.0, tilt_high = 90.0; // the field to cover
    bool reduction = false;                    // use tilecount-reduction where it saves images
};

struct FitResult {
    double frame_h_deg = 0, frame_v_deg = 0;
    std::uint32_t columns = 0, rows = 0;
    double v_l_angle = 0, v_h_angle = 0;
    double column_step = 0, row_step = 0;            // degrees between neighbours
    double least_h_overlap = 1, least_v_overlap = 1; // fractions reached
    double frame_d_deg = 0;                          // across the corners
    double pixels_per_degree = 0;                    // at the image centre
    // Images of the grid without the reduction, and with it at the columns it needs (which
    // may be more than without); reduced_images is 0 when the reduction cannot apply.
    std::uint64_t images = 0, reduced_images = 0;
    std::uint32_t reduced_columns = 0;
    double reduced_least_h_overlap = 1;
    bool reduction = false; // the lines ask for it: requested, and it saves images
    // Plans of grown grids the fit measured, the last the one it gives: 1 where the model's grid
    // kept the overlap and left no hole.
    std::uint32_t plans_measured = 0;
};

// What the measured overlap may fall short of the asked by (a fraction of the frame): what the
// measure's bisection leaves, so that a layout the model makes exact is not grown for rounding.
constexpr double kOverlapSlack = 1e-6;

// Throws Refusal for an overlap or a field that makes no sense.
void CheckFitRequest(const FitRequest& request);

// Where a fit searches its frames for holes: the field asked, to its very ends, sampled finely
// enough that no hole a degree wide remains between a fisheye's frames.
FieldAsked FieldAskedOf(const FitRequest& request, const Lens& lens);

// Throws Refusal for requests that make no sense or need more than 360 columns or rows.
FitResult Fit(const FitRequest& request);

// The parameter lines of a fit, with comments that say what they give.
std::string FitLines(const FitRequest& request, const FitResult& result);

// The KEY=VALUE lines of FitLines alone, in order, as a configuration edit takes them.
std::vector<std::string> FitSettings(const FitRequest& request, const FitResult& result);

} // namespace tarvix_planner

#endif
