// The frames' footprints on the sphere, and a plan's coverage of its field: overlaps and gaps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/fit.h"
#include "planner/footprint.h"
#include "planner/lens_model.h"
#include "planner/preset_fit.h"
#include "planner/refusal.h"
#include "planner/render/summary.h"
#include "views_support.h"

namespace {

using namespace tarvix_planner;
using tarvix_test::Data;
using namespace tarvix_views_test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr double kPi = 3.141592653589793;

double Deg(double radians) {
    return radians * 180 / kPi;
}

// The tilt and pan, worked by hand, of the ray through image point (x, y) of a rectilinear
// frame of focal f tilted up by `tilt` at pan 0.
PanTilt RectilinearRay(double f, double x, double y, double tilt) {
    const double t = tilt * kPi / 180, n = std::sqrt(x * x + y * y + f * f);
    const double up = (y * std::cos(t) + f * std::sin(t)) / n;
    const double ahead = (f * std::cos(t) - y * std::sin(t)) / n;
    return {Deg(std::atan2(x / n, ahead)), Deg(std::asin(up))};
}

// Points of an outline of `steps` an edge: the corners and the middle of each edge.
struct EdgePoints {
    PanTilt lower_left, bottom_middle, right_middle, upper_right, top_middle, upper_left;
};

EdgePoints PointsOf(const Outline& o, int steps) {
    const auto at = [&](int i) { return o.points[static_cast<std::size_t>(i)]; };
    return {at(0),
            at(steps / 2),
            at(steps + steps / 2),
            at(2 * steps),
            at(2 * steps + steps / 2),
            at(3 * steps)};
}

TEST(Footprint, ARectilinearFrameLevelIsItsAnglesOfViewAndTiltedItsTopEdgeBows) {
    const tarvix_planner::Lens lens = LensOf(24);
    const int steps = 16;
    const Outline level = OutlineOf(lens, 0, 0, steps);
    ASSERT_EQ(level.points.size(), 4u * steps);
    EXPECT_FALSE(level.zenith || level.nadir);
    // Level, the side edges are meridians at half the horizontal angle, and the edges' middles
    // reach half the vertical angle: the frame spans exactly its angles of view.
    double pan_low = 0, pan_high = 0, tilt_low = 0, tilt_high = 0;
    for (int i = 0; i < steps; ++i) {
        const PanTilt right = level.points[static_cast<std::size_t>(steps + i)];
        EXPECT_NEAR(right.pan, lens.HorizontalAngle() / 2, 1e-9) << i;
    }
    for (const PanTilt& at : level.points) {
        pan_low = std::min(pan_low, at.pan);
        pan_high = std::max(pan_high, at.pan);
        tilt_low = std::min(tilt_low, at.tilt);
        tilt_high = std::max(tilt_high, at.tilt);
    }
    EXPECT_NEAR(pan_high - pan_low, lens.HorizontalAngle(), 1e-9);
    EXPECT_NEAR(tilt_high - tilt_low, lens.VerticalAngle(), 1e-9);

    // Tilted to 60, the top edge's middle is at 60 + 26.57 while its corners stay near 56.
    const EdgePoints up = PointsOf(OutlineOf(lens, 0, 60, steps), steps);
    EXPECT_NEAR(up.top_middle.tilt, 60 + lens.VerticalAngle() / 2, 1e-9);
    EXPECT_NEAR(up.upper_right.tilt, RectilinearRay(24, 18, 12, 60).tilt, 1e-9);
    EXPECT_NEAR(up.upper_right.pan, RectilinearRay(24, 18, 12, 60).pan, 1e-9);
    EXPECT_GT(up.top_middle.tilt - up.upper_right.tilt, 30);
    // Toward the pole the frame spans more pan: its top corners lie wider than its bottom ones.
    EXPECT_GT(up.upper_right.pan, -up.lower_left.pan + 20);
    EXPECT_NEAR(up.bottom_middle.tilt, 60 - lens.VerticalAngle() / 2, 1e-9);

    // Turned to pan 350, the outline stays whole round its own pan rather than jumping at 180.
    for (const PanTilt& at : OutlineOf(lens, 350, 60, steps).points)
        EXPECT_LT(std::fabs(at.pan - 350), 90);
}

TEST(Footprint, AFrameAtThePoleCoversItAllRound) {
    const tarvix_planner::Lens lens = LensOf(24);
    const int steps = 32;
    const Outline top = OutlineOf(lens, 0, 90, steps);
    EXPECT_TRUE(top.zenith);
    EXPECT_FALSE(top.nadir);
    const EdgePoints p = PointsOf(top, steps);
    EXPECT_NEAR(p.top_middle.tilt, 90 - lens.VerticalAngle() / 2, 1e-9);
    EXPECT_NEAR(p.right_middle.tilt, 90 - lens.HorizontalAngle() / 2, 1e-9);
    EXPECT_NEAR(p.upper_right.tilt, 90 - lens.DiagonalAngle() / 2, 1e-9);
    // The unwrapped outline goes once round: its last point is nearly a turn from its first.
    EXPECT_NEAR(std::fabs(top.points.back().pan - top.points.front().pan),
                360.0 * (4 * steps - 1) / (4 * steps), 2.0);
    const Outline bottom = OutlineOf(lens, 0, -90, steps);
    EXPECT_TRUE(bottom.nadir);
    EXPECT_FALSE(OutlineOf(lens, 0, 60, steps).zenith)
        << "60 + 42 across the corner is short of it";
    EXPECT_TRUE(FrameSees(lens, 0, 90, DirectionOf(123, 70)));
    EXPECT_FALSE(FrameSees(lens, 0, 90, DirectionOf(0, 60)));
}

// Every point of a fisheye's outline lies as far off the frame's axis as its projection puts
// it: on the circle of its radius, at r/f for an equidistant lens, 2 asin(r/2f) equisolid.
TEST(Footprint, AFisheyesOutlineLiesOnItsProjectionsCircles) {
    const struct {
        Projection projection;
        double (*angle)(double r, double f);
    } cases[] = {
        {Projection::kEquidistant, [](double r, double f) { return r / f; }},
        {Projection::kEquisolid, [](double r, double f) { return 2 * std::asin(r / (2 * f)); }},
        {Projection::kStereographic, [](double r, double f) { return 2 * std::atan(r / (2 * f)); }},
    };
    const int steps = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(ProjectionName(c.projection));
        const tarvix_planner::Lens lens = LensOf(12, c.projection);
        const double pan = 30, tilt = 20;
        const Outline outline = OutlineOf(lens, pan, tilt, steps);
        const Vec3 axis = DirectionOf(pan, tilt);
        for (int edge = 0; edge < 4; ++edge) {
            for (int i = 0; i < steps; ++i) {
                const double s = -1 + 2.0 * i / steps;
                const double xy[4][2] = {
                    {s * 18, -12}, {18, s * 12}, {-s * 18, 12}, {-18, -s * 12}};
                const PanTilt at = outline.points[static_cast<std::size_t>(edge * steps + i)];
                const Vec3 v = DirectionOf(at.pan, at.tilt);
                const double off =
                    std::acos(std::clamp(v.x * axis.x + v.y * axis.y + v.z * axis.z, -1.0, 1.0));
                EXPECT_NEAR(off, c.angle(std::hypot(xy[edge][0], xy[edge][1]), 12), 1e-9);
            }
        }
    }
    // 8 mm equidistant on 36 x 24 sees 258 degrees across the corners: at tilt 60 it holds the
    // zenith, and the far side of the sky beyond it.
    const tarvix_planner::Lens fisheye = LensOf(8, Projection::kEquidistant);
    EXPECT_TRUE(OutlineOf(fisheye, 0, 60, 8).zenith);
    EXPECT_TRUE(FrameSees(fisheye, 0, 60, DirectionOf(180, 80)));
}

