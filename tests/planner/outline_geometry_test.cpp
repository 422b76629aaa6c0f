// The plane geometry the picture draws: outlines thinned to what it shows, areas cut at its
// edges and seam, and outlines round a pole closed into areas.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "planner/footprint.h"
#include "planner/lens_model.h"
#include "planner/outline_geometry.h"
#include "views_support.h"

namespace {

using namespace tarvix_planner;
using tarvix_views_test::LensOf;

// The area a polygon in pan and tilt encloses, in square degrees, whichever way round it runs.
double AreaWithin(const Polygon& p) {
    double twice = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const PanTilt& a = p[i];
        const PanTilt& b = p[(i + 1) % p.size()];
        twice += a.pan * b.tilt - b.pan * a.tilt;
    }
    return std::fabs(twice) / 2;
}

double TotalArea(const std::vector<Polygon>& pieces) {
    double area = 0;
    for (const Polygon& piece : pieces) area += AreaWithin(piece);
    return area;
}

Polygon Square(double pan_low, double pan_high, double tilt_low, double tilt_high) {
    return {{pan_low, tilt_low}, {pan_high, tilt_low}, {pan_high, tilt_high}, {pan_low, tilt_high}};
}

// The least and most pan of the pieces.
std::pair<double, double> PanSpan(const Polygon& piece) {
    const auto [low, high] =
        std::minmax_element(piece.begin(), piece.end(),
                            [](const PanTilt& a, const PanTilt& b) { return a.pan < b.pan; });
    return {low->pan, high->pan};
}

