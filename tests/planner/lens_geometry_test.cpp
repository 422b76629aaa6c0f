// The geometry under every view of a plan: the table of projections, and the one measure of a
// row's width that the fit spaces its columns by and the coverage reports overlaps by.
#include <cmath>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <TARVIXsettings.h>

#include "../support/fit_request.h"
#include "../support/lens_data.h"
#include "planner/fit.h"
#include "planner/footprint.h"
#include "planner/lens_model.h"
#include "planner/plan_view.h"
#include "planner/refusal.h"

namespace {

using namespace tarvix_planner;
using tarvix_test::AskedFit;
using tarvix_test::Data;

constexpr double kPi = 3.141592653589793;

// --- the table of projections ------------------------------------------------------------------

// What each projection is, from its formula and Hugin's documentation of the i line, by hand:
// the angle off the axis (degrees) of a point one focal length from the centre, and how far
// the projection reaches.
struct Expected {
    const char* name;
    int hugin_code;
    const char* papywizard; // Papywizard's lens type
    double angle_at_focal;  // rectilinear atan 1, equidistant 1 rad, equisolid 2 asin(1/2), ...
    double circle;          // image circle's radius over f; 0: none
    double widest;          // degrees off the axis
};

const std::vector<Expected> kExpected = {
    {"rectilinear", 0, "rectilinear", 45, 0, 90},
    {"equidistant", 3, "fisheye", 180 / kPi, kPi, 180},
    {"equisolid", 21, "fisheye", 60, 2, 180},
    {"stereographic", 10, "fisheye", 2 * std::atan(0.5) * 180 / kPi, 0, 180},
    {"orthographic", 8, "fisheye", 90, 1, 90},
};

const Expected* ExpectedOf(const std::string& name) {
    for (const Expected& e : kExpected)
        if (name == e.name) return &e;
    return nullptr;
}

// A lens of the projection whose sensor lies well inside any image circle, to ask for angles
// and radii anywhere on the image plane.
Lens TinyLens(Projection projection) {
    return Lens(Data(projection, 10, false, 1, 1));
}

TEST(ProjectionTable, EveryRowIsNamedParsedAndCodedOnceAndAsHuginCodesIt) {
    std::set<int> values, codes;
    std::set<std::string> names, labels;
    std::size_t rows = 0;
    const std::string listed = ProjectionNames();
    for (const ProjectionRow& row : Projections()) {
        SCOPED_TRACE(row.name);
        ++rows;
        const Expected* expected = ExpectedOf(row.name);
        ASSERT_NE(expected, nullptr) << "a projection this test has not worked out by hand";
        EXPECT_EQ(row.hugin_code, expected->hugin_code);
        EXPECT_STREQ(row.papywizard, expected->papywizard);
        EXPECT_TRUE(labels.insert(row.label).second) << "two projections a user cannot tell apart";
        EXPECT_TRUE(values.insert(static_cast<int>(row.projection)).second);
        EXPECT_TRUE(names.insert(row.name).second);
        if (row.hugin_code != kNoHuginCode) {
            EXPECT_TRUE(codes.insert(row.hugin_code).second);
        }
        EXPECT_EQ(ParseProjection(row.name, "--projection"), row.projection);
        EXPECT_STREQ(ProjectionName(row.projection), row.name);
        EXPECT_EQ(&RowOf(row.projection), &row);
        EXPECT_EQ(TinyLens(row.projection).projection(), row.projection);
        EXPECT_NE(("|" + listed + "|").find("|" + std::string(row.name) + "|"), std::string::npos);
    }
    EXPECT_EQ(rows, kExpected.size()) << "a projection worked out by hand has no row";
    try {
        ParseProjection("fisheye", "--projection");
        ADD_FAILURE() << "no such projection";
    } catch (const Refusal& refusal) {
        EXPECT_EQ(std::string(refusal.what()),
                  "--projection: 'fisheye' is not a projection; give one of " + listed);
    }
}

// r(a(r)) = r from the centre out to the image circle (or far out on a plane without one),
// a(r(a)) = a out to the widest angle, and nothing beyond.
TEST(ProjectionTable, EachRowMapsRadiusAndAngleBackAndReachesAsFarAsItsCircle) {
    for (const ProjectionRow& row : Projections()) {
        SCOPED_TRACE(row.name);
        const Expected& expected = *ExpectedOf(row.name);
        const Lens lens = TinyLens(row.projection);
        const double f = lens.focal_mm();
        EXPECT_NEAR(lens.AngleAt(f) * 180 / kPi, expected.angle_at_focal, 1e-9);
        EXPECT_DOUBLE_EQ(row.circle, expected.circle);
        EXPECT_DOUBLE_EQ(row.widest * 180 / kPi, expected.widest);
        const double reach = row.circle > 0 ? row.circle * f : 100 * f;
        for (int i = 0; i <= 64; ++i) {
            const double r = reach * i / 64;
            const double a = lens.AngleAt(r);
            ASSERT_TRUE(std::isfinite(a)) << r;
            EXPECT_NEAR(lens.RadiusAt(a), r, 1e-9 * reach) << r;
            EXPECT_LE(a, row.widest);
            const double angle = row.widest * i / 64 * (row.circle > 0 ? 1 : 1 - 1e-3);
            EXPECT_NEAR(lens.AngleAt(lens.RadiusAt(angle)), angle, 1e-9) << angle;
        }
        EXPECT_EQ(lens.AngleAt(0), 0);
        EXPECT_TRUE(std::isnan(lens.RadiusAt(row.widest * (1 + 1e-9))));
        if (row.circle > 0) {
            EXPECT_NEAR(lens.RadiusAt(row.widest), row.circle * f, 1e-12 * f)
                << "the widest angle lands on the circle";
            EXPECT_TRUE(std::isnan(lens.AngleAt(row.circle * f * (1 + 1e-9))));
        } else {
            EXPECT_TRUE(std::isnan(lens.RadiusAt(row.widest))) << "it lands at infinity";
            EXPECT_LT(lens.AngleAt(1e9 * f), row.widest);
        }
    }
}

// A sensor fits a lens with an image circle while its corners lie on it, not beyond.
TEST(ProjectionTable, ASensorWhoseCornersPassTheImageCircleIsRefused) {
    const double diagonal = std::hypot(36.0, 24.0);
    for (const ProjectionRow& row : Projections()) {
        SCOPED_TRACE(row.name);
        if (row.circle == 0) {
            EXPECT_NO_THROW(Lens(Data(row.projection, kShortestFocal)));
            continue;
        }
        const double fits = diagonal / (2 * row.circle);
        EXPECT_NO_THROW(Lens(Data(row.projection, fits * (1 + 1e-9))));
        try {
            Lens(Data(row.projection, fits * (1 - 1e-6)));
            ADD_FAILURE() << "the corners lie beyond the circle";
        } catch (const Refusal& refusal) {
            EXPECT_NE(std::string(refusal.what())
                          .find(std::string(" mm ") + row.name + " lens images a circle "),
                      std::string::npos)
                << refusal.what();
        }
    }
}

// --- one width of a row for the fit and the coverage -------------------------------------------

// The plan the library makes from a fit's lines, on a pan and tilt head.
class FittedPlan {
  public:
    explicit FittedPlan(const FitRequest& request)
        : config_(std::make_unique<CTarvixConfig>()), fit_(Fit(request)) {
        config_->assembly.horizontal_drive = 0;
        config_->assembly.vertical_drive = 1;
        std::istringstream lines(FitLines(request, fit_) + "bracketing=1\n");
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("//", 0) != 0) config_->SetParameter(&line[0]);
        config_->ComputeOps(plan_);
        view_ = ViewPlan(plan_, {config_.get()});
    }

