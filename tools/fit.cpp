#include "fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "messages.h"

namespace tarvix_tool {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMaxCount = 360; // the library's limit for both stopover counts
constexpr double kSlack = 1e-9;

double Degrees(double radians) {
    return radians * 180.0 / kPi;
}
double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

bool IsPole(double tilt) {
    return std::fabs(std::fabs(tilt) - 90.0) < kSlack;
}

void Check(const FitRequest& r) {
    if (!(r.focal_mm > 0) || !std::isfinite(r.focal_mm))
        throw ToolError("--focal: the focal length must be a positive number of millimetres");
    if (!(r.sensor_width_mm > 0) || !(r.sensor_height_mm > 0) ||
        !std::isfinite(r.sensor_width_mm) || !std::isfinite(r.sensor_height_mm))
        throw ToolError("--sensor: width and height must be positive millimetres, as in 36x24");
    if (!(r.overlap >= 0 && r.overlap < 1))
        throw ToolError("--overlap: give a fraction from 0 up to (not including) 1, as in 0.25");
    if (!(r.h_angle > 0 && r.h_angle <= 360))
        throw ToolError(
            "--h-angle: give the horizontal field in degrees, more than 0 and at most 360");
    if (!(r.tilt_low >= -90 && r.tilt_high <= 90 && r.tilt_low < r.tilt_high))
        throw ToolError("--v-range: give LO:HI with -90 <= LO < HI <= 90");
}

struct Frame {
    double half_h, half_v; // degrees
    double tan_h, tan_v;
};

// Half of the row's pan extent at its narrowest: the corner nearest the horizon.
double NarrowestHalfPan(const Frame& f, double tilt) {
    const double t = Radians(tilt);
    const double depth = std::cos(t) + f.tan_v * std::fabs(std::sin(t));
    return Degrees(std::atan(f.tan_h / depth));
}

struct RowPlan {
    double first, last;
    bool first_pole, last_pole;
};

RowPlan PlaceEndRows(const FitRequest& r, const Frame& f, bool at_poles) {
    RowPlan rows{};
    rows.first_pole = at_poles && IsPole(r.tilt_low);
    rows.last_pole = at_poles && IsPole(r.tilt_high);
    rows.first = rows.first_pole ? -90.0 : r.tilt_low + f.half_v;
    rows.last = rows.last_pole ? 90.0 : r.tilt_high - f.half_v;
    if (rows.first >= rows.last - kSlack) {
        // One row covers it all; a field that reaches a pole is shot at the pole.
        const double middle = rows.first_pole  ? -90.0
                              : rows.last_pole ? 90.0
                                               : (r.tilt_low + r.tilt_high) / 2;
        rows.first = rows.last = middle;
    }
    return rows;
}

double HalfHeight(const Frame& f, bool pole) {
    return pole ? std::min(f.half_h, f.half_v) : f.half_v;
}

// Overlap of rows i and i+1 of `count` rows spaced by `step`, as a fraction of the frame.
double RowOverlap(const RowPlan& rows, const Frame& f, std::uint32_t count, std::uint32_t i,
                  double step) {
    const double upper = HalfHeight(f, rows.first_pole && i == 0);
    const double lower = HalfHeight(f, rows.last_pole && i + 2 == count);
    return (upper + lower - step) / (2 * f.half_v);
}

double LeastRowOverlap(const RowPlan& rows, const Frame& f, std::uint32_t count) {
    if (count < 2) return 1.0;
    const double step = (rows.last - rows.first) / (count - 1);
    double least = 1.0;
    for (std::uint32_t i = 0; i + 1 < count; ++i)
        least = std::min(least, RowOverlap(rows, f, count, i, step));
    return least;
}

// The single row (R = 1) is not enough when a pole image cannot reach the far end.
bool SingleRowCovers(const FitRequest& r, const Frame& f, const RowPlan& rows) {
    if (rows.first != rows.last) return false;
    if (IsPole(rows.first)) {
        const double cap = HalfHeight(f, true);
        return rows.first < 0 ? r.tilt_high <= -90 + cap + kSlack : r.tilt_low >= 90 - cap - kSlack;
    }
    return r.tilt_high - r.tilt_low <= 2 * f.half_v + kSlack;
}

} // namespace