// Fit requests whose overlaps the plan's coverage must find again.
struct CoverCase {
    const char* name;
    FitRequest request;
};

void PrintTo(const CoverCase& c, std::ostream* out) {
    *out << c.name;
}

class CoverageOfFit : public ::testing::TestWithParam<CoverCase> {};

TEST_P(CoverageOfFit, FindsTheFitsOverlapsAndNoGapButGapsWhenFramesAreTooFew) {
    const FitRequest& request = GetParam().request;
    const FitResult fit = Fit(request);
    const tarvix_planner::Lens lens(LensDataOf(request));
    const std::uint32_t columns = fit.reduction ? fit.reduced_columns : fit.columns;
    const Generated plan(LinesOfFit(request, fit, columns, fit.rows));
    const Coverage coverage = CoverageOf(plan.view(), lens);
    ASSERT_EQ(coverage.rows.size(), fit.rows);
    EXPECT_EQ(coverage.full_circle, request.h_angle == 360);
    EXPECT_THAT(coverage.gaps, ::testing::IsEmpty());
    double least_h = 1;
    for (const FrameRow& row : coverage.rows)
        if (!std::isnan(row.h_overlap)) least_h = std::min(least_h, row.h_overlap);
    EXPECT_NEAR(least_h, fit.reduction ? fit.reduced_least_h_overlap : fit.least_h_overlap, 2e-3);
    // The fit reports the overlaps this measure finds (of its lines' rounder limits), and keeps
    // the one asked by it.
    double least_v = 1;
    for (std::size_t r = 0; r + 1 < coverage.rows.size(); ++r)
        least_v = std::min(least_v, coverage.rows[r].v_overlap_above);
    if (fit.rows > 1) {
        EXPECT_NEAR(least_v, fit.least_v_overlap, 1e-6);
        EXPECT_GE(least_v, request.overlap - 1e-6);
    }
    EXPECT_TRUE(std::isnan(coverage.rows.back().v_overlap_above)) << "the top row";

    // Two thirds of the columns leave holes (where the next row does not fill them).
    const Generated sparse(LinesOfFit(request, fit, columns * 2 / 3, fit.rows));
    const Coverage holes = CoverageOf(sparse.view(), lens);
    ASSERT_THAT(holes.gaps, ::testing::Not(::testing::IsEmpty()));
    for (const Gap& gap : holes.gaps) {
        EXPECT_NE(gap.row_below, 0u);
        EXPECT_NE(gap.row_above, 0u);
        EXPECT_LT(gap.pan_low, gap.pan_high);
        EXPECT_LT(gap.tilt_low, gap.tilt_high);
    }
    double sparse_least = 1;
    for (const FrameRow& row : holes.rows)
        if (!std::isnan(row.h_overlap)) sparse_least = std::min(sparse_least, row.h_overlap);
    EXPECT_LT(sparse_least, 0) << "frames that leave a hole overlap by less than nothing";

    // Half the rows leave holes between rows.
    if (fit.rows >= 3) {
        const Generated thin(LinesOfFit(request, fit, columns, (fit.rows + 1) / 2));
        const Coverage between = CoverageOf(thin.view(), lens);
        ASSERT_THAT(between.gaps, ::testing::Not(::testing::IsEmpty()));
        for (const Gap& gap : between.gaps) {
            EXPECT_FALSE(gap.in_rows);
            EXPECT_NE(gap.row_below, gap.row_above);
            EXPECT_THAT(GapText(between, gap), ::testing::StartsWith("between rows "));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fits, CoverageOfFit,
    ::testing::Values(CoverCase{"sphere24", AskedFit(24)},
                      CoverCase{"sphere24_reduced", AskedFit(24).Reduced()},
                      CoverCase{"gigapixel200",
                                AskedFit(200).Overlap(0.2).Field(-20, 20).Turn(120)},
                      CoverCase{"band50", AskedFit(50).Overlap(0.3).Field(-30, 45)},
                      CoverCase{"fisheye15", AskedFit(15).Projecting(Projection::kEquisolid)}),
    [](const ::testing::TestParamInfo<CoverCase>& info) { return std::string(info.param.name); });

TEST(Coverage, OneColumnMeetsTheNextRowAsTheFitMeasuresIt) {
    // One column: rows meet along the frames' middle, where the fit's measure is exact.
    const FitRequest request = AskedFit(50).Field(-30, 30).Turn(20);
    const FitResult fit = Fit(request);
    ASSERT_EQ(fit.columns, 1u);
    ASSERT_GE(fit.rows, 2u);
    const Generated plan(LinesOfFit(request, fit, 1, fit.rows));
    const Coverage coverage = CoverageOf(plan.view(), tarvix_planner::Lens(LensDataOf(request)));
    EXPECT_NEAR(coverage.rows[0].v_overlap_above, fit.least_v_overlap, 1e-6);
    EXPECT_TRUE(std::isnan(coverage.rows[0].h_overlap)) << "no neighbour in the row";
    EXPECT_THAT(coverage.gaps, ::testing::IsEmpty());
}

TEST(Coverage, ARowOfTooFewColumnsRoundTheCircleNamesItsHoles) {
    // 50 mm: 39.6 degrees across; 8 columns 45 degrees apart leave 5.4 degrees between them.
    const Generated plan(
        {"h-angle=360", "h-stopover-cnt=8", "v-stopover-cnt=1", "v-l-angle=0", "v-h-angle=0"});
    const Coverage coverage = CoverageOf(plan.view(), LensOf(50));
    ASSERT_EQ(coverage.gaps.size(), 8u);
    EXPECT_NEAR(coverage.rows[0].h_overlap, 1 - 45 / LensOf(50).HorizontalAngle(), 1e-9);
    const Gap& first = coverage.gaps.front();
    // To half a sample (a fortieth of the frame's height) at either side.
    EXPECT_NEAR(first.pan_high - first.pan_low, 45 - LensOf(50).HorizontalAngle(), 0.35);
    EXPECT_EQ(GapText(coverage, first).substr(0, 23), "in row 1 (tilt 0): pan ");
    ViewExtras extras;
    extras.coverage = &coverage;
    const std::string summary = RenderSummary(plan.view(), "sparse", extras);
    EXPECT_EQ(Count(summary, "\ngap             in row 1 (tilt 0): pan "), 8u);
    EXPECT_THAT(summary, HasSubstr("      1          0        8     -13.6%          -\n"));
}

// The least overlaps pass over the rows without a neighbour wherever they stand, and are none
// only where no row has one: a pole first, the top row last, a lone frame in a row.
TEST(Coverage, LeastOverlapsPassOverRowsWithoutANeighbour) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> rows; // h_overlap, v_overlap_above
        double along, between;                       // NaN: none
    };
    const Case cases[] = {
        {"no rows", {}, NAN, NAN},
        {"one lone frame", {{NAN, NAN}}, NAN, NAN},
        {"pole first", {{NAN, 0.3}, {0.25, 0.4}, {0.2, NAN}}, 0.2, 0.3},
        {"least in the middle", {{0.5, 0.6}, {0.1, -0.05}, {0.4, NAN}}, 0.1, -0.05},
        {"one row round the circle", {{0.3, NAN}}, 0.3, NAN},
    };
    const auto expect = [](double measured, double expected) {
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(measured)) << measured;
        else
            EXPECT_EQ(measured, expected);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Coverage coverage;
        for (const auto& [h, v] : c.rows) {
            FrameRow row;
            row.h_overlap = h;
            row.v_overlap_above = v;
            coverage.rows.push_back(row);
        }
        const LeastOverlaps least = LeastOverlapsOf(coverage);
        expect(least.along, c.along);
        expect(least.between, c.between);
    }
}

} // namespace