    const FitResult& fit() const { return fit_; }
    const PlanView& view() const { return view_; }

  private:
    std::unique_ptr<CTarvixConfig> config_;
    FitResult fit_;
    CTarvixScript plan_;
    PlanView view_;
};

struct WidthCase {
    const char* name;
    Projection projection;
    double focal;
    bool portrait;
    double overlap, low, high, h_angle;
};

void PrintTo(const WidthCase& c, std::ostream* out) {
    *out << c.name;
}

class RowWidth : public ::testing::TestWithParam<WidthCase> {};

// The fit spaces its columns by the narrowest half pan of each row; the coverage of the plan
// its lines make measures each row's overlap by the same: the fit's least overlap is the
// least the coverage reports, for long lenses and short, fisheyes either way up, and rows
// whose frames reach over a pole.
TEST_P(RowWidth, TheFitAndTheCoverageMeasureARowAlike) {
    const WidthCase& c = GetParam();
    const FitRequest request = AskedFit(c.focal)
                                   .Projecting(c.projection)
                                   .Portrait(c.portrait)
                                   .Overlap(c.overlap)
                                   .Field(c.low, c.high)
                                   .Turn(c.h_angle);
    const FittedPlan plan(request);
    const FitResult& fit = plan.fit();
    ASSERT_GT(fit.columns, 1u);
    const Lens lens(LensDataOf(request));
    const Coverage coverage = CoverageOf(plan.view(), lens);
    EXPECT_TRUE(coverage.gaps.empty());
    ASSERT_EQ(coverage.rows.size(), fit.rows);
    double least = 1;
    std::size_t measured = 0;
    for (const FrameRow& row : coverage.rows) {
        if (IsPole(row.tilt)) continue;
        SCOPED_TRACE(row.tilt);
        const double width = 2 * NarrowestHalfPan(lens, row.tilt);
        EXPECT_NEAR(row.h_overlap, 1 - fit.column_step / width, 1e-12);
        least = std::min(least, row.h_overlap);
        ++measured;
    }
    ASSERT_GT(measured, 0u);
    EXPECT_NEAR(least, fit.least_h_overlap, 1e-9);
    EXPECT_GE(least, c.overlap - 1e-9);
}

