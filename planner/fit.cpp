#include "planner/fit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

#include <TARVIXsettings.h>

#include "common/text.h"
#include "plan/grid.h"
#include "planner/footprint.h"
#include "planner/plan_view.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

constexpr double kMaxCount = 360; // the library's limit for both stopover counts
constexpr int kMostGrowths = 64;  // of a grid whose plan leaves holes or too little overlap
// Where the plan is searched for holes, samples a frame across as the summary does, and at most
// this many degrees apart, so that no hole a degree wide remains between a fisheye's frames.
constexpr double kSummarySamples = 40;
constexpr double kWidestSample = 0.5;

} // namespace

void CheckFitRequest(const FitRequest& r) {
    if (!(r.overlap >= 0 && r.overlap < 1))
        throw Refusal("--overlap: give a fraction from 0 up to (not including) 1, as in 0.25");
    if (!(r.h_angle > 0 && r.h_angle <= 360))
        throw Refusal(
            "--h-angle: give the horizontal field in degrees, more than 0 and at most 360");
    if (!(r.tilt_low >= -90 && r.tilt_high <= 90 && r.tilt_low < r.tilt_high))
        throw Refusal("--v-range: give LO:HI with -90 <= LO < HI <= 90");
}

namespace {

struct Frame {
    const Lens& lens;
    double half_h, half_v; // degrees
};

struct RowPlan {
    double first, last;
    bool first_pole, last_pole;
};

// What the plan's footprints asked beyond the model: end rows moved outward by what the
// frames' curved edges lose at the field's ends, and rows or columns added where holes remain.
struct Growth {
    double low = 0, high = 0;
    std::uint32_t rows = 0, columns = 0;
};

RowPlan PlaceEndRows(const FitRequest& r, const Frame& f, bool at_poles, const Growth& g) {
    RowPlan rows{};
    rows.first_pole = at_poles && IsPole(r.tilt_low);
    rows.last_pole = at_poles && IsPole(r.tilt_high);
    rows.first = rows.first_pole ? -90.0 : std::max(-90.0, r.tilt_low + f.half_v - g.low);
    rows.last = rows.last_pole ? 90.0 : std::min(90.0, r.tilt_high - f.half_v + g.high);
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

// A lens whose frame reaches past both ends of the field from one row in its middle; where
// the field ends at a pole the frame must pass beyond it, or the columns would only touch there.
bool OneRowCovers(const FitRequest& r, const Frame& f) {
    const double height = r.tilt_high - r.tilt_low;
    const bool pole = IsPole(r.tilt_low) || IsPole(r.tilt_high);
    return pole ? height < 2 * f.half_v - kSlack : height <= 2 * f.half_v + kSlack;
}

double RowTilt(const RowPlan& rows, std::uint32_t count, std::uint32_t i) {
    return count == 1 ? rows.first : rows.first + (rows.last - rows.first) / (count - 1) * i;
}

// Columns that keep the overlap in a row of the given width: the pan step may not exceed
// the row's narrowest width less the overlap.
bool ColumnsHold(const FitRequest& r, double narrowest, std::uint32_t columns) {
    return r.h_angle / columns <= narrowest * (1 - r.overlap) + kSlack;
}

double ColumnOverlap(const FitRequest& r, double narrowest, std::uint32_t columns) {
    return columns == 1 && r.h_angle < 360 ? 1.0 : 1 - r.h_angle / columns / narrowest;
}

// The grid as the library lays it out: its rows, and the columns it gives each.
struct LibraryGrid {
    std::unique_ptr<CTarvixConfig> config = std::make_unique<CTarvixConfig>();

    LibraryGrid(const FitRequest& r, const FitResult& fit) {
        config->h_angle = r.h_angle;
        config->v_l_angle = fit.v_l_angle;
        config->v_h_angle = fit.v_h_angle;
        config->v_stopover_cnt = fit.rows;
    }
    std::uint32_t Columns(std::uint32_t columns, bool reduction, std::uint32_t row) {
        config->h_stopover_cnt = columns;
        config->tilecount_reduction = reduction;
        return tarvix::ColumnsOfRow(*config, row).count;
    }
    double Tilt(std::uint32_t row) const { return tarvix::RowAngle(*config, row); }
};

// The least base count of columns whose reduced rows each keep the overlap, from `least` up;
// 0 when none up to the library's limit does.
std::uint32_t ReducedColumns(const FitRequest& r, LibraryGrid& grid,
                             const std::vector<double>& narrowest, std::uint32_t least,
                             FitResult* result) {
    for (std::uint32_t base = least; base <= kMaxCount; ++base) {
        bool holds = true;
        std::uint64_t images = 0;
        double overlap = 1.0;
        for (std::uint32_t row = 0; row < narrowest.size() && holds; ++row) {
            const std::uint32_t columns = grid.Columns(base, true, row);
            images += columns;
            if (IsPole(grid.Tilt(row))) continue;
            holds = ColumnsHold(r, narrowest[row], columns);
            overlap = std::min(overlap, ColumnOverlap(r, narrowest[row], columns));
        }
        if (holds) {
            result->reduced_images = images;
            result->reduced_least_h_overlap = overlap;
            return base;
        }
    }
    return 0;
}

} // namespace

FieldAsked FieldAskedOf(const FitRequest& request, const Lens& lens) {
    const double across = std::min(lens.HorizontalAngle(), lens.VerticalAngle());
    return {request.tilt_low, request.tilt_high, std::max(kSummarySamples, across / kWidestSample)};
}

namespace {

FitResult FitGrid(const FitRequest& request, const Lens& lens, const Growth& growth) {
    const Frame f{lens, lens.HorizontalAngle() / 2, lens.VerticalAngle() / 2};
    FitResult result;
    result.frame_h_deg = lens.HorizontalAngle();
    result.frame_v_deg = lens.VerticalAngle();
    result.frame_d_deg = lens.DiagonalAngle();
    result.pixels_per_degree = lens.PixelsPerDegree();

    RowPlan rows = PlaceEndRows(request, f, true, growth);
    if (OneRowCovers(request, f) && growth.rows == 0) {
        rows = PlaceEndRows(request, f, false, growth);
        rows.first = rows.last = (request.tilt_low + request.tilt_high) / 2;
    }
    // A pole image whose cap falls short of the field's far end gives way to one ordinary row.
    if (rows.first == rows.last && (growth.rows > 0 || !SingleRowCovers(request, f, rows)))
        rows = PlaceEndRows(request, f, false, growth);
    // Nor can a pole image stand beside a row it cannot overlap as asked: the end rows then
    // reach over the poles.
    const bool pole_row = rows.first_pole || rows.last_pole;
    if (rows.first != rows.last && pole_row && !PoleFrameMayOverlap(lens, request.overlap))
        rows = PlaceEndRows(request, f, false, growth);
    if (rows.first == rows.last) {
        result.rows = 1;
    } else {
        std::uint32_t count = 2;
        while (LeastRowOverlap(rows, f, count) < request.overlap - kSlack && count <= kMaxCount)
            ++count;
        count += growth.rows;
        if (count > kMaxCount)
            throw Refusal("this lens needs more than 360 rows for the field; use a "
                          "shorter focal length or a smaller overlap");
        result.rows = count;
        result.row_step = (rows.last - rows.first) / (count - 1);
        result.least_v_overlap = LeastRowOverlap(rows, f, count);
    }
    result.v_l_angle = rows.first;
    result.v_h_angle = rows.last;

    // The narrowest row decides the pan step; pole rows are single images.
    std::vector<double> narrowest(result.rows, 360.0);
    double least = 360.0;
    for (std::uint32_t i = 0; i < result.rows; ++i) {
        const double tilt = RowTilt(rows, result.rows, i);
        if (IsPole(tilt)) continue;
        narrowest[i] = 2 * NarrowestHalfPan(f.lens, tilt);
        least = std::min(least, narrowest[i]);
    }
    LibraryGrid grid(request, result);
    if (least == 360.0) {
        result.columns = 1;
        result.images = result.rows;
        return result;
    }
    const double columns =
        std::ceil(request.h_angle / (least * (1 - request.overlap)) - kSlack) + growth.columns;
    if (columns > kMaxCount)
        throw Refusal("this lens needs more than 360 columns for the field; use a shorter "
                      "focal length or a smaller overlap");
    result.columns = static_cast<std::uint32_t>(std::max(1.0, columns));
    result.column_step = request.h_angle / result.columns;
    result.least_h_overlap = ColumnOverlap(request, least, result.columns);
    for (std::uint32_t i = 0; i < result.rows; ++i)
        result.images += grid.Columns(result.columns, false, i);

    // The library reduces only a grid of several rows; it is worth offering when it saves.
    if (result.rows > 1) {
        result.reduced_columns = ReducedColumns(request, grid, narrowest, result.columns, &result);
        if (result.reduced_columns == 0 || result.reduced_images >= result.images) {
            result.reduced_columns = 0;
            result.reduced_images = 0;
        }
    }
    result.reduction = request.reduction && result.reduced_images > 0;
    return result;
}

// The frames of the plan the library makes from the fit's lines, as `plan --check` sees them.
Coverage CoverageOfLines(const FitRequest& request, const FitResult& result, const Lens& lens) {
    const auto config = std::make_unique<CTarvixConfig>();
    config->assembly.horizontal_drive = 0;
    config->assembly.vertical_drive = 1;
    std::vector<std::string> settings = FitSettings(request, result);
    settings.emplace_back("bracketing=1");
    for (std::string& line : settings) config->SetParameter(&line[0]);
    CTarvixScript plan;
    config->ComputeOps(plan);
    const FieldAsked field = FieldAskedOf(request, lens);
    return CoverageOf(ViewPlan(plan, {config.get()}), lens, &field);
}

// What the grid must grow by for the plan to leave no hole and keep the overlap asked, or false
// when it does. A hole at an end of the field moves the end row outward by the hole's height;
// a row or a pair of rows that overlap by less than asked (frames that meet by less than
// nothing leave a hole even where it is too thin to be sampled) take a column or a row more.
bool GrowthOf(const FitRequest& request, const FitResult& result, const Coverage& coverage,
              Growth* growth) {
    bool in_rows = false, between_rows = false;
    double low = 0, high = 0;
    for (const Gap& gap : coverage.gaps) {
        if (gap.row_below == 0 && !gap.in_rows)
            low = std::max(low, gap.tilt_high - gap.tilt_low);
        else if (gap.row_above == 0 && !gap.in_rows)
            high = std::max(high, gap.tilt_high - gap.tilt_low);
        else
            (gap.in_rows ? in_rows : between_rows) = true;
    }
    const double least = request.overlap - kOverlapSlack;
    for (const FrameRow& row : coverage.rows) {
        in_rows = in_rows || row.h_overlap < least;
        between_rows = between_rows || row.v_overlap_above < least;
    }
    growth->low += low;
    growth->high += high;
    // One row cannot reach further at both ends.
    if (result.rows == 1 && (low > 0 || high > 0)) between_rows = true;
    if (in_rows) ++growth->columns;
    if (between_rows) ++growth->rows;
    return low > 0 || high > 0 || in_rows || between_rows;
}

// The overlaps the fit reports are those the coverage measures on the plan of its lines, as the
// summary and the Papywizard file give them; the model's own figures only place the grid.
void TakeOverlaps(const Coverage& coverage, FitResult* result) {
    const LeastOverlaps least = LeastOverlapsOf(coverage);
    double& row_least =
        result->reduction ? result->reduced_least_h_overlap : result->least_h_overlap;
    if (!std::isnan(least.along)) row_least = least.along;
    if (!std::isnan(least.between)) result->least_v_overlap = least.between;
}

} // namespace

FitResult Fit(const FitRequest& request) {
    const Lens lens(request.lens);
    CheckFitRequest(request);
    Growth growth;
    for (int round = 0; round < kMostGrowths; ++round) {
        FitResult result = FitGrid(request, lens, growth);
        const Coverage coverage = CoverageOfLines(request, result, lens);
        if (!GrowthOf(request, result, coverage, &growth)) {
            TakeOverlaps(coverage, &result);
            result.plans_measured = static_cast<std::uint32_t>(round + 1);
            return result;
        }
    }
    throw Refusal("no grid of this lens covers the field with the overlap asked and without "
                  "holes; use a shorter focal length or a smaller overlap");
}

std::string FitLines(const FitRequest& request, const FitResult& result) {
    std::string text = Printf(
        "// %s mm on %sx%s mm (%s): each image %s x %s degrees, overlap at least %s%%\n",
        FormatNumber(request.lens.focal_mm).c_str(),
        FormatNumber(request.lens.sensor_width_mm).c_str(),
        FormatNumber(request.lens.sensor_height_mm).c_str(),
        request.lens.portrait ? "portrait" : "landscape",
        FormatNumber(result.frame_h_deg, 1).c_str(), FormatNumber(result.frame_v_deg, 1).c_str(),
        FormatNumber(request.overlap * 100, 1).c_str());
    text += Printf(
        "// %s lens: angle of view %s x %s degrees, %s across the corners\n",
        ProjectionName(request.lens.projection), FormatNumber(result.frame_h_deg, 1).c_str(),
        FormatNumber(result.frame_v_deg, 1).c_str(), FormatNumber(result.frame_d_deg, 1).c_str());
    if (result.rows == 1 && request.tilt_high - request.tilt_low > 0)
        text +=
            Printf("// one row covers the whole height, %s to %s degrees\n",
                   FormatNumber(request.tilt_low).c_str(), FormatNumber(request.tilt_high).c_str());
    if (result.reduction) {
        text += Printf("// tilecount-reduction: %llu images instead of %llu; %u columns where a "
                       "row nears the horizon, fewer toward the poles (overlap %s%% or more)\n",
                       static_cast<unsigned long long>(result.reduced_images),
                       static_cast<unsigned long long>(result.images), result.reduced_columns,
                       FormatNumber(result.reduced_least_h_overlap * 100, 1).c_str());
    } else {
        if (result.columns > 1)
            text += Printf("// columns every %s degrees (overlap %s%% or more)\n",
                           FormatNumber(result.column_step, 2).c_str(),
                           FormatNumber(result.least_h_overlap * 100, 1).c_str());
        if (result.reduced_images > 0)
            text += Printf("// tilecount-reduction would take %llu images instead of %llu "
                           "(add --reduction)\n",
                           static_cast<unsigned long long>(result.reduced_images),
                           static_cast<unsigned long long>(result.images));
    }
    if (result.rows > 1)
        text += Printf("// rows every %s degrees (overlap %s%% or more)\n",
                       FormatNumber(result.row_step, 2).c_str(),
                       FormatNumber(result.least_v_overlap * 100, 1).c_str());
    text += Printf("// the field at full resolution: %.0f x %.0f pixels\n",
                   std::ceil(request.h_angle * result.pixels_per_degree),
                   std::ceil((request.tilt_high - request.tilt_low) * result.pixels_per_degree));
    text += Printf("h-angle=%s\n", FormatNumber(request.h_angle).c_str());
    text +=
        Printf("h-stopover-cnt=%u\n", result.reduction ? result.reduced_columns : result.columns);
    text += Printf("tilecount-reduction=%s\n", result.reduction ? "true" : "false");
    text += Printf("v-l-angle=%s\n", FormatNumber(result.v_l_angle).c_str());
    text += Printf("v-h-angle=%s\n", FormatNumber(result.v_h_angle).c_str());
    text += Printf("v-stopover-cnt=%u\n", result.rows);
    return text;
}

namespace {

// Whether a line holds more than a comment, as the library's reader sees it.
bool HoldsSetting(const std::string& line) {
    std::vector<char> text(line.begin(), line.end());
    text.push_back('\0');
    tarvix::CutComment(text.data());
    return *tarvix::Trim(text.data()) != '\0';
}

} // namespace

std::vector<std::string> FitSettings(const FitRequest& request, const FitResult& result) {
    std::vector<std::string> settings;
    std::istringstream lines(FitLines(request, result));
    for (std::string line; std::getline(lines, line);)
        if (HoldsSetting(line)) settings.push_back(line);
    return settings;
}

} // namespace tarvix_planner