FitResult Fit(const FitRequest& request) {
    Check(request);
    const double width = request.portrait ? request.sensor_height_mm : request.sensor_width_mm;
    const double height = request.portrait ? request.sensor_width_mm : request.sensor_height_mm;
    Frame f{};
    f.tan_h = width / (2 * request.focal_mm);
    f.tan_v = height / (2 * request.focal_mm);
    f.half_h = Degrees(std::atan(f.tan_h));
    f.half_v = Degrees(std::atan(f.tan_v));

    FitResult result;
    result.frame_h_deg = 2 * f.half_h;
    result.frame_v_deg = 2 * f.half_v;

    RowPlan rows = PlaceEndRows(request, f, true);
    // A pole image whose cap falls short of the field's far end gives way to one ordinary row.
    if (rows.first == rows.last && !SingleRowCovers(request, f, rows))
        rows = PlaceEndRows(request, f, false);
    if (rows.first == rows.last) {
        result.rows = 1;
    } else {
        std::uint32_t count = 2;
        while (LeastRowOverlap(rows, f, count) < request.overlap - kSlack) {
            if (++count > kMaxCount)
                throw ToolError("this lens needs more than 360 rows for the field; use a "
                                "shorter focal length or a smaller overlap");
        }
        result.rows = count;
        result.row_step = (rows.last - rows.first) / (count - 1);
        result.least_v_overlap = LeastRowOverlap(rows, f, count);
    }
    result.v_l_angle = rows.first;
    result.v_h_angle = rows.last;

    // The narrowest row decides the pan step; pole rows are single images.
    double narrowest = 2 * f.half_h;
    bool any_row = false;
    for (std::uint32_t i = 0; i < result.rows; ++i) {
        const double tilt = result.rows == 1 ? rows.first : rows.first + result.row_step * i;
        if (IsPole(tilt)) continue;
        narrowest = std::min(narrowest, 2 * NarrowestHalfPan(f, tilt));
        any_row = true;
    }
    if (!any_row) {
        result.columns = 1;
        return result;
    }
    const double step_allowed = narrowest * (1 - request.overlap);
    const double columns = std::ceil(request.h_angle / step_allowed - kSlack);
    if (columns > kMaxCount)
        throw ToolError("this lens needs more than 360 columns for the field; use a shorter "
                        "focal length or a smaller overlap");
    result.columns = static_cast<std::uint32_t>(std::max(1.0, columns));
    result.column_step = request.h_angle / result.columns;
    result.least_h_overlap =
        result.columns == 1 && request.h_angle < 360 ? 1.0 : 1 - result.column_step / narrowest;
    return result;
}

std::string FitLines(const FitRequest& request, const FitResult& result) {
    std::string text = Printf(
        "// %s mm on %sx%s mm (%s): each image %s x %s degrees, overlap at least %s%%\n",
        FormatNumber(request.focal_mm).c_str(), FormatNumber(request.sensor_width_mm).c_str(),
        FormatNumber(request.sensor_height_mm).c_str(), request.portrait ? "portrait" : "landscape",
        FormatNumber(result.frame_h_deg, 1).c_str(), FormatNumber(result.frame_v_deg, 1).c_str(),
        FormatNumber(request.overlap * 100, 1).c_str());
    if (result.columns > 1)
        text += Printf("// columns every %s degrees (overlap %s%% or more)\n",
                       FormatNumber(result.column_step, 2).c_str(),
                       FormatNumber(result.least_h_overlap * 100, 1).c_str());
    if (result.rows > 1)
        text += Printf("// rows every %s degrees (overlap %s%% or more)\n",
                       FormatNumber(result.row_step, 2).c_str(),
                       FormatNumber(result.least_v_overlap * 100, 1).c_str());
    text += Printf("h-angle=%s\n", FormatNumber(request.h_angle).c_str());
    text += Printf("h-stopover-cnt=%u\n", result.columns);
    text += "tilecount-reduction=false\n";
    text += Printf("v-l-angle=%s\n", FormatNumber(result.v_l_angle).c_str());
    text += Printf("v-h-angle=%s\n", FormatNumber(result.v_h_angle).c_str());
    text += Printf("v-stopover-cnt=%u\n", result.rows);
    return text;
}

} // namespace tarvix_tool