// Each rectilinear edge is narrowest at its end nearest the horizon; a fisheye's bulges. The
// portrait fisheyes and the 14 mm and orthographic rows at 45 to 60 degrees reach over a pole.
INSTANTIATE_TEST_SUITE_P(
    Lenses, RowWidth,
    ::testing::Values(
        WidthCase{"rectilinear_200_band", Projection::kRectilinear, 200, false, 0.2, -20, 20, 120},
        WidthCase{"rectilinear_24_sphere", Projection::kRectilinear, 24, false, 0.25, -90, 90, 360},
        WidthCase{"rectilinear_14_portrait_sphere", Projection::kRectilinear, 14, true, 0.25, -90,
                  90, 360},
        WidthCase{"equidistant_8_portrait_no_overlap", Projection::kEquidistant, 8, true, 0, -90,
                  90, 360},
        WidthCase{"equidistant_8_landscape", Projection::kEquidistant, 8, false, 0.25, -90, 90,
                  360},
        WidthCase{"equisolid_15_portrait_near_the_zenith", Projection::kEquisolid, 15, true, 0.25,
                  20, 90, 360},
        WidthCase{"orthographic_24_portrait_sphere", Projection::kOrthographic, 24, true, 0.25, -90,
                  90, 360},
        WidthCase{"stereographic_12_near_the_nadir", Projection::kStereographic, 12, false, 0.1,
                  -90, -30, 360}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.name); });

PlanView RowOfColumns(double tilt, std::uint32_t columns) {
    PlanView view;
    for (std::uint32_t k = 0; k < columns; ++k) {
        Tile tile;
        tile.pan = {true, 360.0 * k / columns};
        tile.tilt = {true, tilt};
        view.tiles.push_back(tile);
    }
    view.shots = view.tiles.size();
    return view;
}

