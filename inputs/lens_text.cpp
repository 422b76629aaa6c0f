#include "inputs/lens_text.h"

#include <cmath>

#include "inputs/numbers.h"

namespace tarvix_inputs {

tarvix_planner::LensData ReadLensText(const LensText& text) {
    tarvix_planner::LensData data;
    data.focal_mm = text.focal;
    const auto sensor =
        ParsePair(text.sensor, "xX*", "--sensor", "WIDTHxHEIGHT in mm, as in 36x24");
    data.sensor_width_mm = sensor.first;
    data.sensor_height_mm = sensor.second;
    data.projection = tarvix_planner::ParseProjection(text.projection, "--projection");
    data.portrait = text.portrait;
    data.circle_mm = text.circle;
    data.max_angle_deg = text.max_angle;
    if (!text.pixels.empty()) {
        const auto pixels =
            ParsePair(text.pixels, "xX*", "--pixels", "WIDTHxHEIGHT in pixels, as in 6000x4000");
        // 0 x 0 stands for the default in LensData; given, it is refused as any size below 1.
        data.pixels_width = pixels.first == 0 ? NAN : pixels.first;
        data.pixels_height = pixels.second == 0 ? NAN : pixels.second;
    }
    return data;
}

tarvix_planner::FitRequest ReadFitText(const FitText& text) {
    tarvix_planner::FitRequest request;
    const tarvix_planner::LensData lens = ReadLensText(text.lens);
    request.focal_mm = lens.focal_mm;
    request.sensor_width_mm = lens.sensor_width_mm;
    request.sensor_height_mm = lens.sensor_height_mm;
    request.projection = lens.projection;
    request.portrait = lens.portrait;
    request.pixels_width = lens.pixels_width;
    request.pixels_height = lens.pixels_height;
    request.circle_mm = lens.circle_mm;
    request.max_angle_deg = lens.max_angle_deg;
    request.overlap = text.overlap;
    request.reduction = text.reduction;
    request.h_angle = text.h_angle;
    if (!text.v_range.empty()) {
        const auto range =
            ParsePair(text.v_range, ":", "--v-range", "LO:HI in degrees, as in -45:60");
        request.tilt_low = range.first;
        request.tilt_high = range.second;
    }
    return request;
}

} // namespace tarvix_inputs
