// The grid that covers a field with a given lens and sensor: how many columns and rows, and
// where the first and last row stand, so that neighbouring images overlap at least as asked.
//
// Model: a rectilinear lens gives a frame of 2 atan(w / 2f) by 2 atan(h / 2f). Rows are spaced
// evenly (as the plan spaces them); two rows overlap by the sum of their half heights less
// their distance, measured in the plane of tilt, where it is exact. A row at exactly +-90 is
// one image of the pole, covering a cap as wide as the frame's smaller half angle. Columns are
// spaced evenly in pan; a frame tilted away from the horizon is narrowest in pan at its corner
// nearest the horizon, and the columns are counted so that even there the overlap holds.
#ifndef TARVIX_TOOL_FIT_H
#define TARVIX_TOOL_FIT_H

#include <cstdint>
#include <string>

namespace tarvix_tool {

struct FitRequest {
    double focal_mm = 0;
    double sensor_width_mm = 0, sensor_height_mm = 0;
    double overlap = 0.25; // fraction of the frame, 0 <= overlap < 1
    bool portrait = false;
    double h_angle = 360.0;
    double tilt_low = -90.0, tilt_high = 90.0; // the field to cover
};

struct FitResult {
    double frame_h_deg = 0, frame_v_deg = 0;
    std::uint32_t columns = 0, rows = 0;
    double v_l_angle = 0, v_h_angle = 0;
    double column_step = 0, row_step = 0;            // degrees between neighbours
    double least_h_overlap = 1, least_v_overlap = 1; // fractions reached
};

// Throws ToolError for requests that make no sense or need more than 360 columns or rows.
FitResult Fit(const FitRequest& request);

// The parameter lines of a fit, with comments that say what they give.
std::string FitLines(const FitRequest& request, const FitResult& result);

} // namespace tarvix_tool

#endif
