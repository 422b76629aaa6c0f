// The lens model: rays of image points and back, pan and tilt, portrait cameras, and what an
// image circle leaves of a frame.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "../support/lens_data.h"
#include "planner/footprint.h"
#include "planner/lens_model.h"
#include "planner/refusal.h"

namespace {

using namespace tarvix_planner;
using tarvix_test::Data;

constexpr double kPi = 3.141592653589793;

// Each projection takes a point on the sensor to a ray and the ray back to the point; the
// rays of a frame's centre and edges point where pan and tilt say.
TEST(LensModel, RaysAndImagePointsAreInverse) {
    for (Projection p : {Projection::kRectilinear, Projection::kEquidistant, Projection::kEquisolid,
                         Projection::kStereographic, Projection::kOrthographic}) {
        SCOPED_TRACE(ProjectionName(p));
        const Lens lens(Data(p, 24));
        for (const auto& point : {std::make_pair(0.0, 0.0), std::make_pair(18.0, 12.0),
                                  std::make_pair(-7.5, 3.0), std::make_pair(0.0, -12.0)}) {
            const Vec3 ray = lens.CameraRay(point.first, point.second);
            EXPECT_NEAR(std::hypot(std::hypot(ray.x, ray.y), ray.z), 1.0, 1e-12);
            double x = 0, y = 0;
            ASSERT_TRUE(lens.ImagePoint(ray, &x, &y));
            EXPECT_NEAR(x, point.first, 1e-9);
            EXPECT_NEAR(y, point.second, 1e-9);
        }
        // The middle of the right edge is half the angle of view right of the axis.
        const PanTilt edge = PanTiltOf(RayAt(lens, 0, 0, 18, 0));
        EXPECT_NEAR(edge.pan, lens.HorizontalAngle() / 2, 1e-9);
        const PanTilt top = PanTiltOf(RayAt(lens, 0, 0, 0, 12));
        EXPECT_NEAR(top.tilt, lens.VerticalAngle() / 2, 1e-9);
    }
    const Lens lens(Data(Projection::kRectilinear, 24));
    EXPECT_FALSE(lens.ImagePoint({0, 0, -1}, nullptr, nullptr)) << "behind the lens";
}

TEST(LensModel, PanTurnsRightAndTiltUp) {
    const Lens lens(Data(Projection::kRectilinear, 24));
    const PanTilt right = PanTiltOf(RayAt(lens, 90, 0, 0, 0));
    EXPECT_NEAR(right.pan, 90, 1e-9);
    const Vec3 ahead = RayAt(lens, 30, 0, 0, 0);
    EXPECT_GT(ahead.x, 0) << "positive pan looks to the right of pan 0";
    const Vec3 up = RayAt(lens, 123, 90, 0, 0);
    EXPECT_NEAR(up.y, 1, 1e-12);
    // Tilted up, the image's top leans back: its top edge looks past the zenith.
    EXPECT_LT(RayAt(lens, 0, 80, 0, 12).z, 0);
    const Vec3 v{0.3, -0.5, 0.81};
    const Vec3 back = ToCamera(ToHead(v, -140, 35), -140, 35);
    EXPECT_NEAR(back.x, v.x, 1e-12);
    EXPECT_NEAR(back.y, v.y, 1e-12);
    EXPECT_NEAR(back.z, v.z, 1e-12);
}

TEST(LensModel, PortraitTurnsSensorAndPixels) {
    LensData data = Data(Projection::kEquisolid, 15, true);
    const Lens portrait(data);
    EXPECT_EQ(portrait.width_px(), 4000u) << "the sensor's aspect at 6000 pixels across";
    EXPECT_EQ(portrait.height_px(), 6000u);
    EXPECT_NEAR(portrait.HorizontalAngle(), 4 * std::asin(12.0 / 30) * 180 / kPi, 1e-9);
    data.pixels_width = 7952;
    data.pixels_height = 5304;
    const Lens given(data);
    EXPECT_EQ(given.width_px(), 5304u);
    EXPECT_EQ(given.height_px(), 7952u);
}

// Either order of a landscape sensor's pixels gives a portrait camera its upright image.
TEST(LensModel, PortraitTakesThePixelsInEitherOrder) {
    for (const auto& pixels : {std::make_pair(6000.0, 4000.0), std::make_pair(4000.0, 6000.0)}) {
        LensData data = Data(Projection::kRectilinear, 24, true);
        data.pixels_width = pixels.first;
        data.pixels_height = pixels.second;
        const Lens lens(data);
        EXPECT_EQ(lens.width_px(), 4000u);
        EXPECT_EQ(lens.height_px(), 6000u);
    }
    // Within the rounding of a few border pixels the aspect is the sensor's.
    LensData nearly = Data(Projection::kRectilinear, 24);
    nearly.pixels_width = 6000;
    nearly.pixels_height = 4070;
    EXPECT_EQ(Lens(nearly).height_px(), 4070u);
    nearly.pixels_height = 4090;
    EXPECT_THROW(Lens{nearly}, Refusal);
}

struct CircleCase {
    const char* name;
    Projection projection;
    double focal, circle, max_angle;
    bool portrait;
    double radius;       // of the imaged disc, mm
    double h_deg, v_deg; // across what the frame images
    bool circular;
};

// The frame images the sensor's rectangle cut by the disc that its circle and widest field
// leave: the angles of view are those across that region, its outline runs along the circle
// where the circle lies inside the sensor, and no direction beyond the disc is seen. Worked by
// hand: equisolid 2 * 2 asin(11.5 / 16); equidistant 2 * 15 / 8 and 2 * 12 / 8 radians;
// stereographic r = 2 f tan(75 / 2 degrees) = 15.35 mm, within the 18 mm half width.
TEST(LensModel, AnImageCircleCutsWhatAFrameImages) {
    const double deg = 180 / kPi;
    const std::vector<CircleCase> cases = {
        {"whole circle on full frame", Projection::kEquisolid, 8, 23, 0, false, 11.5,
         4 * std::asin(11.5 / 16) * deg, 4 * std::asin(11.5 / 16) * deg, true},
        {"circle cut by the long edges", Projection::kEquidistant, 8, 30, 0, false, 15,
         2 * 15.0 / 8 * deg, 2 * 12.0 / 8 * deg, true},
        {"widest field, portrait", Projection::kStereographic, 10, 0, 150, true,
         20 * std::tan(75 / deg / 2), 4 * std::atan(12.0 / 20) * deg, 150, true},
        {"circle and field, the field narrower", Projection::kEquidistant, 8, 30, 180, false,
         8 * kPi / 2, 180, 2 * 12.0 / 8 * deg, true},
        {"circle round the whole sensor", Projection::kRectilinear, 24, 50, 0, false, 25,
         2 * std::atan(18.0 / 24) * deg, 2 * std::atan(12.0 / 24) * deg, false},
    };
    for (const CircleCase& c : cases) {
        SCOPED_TRACE(c.name);
        LensData data = Data(c.projection, c.focal, c.portrait);
        data.circle_mm = c.circle;
        data.max_angle_deg = c.max_angle;
        const Lens lens(data);
        EXPECT_NEAR(lens.ImagedRadius(), c.radius, 1e-9);
        EXPECT_EQ(lens.Circular(), c.circular);
        EXPECT_NEAR(lens.HorizontalAngle(), c.h_deg, 1e-9);
        EXPECT_NEAR(lens.VerticalAngle(), c.v_deg, 1e-9);
        const double w = lens.width_mm() / 2, h = lens.height_mm() / 2;
        const Outline outline = OutlineOf(lens, 30, 20, 48);
        std::size_t on_circle = 0;
        for (const PanTilt& at : outline.points) {
            double x = 0, y = 0;
            ASSERT_TRUE(lens.ImagePoint(ToCamera(DirectionOf(at.pan, at.tilt), 30, 20), &x, &y));
            const double r = std::hypot(x, y);
            EXPECT_LE(r, c.radius + 1e-6) << "within the disc";
            const bool on_edge =
                std::fabs(std::fabs(x) - w) < 1e-6 || std::fabs(std::fabs(y) - h) < 1e-6;
            if (std::fabs(r - c.radius) < 1e-6) ++on_circle;
            EXPECT_TRUE(on_edge || std::fabs(r - c.radius) < 1e-6) << "at " << x << ", " << y;
        }
        EXPECT_EQ(on_circle > 0, c.circular) << "the outline follows the circle's arc";
        // Just within and just beyond the disc, along the diagonal where it cuts the sensor.
        const double along = std::min(c.radius, std::hypot(w, h));
        const double cx = w / std::hypot(w, h), cy = h / std::hypot(w, h);
        const Vec3 inside = RayAt(lens, 30, 20, cx * along * 0.999, cy * along * 0.999);
        EXPECT_TRUE(FrameSees(lens, 30, 20, inside));
        if (c.circular) {
            const double beyond = c.radius * 1.001;
            EXPECT_FALSE(lens.OnSensor(cx * beyond, cy * beyond));
            const Vec3 ray = RayAt(lens, 30, 20, cx * beyond, cy * beyond);
            EXPECT_FALSE(FrameSees(lens, 30, 20, ray)) << "beyond the circle nothing is imaged";
        }
    }
}

} // namespace