// A frame that reaches over a pole does not span every pan: below the pole its side edges
// bound it as any frame's do. Round the circle, the search (which tests directions against the
// frames and knows no width) finds holes in rows whose overlap is negative, where a row of
// frames spanning every pan would overlap by 1 - step / 360, and none where it is positive.
// The width reads the whole side edge, also where it runs below the field the search checks
// (the ragged edge a stitcher crops): some negative overlaps leave no hole in that field.
TEST(RowWidth, ARowReachingOverAPoleLeavesHolesWhereItsOverlapIsNegative) {
    struct Case {
        Projection projection;
        double focal;
        bool portrait;
        double tilt;
    };
    const std::vector<Case> cases = {
        {Projection::kEquidistant, 8, true, 0},   {Projection::kEquidistant, 8, true, 40},
        {Projection::kRectilinear, 14, true, 60}, {Projection::kOrthographic, 24, true, 45},
        {Projection::kEquisolid, 15, true, -50},  {Projection::kStereographic, 12, false, 70},
    };
    for (const Case& c : cases) {
        const Lens lens(Data(c.projection, c.focal, c.portrait));
        const bool zenith = FrameSees(lens, 0, c.tilt, {0, 1, 0});
        const bool nadir = FrameSees(lens, 0, c.tilt, {0, -1, 0});
        ASSERT_TRUE(zenith || nadir) << ProjectionName(c.projection) << " " << c.focal;
        const double width = 2 * NarrowestHalfPan(lens, c.tilt);
        ASSERT_LT(width, 359);
        std::size_t holes = 0, covered = 0;
        for (std::uint32_t columns = 2; columns <= 12; ++columns) {
            const double step = 360.0 / columns, overlap = 1 - step / width;
            if (std::fabs(overlap) < 0.02) continue; // frames that all but touch
            SCOPED_TRACE(std::string(ProjectionName(c.projection)) + " " + std::to_string(c.focal) +
                         " mm at tilt " + std::to_string(c.tilt) + ", columns " +
                         std::to_string(columns));
            const Coverage coverage = CoverageOf(RowOfColumns(c.tilt, columns), lens);
            ASSERT_EQ(coverage.rows.size(), 1u);
            EXPECT_NEAR(coverage.rows[0].h_overlap, overlap, 1e-12);
            if (!coverage.gaps.empty()) {
                EXPECT_LT(overlap, 0);
                EXPECT_GT(1 - step / 360, 0) << "what a width of every pan would claim";
                ++holes;
            }
            if (overlap > 0) {
                EXPECT_TRUE(coverage.gaps.empty());
                ++covered;
            }
        }
        EXPECT_GT(holes, 0u) << ProjectionName(c.projection) << " " << c.focal;
        EXPECT_GT(covered, 0u) << ProjectionName(c.projection) << " " << c.focal;
    }
}

// --- the covered field -------------------------------------------------------------------------

// 24 mm on 36x24, level: each frame 36.87 degrees to either side and 26.57 above and below its
// middle, and at the zenith its corners 42.03 degrees off the axis. A frame that reaches over a
// pole covers every pan up to it, and down to its lowest point: for a rectilinear frame tilted
// up, the lower corners, at asin((f sin T + y cos T) / |(x, y, f)|) for the corner (x, y).
TEST(CoveredField, SpansTheFramesOutlinesAndEveryPanOverAPole) {
    struct Case {
        LensData lens;
        std::vector<double> pans;
        double tilt;
        double left, width, tilt_low, tilt_high;
    };
    const double half_w = std::atan(18.0 / 24) * 180 / kPi, half_h = std::atan(0.5) * 180 / kPi;
    const double corner = std::atan(std::hypot(18.0, 12.0) / 24) * 180 / kPi;
    // 14 mm upright at tilt 60, its corner (12, -18).
    const double up = 14 * std::sin(kPi / 3) - 18 * std::cos(kPi / 3);
    const double wide_corner = std::asin(up / std::sqrt(12 * 12 + 18 * 18 + 14 * 14)) * 180 / kPi;
    const LensData normal = Data(Projection::kRectilinear, 24);
    const std::vector<Case> cases = {
        {normal, {20, 60, 100}, 0, 20 - half_w, 80 + 2 * half_w, -half_h, half_h},
        {normal, {50, 150, 250}, 0, 50 - half_w, 200 + 2 * half_w, -half_h, half_h},
        {normal, {0, 60, 120, 180, 240, 300}, 0, -180, 360, -half_h, half_h},
        {normal, {30}, 90, -180, 360, 90 - corner, 90},
        {Data(Projection::kRectilinear, 14, true), {0}, 60, -180, 360, wide_corner, 90},
    };
    for (const Case& c : cases) {
        PlanView view;
        for (double pan : c.pans) {
            Shot shot;
            shot.pan = {true, pan};
            shot.tilt = {true, c.tilt};
            shot.tile = static_cast<std::uint32_t>(view.tiles.size());
            Tile tile;
            tile.pan = shot.pan;
            tile.tilt = shot.tilt;
            tile.first_exposure = static_cast<std::uint32_t>(view.exposures.size());
            tile.exposures = 1;
            view.exposures.push_back(shot);
            view.tiles.push_back(tile);
        }
        view.shots = view.tiles.size();
        const CoveredField field = FieldOf(view, Lens(c.lens));
        SCOPED_TRACE(c.tilt);
        EXPECT_NEAR(field.left, c.left, 1e-9);
        EXPECT_NEAR(field.width, c.width, 1e-9);
        EXPECT_NEAR(field.tilt_low, c.tilt_low, 1e-9);
        EXPECT_NEAR(field.tilt_high, c.tilt_high, 1e-9);
    }
}

} // namespace