// An area is cut at the picture's edges into the pieces that show, one each side of the seam
// for an area across it, wherever its pans lie in turns: none is lost, none drawn twice.
TEST(OutlineGeometry, AnAreaAcrossTheSeamIsCutIntoAPieceEachSide) {
    const PanTiltBox whole{0, 360, -90, 90};
    const struct {
        const char* name;
        Polygon polygon;
        PanTiltBox box;
        std::vector<std::pair<double, double>> pans; // of each piece, from the left
        double area;
    } cases[] = {
        {"within", Square(10, 30, 0, 20), whole, {{10, 30}}, 400},
        {"across the right edge", Square(350, 370, 0, 20), whole, {{0, 10}, {350, 360}}, 400},
        {"across the left edge", Square(-5, 15, 0, 20), whole, {{0, 15}, {355, 360}}, 400},
        {"a turn away, across", Square(710, 730, 0, 20), whole, {{0, 10}, {350, 360}}, 400},
        {"beyond the top", Square(10, 30, 80, 100), whole, {{10, 30}}, 200},
        {"a framed field", Square(-50, 30, 0, 20), {-40, 20, -10, 10}, {{-40, 20}}, 600},
        {"outside a framed field", Square(100, 120, 0, 5), {-40, 20, -10, 10}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Polygon> pieces = PiecesWithin(c.polygon, c.box);
        ASSERT_EQ(pieces.size(), c.pans.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const auto [low, high] = PanSpan(pieces[i]);
            EXPECT_NEAR(low, c.pans[i].first, 1e-9);
            EXPECT_NEAR(high, c.pans[i].second, 1e-9);
        }
        EXPECT_NEAR(TotalArea(pieces), c.area, 1e-9);
    }
}

// A frame round one pole is closed along the pole's line from where its outline crosses the
// seam, so that the area runs once across the picture, edge to edge, and the pole's side is
// filled: cut at the picture's edges it is one piece holding the whole area.
TEST(OutlineGeometry, AFrameRoundAPoleIsAnAreaFromSeamToSeam) {
    const tarvix_planner::Lens lens = LensOf(24);
    const tarvix_planner::Lens fisheye = LensOf(8, Projection::kEquisolid, 23.5, 15.6);
    const struct {
        const char* name;
        const tarvix_planner::Lens& lens;
        double pan, tilt, seam;
    } cases[] = {
        {"at the zenith", lens, 0, 90, 0},
        {"over the zenith", lens, 170, 75, -180},
        {"over the zenith, a field's seam", lens, 20, 80, -37.5},
        {"at the nadir", lens, 45, -90, 0},
        {"under the nadir, seam past its pan", lens, 300, -78, 100},
        {"a fisheye over the zenith", fisheye, 200, 60, -180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outline outline = OutlineOf(c.lens, c.pan, c.tilt, 32);
        ASSERT_TRUE(RoundsOnePole(outline));
        const double pole = outline.zenith ? 90 : -90;
        const Polygon area = AreaOf(outline, c.seam);
        ASSERT_GE(area.size(), outline.points.size() + 4);
        const double turns = (area.front().pan - c.seam) / 360;
        EXPECT_NEAR(turns, std::round(turns), 1e-9) << "starts on the seam";
        EXPECT_NEAR(std::fabs(area[area.size() - 3].pan - area.front().pan), 360, 1e-9)
            << "runs a whole turn";
        EXPECT_EQ(area[area.size() - 2].tilt, pole);
        EXPECT_EQ(area.back().tilt, pole);
        EXPECT_EQ(area.back().pan, area.front().pan);

        const double start = c.seam + 360 * std::round(turns);
        const std::vector<Polygon> pieces = PiecesWithin(area, {start, start + 360, -90, 90});
        // Its copies a turn away only touch the picture's edges.
        std::vector<Polygon> whole;
        for (const Polygon& piece : pieces)
            if (AreaWithin(piece) > 1e-9) whole.push_back(piece);
        ASSERT_EQ(whole.size(), 1u);
        const auto [low, high] = PanSpan(whole[0]);
        EXPECT_NEAR(low, start, 1e-9);
        EXPECT_NEAR(high, start + 360, 1e-9);
        EXPECT_NEAR(TotalArea(pieces), AreaWithin(area), 1e-6);
        // The pole's side of the picture is filled, down to the frame's nearest reach.
        double nearest = 0;
        for (const PanTilt& at : outline.points)
            nearest = std::max(nearest, 90 - std::fabs(pole - at.tilt));
        EXPECT_GT(AreaWithin(area), 360 * (90 - nearest) - 1e-6);
    }
    // A frame away from the poles, or over both, is its own outline.
    for (const Outline& own : {OutlineOf(lens, 10, 20, 8),
                               OutlineOf(LensOf(8, Projection::kEquidistant, 24, 36), 0, 0, 8)}) {
        ASSERT_FALSE(RoundsOnePole(own));
        EXPECT_EQ(own.zenith, own.nadir);
        const Polygon area = AreaOf(own, 0);
        ASSERT_EQ(area.size(), own.points.size());
        for (std::size_t i = 0; i < area.size(); ++i) {
            EXPECT_EQ(area[i].pan, own.points[i].pan);
            EXPECT_EQ(area[i].tilt, own.points[i].tilt);
        }
    }
}

double SquaredDistanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    const double t =
        length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
    const double x = a.x + t * dx - p.x, y = a.y + t * dy - p.y;
    return x * x + y * y;
}

// How far a point lies from a drawn line, closed or not.
double DistanceToLine(Point p, const std::vector<Point>& line, bool closed) {
    double least = INFINITY;
    const std::size_t segments = closed ? line.size() : line.size() - 1;
    for (std::size_t i = 0; i < segments; ++i)
        least = std::min(least, SquaredDistanceToSegment(p, line[i], line[(i + 1) % line.size()]));
    return std::sqrt(least);
}

TEST(OutlineGeometry, ThinningKeepsTheCornersAndDropsPointsOnTheLines) {
    std::vector<Point> ring;
    for (int i = 0; i < 8; ++i) ring.push_back({i * 10.0, 0});
    for (int i = 0; i < 8; ++i) ring.push_back({80, i * 10.0});
    for (int i = 0; i < 8; ++i) ring.push_back({80 - i * 10.0, 80});
    for (int i = 0; i < 8; ++i) ring.push_back({0, 80 - i * 10.0});
    const std::vector<Point> corners = Kept(ring, NeededPoints(ring, true, 0.25));
    ASSERT_EQ(corners.size(), 4u);
    const Point expected[] = {{0, 0}, {80, 0}, {80, 80}, {0, 80}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(corners[i].x, expected[i].x);
        EXPECT_EQ(corners[i].y, expected[i].y);
    }
    // Open, a straight line keeps its ends; a bend within the tolerance goes, one beyond stays.
    const std::vector<Point> line = {{0, 0}, {1, 0.2}, {2, 0}, {3, 0}, {4, 0.3}, {5, 0}};
    const std::vector<bool> keep = NeededPoints(line, false, 0.25);
    EXPECT_EQ(keep, (std::vector<bool>{true, false, false, false, true, true}));
    // Fewer than four points are kept whole.
    EXPECT_EQ(NeededPoints({{0, 0}, {1, 0}, {2, 0}}, false, 0.25),
              (std::vector<bool>{true, true, true}));
}

// The thinned outline stays within the tolerance of every point sampled, and every frame of a
// row keeps the same points, moved by its pan, whatever the last bits of its pan.
TEST(OutlineGeometry, ThinnedOutlinesStayWithinTheToleranceAndAlikeAlongARow) {
    const double scale = 4;
    const PixelOf pixel = [scale](const PanTilt& at) {
        return Point{at.pan * scale, at.tilt * scale};
    };
    const struct {
        const char* name;
        tarvix_planner::Lens lens;
        double tilt;
    } cases[] = {
        {"level", LensOf(24), 0},
        {"tilted", LensOf(50), 45},
        {"round the zenith", LensOf(24), 80},
        {"a fisheye", LensOf(8, Projection::kEquisolid, 23.5, 15.6), -30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThinnedOutlines thinned(c.lens, scale);
        RowOutlines sampled(c.lens);
        std::vector<Outline> row;
        for (double pan : {0.0, 36.0 + 1e-13, 123.456, 359.9}) {
            row.push_back(thinned.At(pan, c.tilt));
            const Outline full = SampledOutline(sampled, pan, c.tilt, pixel);
            ASSERT_LT(row.back().points.size(), full.points.size());
            std::vector<Point> drawn;
            for (const PanTilt& at : row.back().points) drawn.push_back(pixel(at));
            for (const PanTilt& at : full.points)
                EXPECT_LE(DistanceToLine(pixel(at), drawn, !RoundsOnePole(full)), 0.25 + 1e-9);
        }
        for (const Outline& frame : row) {
            ASSERT_EQ(frame.points.size(), row[0].points.size());
            const double moved = frame.points[0].pan - row[0].points[0].pan;
            for (std::size_t i = 0; i < frame.points.size(); ++i) {
                EXPECT_NEAR(frame.points[i].pan - row[0].points[i].pan, moved, 1e-9);
                EXPECT_NEAR(frame.points[i].tilt, row[0].points[i].tilt, 1e-9);
            }
        }
    }
}

TEST(OutlineGeometry, AThinHoleIsWidenedAboutItsMiddle) {
    Gap thin;
    thin.pan_low = 10;
    thin.pan_high = 10.2;
    thin.tilt_low = -5;
    thin.tilt_high = 5;
    const Polygon box = Widened(BoxOf(thin), 1);
    const Polygon expected = Square(9.1, 11.1, -5, 5);
    ASSERT_EQ(box.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(box[i].pan, expected[i].pan, 1e-12);
        EXPECT_NEAR(box[i].tilt, expected[i].tilt, 1e-12);
    }
}

} // namespace