namespace {

// Two rows of a plan, the lower first, whose reaches toward each other the model reads from
// their frames' edges.
struct ReachCase {
    const char* name;
    LensData lens;
    PresetRow lower, upper;
    double tight; // how far below the coverage's measure the model may fall
};

void PrintTo(const ReachCase& c, std::ostream* out) {
    *out << c.name;
}

class RowReachOf : public ::testing::TestWithParam<ReachCase> {};

// The model stands rows apart before the coverage checks them: it may never promise more
// overlap than the coverage then measures (or the coverage would refuse the layout and the fit
// grow it again, the slow way), and where a row's reach is least it is the row's own frame's
// edge, so that it does not ask for rows the coverage would not.
TEST_P(RowReachOf, IsNoMoreThanTheCoverageMeasuresAndAsMuchWhereTheReachIsLeast) {
    const ReachCase& c = GetParam();
    const tarvix_planner::Lens lens(c.lens);
    std::vector<PresetPlace> places;
    for (const PresetRow& row : {c.lower, c.upper})
        for (std::uint32_t k = 0; k < row.columns; ++k)
            places.push_back({row.first_pan + 360.0 * k / row.columns, row.tilt});
    const Coverage coverage = CoverageOf(ViewOfPlaces(places), lens);
    ASSERT_EQ(coverage.rows.size(), 2u);
    const double measured = coverage.rows[0].v_overlap_above;
    const double model =
        LeastOverlapOf(lens, RowReach(lens, c.lower.tilt, c.lower.columns, c.lower.first_pan),
                       RowReach(lens, c.upper.tilt, c.upper.columns, c.upper.first_pan));
    EXPECT_LE(model, measured + 1e-5); // what interpolating along the edges leaves
    EXPECT_GE(model, measured - c.tight);
}

// Rows tilted up bow their top edges down between frames, rows tilted down their lower edges
// up; rows of other columns or staggered meet their neighbours' seams between theirs; a pole's
// frame reaches less toward its edges' middles than toward its corners; rows that overlap by
// half reach through their neighbours beyond the nearest frame's edge. Near a pole, where a
// pan crosses the sides of frames further round that still reach further, the model falls a
// little short.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowReachOf,
    ::testing::Values(ReachCase{"about_the_horizon",
                                Data(Projection::kRectilinear, 24),
                                {-13.5, 7, 0, false},
                                {13.5, 7, 0, false},
                                1e-4},
                      ReachCase{"tilted_up_other_columns",
                                Data(Projection::kRectilinear, 50),
                                {38.6, 12, 0, false},
                                {57.9, 10, 0, false},
                                1e-3},
                      ReachCase{"tilted_down_staggered",
                                Data(Projection::kRectilinear, 35),
                                {-38.6, 9, 20, false},
                                {-12.9, 10, 0, false},
                                1e-3},
                      ReachCase{"overlapping_by_half_staggered",
                                Data(Projection::kRectilinear, 18),
                                {-56.3, 9, 0, false},
                                {-22.6, 9, 20, false},
                                1e-4},
                      ReachCase{"fisheye_staggered",
                                Data(Projection::kEquisolid, 10.5, true, 23.5, 15.6),
                                {-22, 6, 0, false},
                                {22, 6, 30, false},
                                5e-3},
                      ReachCase{"nadir_frame",
                                Data(Projection::kRectilinear, 28),
                                {-90, 1, 0, true},
                                {-45, 6, 0, false},
                                1e-2},
                      ReachCase{"zenith_frame",
                                Data(Projection::kRectilinear, 24),
                                {51.7, 7, 0, false},
                                {90, 1, 0, true},
                                1e-2},
                      // Near the pole, frames further round reach lower than the nearest.
                      ReachCase{"long_lens_near_the_pole",
                                Data(Projection::kRectilinear, 400),
                                {85.9, 11, 0, false},
                                {88.4, 7, 0, false},
                                1e-2}),
    [](const ::testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

TEST(RowReach, LeavesFramesThatSeeThePoleBetweenTheRowsToTheCoverage) {
    const tarvix_planner::Lens lens(Data(Projection::kRectilinear, 14));
    const RowReach over_the_zenith(lens, 60, 6, 0);
    ASSERT_TRUE(over_the_zenith.zenith());
    EXPECT_TRUE(std::isnan(LeastOverlapOf(lens, over_the_zenith, RowReach(lens, 90, 1, 0))));
    EXPECT_TRUE(
        std::isnan(LeastOverlapOf(lens, RowReach(lens, -90, 1, 0), RowReach(lens, -60, 6, 0))));
    // A row reaches as far along its frames' middles as their edges do.
    const RowReach level(lens, 0, 5, 0);
    EXPECT_NEAR(level.Up(0), lens.VerticalAngle() / 2, 1e-9);
    EXPECT_NEAR(level.Down(72), -lens.VerticalAngle() / 2, 1e-9);
}

// Frames at pans and tilts no plan of the library has, far beyond a turn or not numbers at all:
// the coverage and the field end (or the coverage is refused, where it cannot count its samples),
// every angle they step advancing and every conversion of one to a whole number in range.
TEST(Coverage, FramesAtAnglesBeyondAnyPlanEndTheSearch) {
    const Lens lens = LensOf(24);
    const double far[] = {1e300, -1e300, 4e15, NAN, INFINITY};
    for (double angle : far) {
        SCOPED_TRACE(angle);
        for (const bool as_pan : {true, false}) {
            PlanView view;
            for (int k = 0; k < 2; ++k) {
                Tile tile;
                tile.pan = {true, as_pan ? angle + 45 * k : 45.0 * k};
                tile.tilt = {true, as_pan ? 0.0 : angle};
                view.tiles.push_back(tile);
            }
            view.shots = view.tiles.size();
            FieldOf(view, lens);
            try {
                EXPECT_FALSE(CoverageOf(view, lens).rows.empty());
            } catch (const Refusal& e) {
                EXPECT_THAT(e.what(), HasSubstr("the coverage check takes"));
            }
        }
    }
}

// --- holes as thin as the search promises ------------------------------------------------------

// Three rows of an 800 mm lens round the circle, the outer two set half a column over, and two
// frames of the middle row a tenth of a frame further apart than touching: the outer rows reach
// to a tenth of a frame of each other there, so the hole is a tenth of the frame each way.
TEST(Coverage, AHoleOfATenthOfAFrameBetweenTwoFramesOfALongLensIsFound) {
    const Lens lens = LensOf(800);
    const double width = lens.HorizontalAngle(), height = lens.VerticalAngle();
    const double step = 2.4, row = 0.55 * height; // the frames overlap everywhere else
    const double apart = 1.1 * width;             // of the two frames either side
    const std::size_t columns = 150, slit = 40;   // 150 x 2.4 = 360
    PlanView view;
    const auto add = [&view](double pan, double tilt) {
        Tile tile;
        tile.pan = {true, pan};
        tile.tilt = {true, tilt};
        view.tiles.push_back(tile);
    };
    for (std::size_t k = 0; k < columns; ++k) add(step * k + step / 2, -row);
    for (std::size_t k = 0; k < columns; ++k) add(step * k + (k < slit ? 0 : apart - step), 0);
    for (std::size_t k = 0; k < columns; ++k) add(step * k + step / 2, row);
    view.shots = view.tiles.size();
    const Coverage coverage = CoverageOf(view, lens);
    ASSERT_EQ(coverage.gaps.size(), 1u);
    const Gap& gap = coverage.gaps.front();
    const double left = step * (slit - 1) + width / 2, right = left + width / 10;
    // To a sample (a fortieth of the frame's height) at either side.
    const double sample = height / 40;
    EXPECT_NEAR(gap.pan_low, left, sample);
    EXPECT_NEAR(gap.pan_high, right, sample);
    EXPECT_NEAR(gap.tilt_low, -height / 20, sample);
    EXPECT_NEAR(gap.tilt_high, height / 20, sample);
    EXPECT_THAT(GapText(coverage, gap), StartsWith("in row 2 (tilt 0): pan "));
}

} // namespace
