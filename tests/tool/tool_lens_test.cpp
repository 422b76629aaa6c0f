// The lens in the tool: the projections' angles of view, the fit's grids checked against the
// frames' true footprints on the sphere, and the Hugin project the plan command writes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <TARVIXsettings.h>

#include "../support/sanitizers.h"
#include "planner/fit.h"
#include "planner/footprint.h"
#include "planner/image_names.h"
#include "planner/lens_model.h"
#include "planner/plan_view.h"
#include "planner/render/pto.h"
#include "tool_runner.h"
#include "tools/messages.h"

namespace {

using namespace tarvix_planner;
using namespace tarvix_tool;
using namespace tarvix_tool_test;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr double kPi = 3.141592653589793;

LensData Data(Projection projection, double focal, double w = 36, double h = 24,
              bool portrait = false) {
    LensData data;
    data.projection = projection;
    data.focal_mm = focal;
    data.sensor_width_mm = w;
    data.sensor_height_mm = h;
    data.portrait = portrait;
    return data;
}

// --- the lens model ----------------------------------------------------------------------------

struct AngleCase {
    const char* projection;
    double focal;
    const char* angles; // as fit prints them
};

// Worked by hand from each projection's formula on 36x24 mm: equisolid 2 * 2 asin(18 / 30) and
// 2 * 2 asin(12 / 30); equidistant 2 * 18 / 8 radians; stereographic 2 * 2 atan(18 / 24);
// orthographic 2 asin(18 / 24) and 2 asin(12 / 24).
TEST_F(Tool, FitGivesEachProjectionItsAngleOfView) {
    const std::vector<AngleCase> cases = {
        {"rectilinear", 24, "angle of view 73.7 x 53.1 degrees"},
        {"equisolid", 15, "angle of view 147.5 x 94.3 degrees"},
        {"equidistant", 8, "angle of view 257.8 x 171.9 degrees"},
        {"stereographic", 12, "angle of view 147.5 x 106.3 degrees"},
        {"orthographic", 24, "angle of view 97.2 x 60 degrees"},
    };
    for (const AngleCase& c : cases) {
        SCOPED_TRACE(c.projection);
        const Result r = Run({"fit", "--focal", FormatNumber(c.focal), "--sensor", "36x24",
                              "--projection", c.projection});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr(std::string("// ") + c.projection + " lens: " + c.angles));
    }
}

TEST_F(Tool, LensDataThatMakeNoLensAreRefused) {
    struct Case {
        std::vector<std::string> lens;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"--focal", "24", "--sensor", "36x24", "--projection", "fisheye"},
         "--projection: 'fisheye' is not a projection; give one of rectilinear|equidistant|"
         "equisolid|stereographic|orthographic"},
        // The corners of the sensor lie outside the circle the lens images.
        {{"--focal", "8", "--sensor", "36x24", "--projection", "equisolid"},
         "--sensor: the 8 mm equisolid lens images a circle 32 mm across at most; the sensor's "
         "corners, 43.3 mm apart, lie beyond it"},
        {{"--focal", "20", "--sensor", "36x24", "--projection", "orthographic"},
         "a circle 40 mm across at most"},
        {{"--focal", "24", "--sensor", "36x24", "--pixels", "6000"},
         "--pixels: '6000' is not WIDTHxHEIGHT in pixels"},
        {{"--focal", "24", "--sensor", "36x24", "--pixels", "0x0"},
         "--pixels: give WIDTHxHEIGHT in whole pixels"},
        {{"--focal", "24", "--sensor", "36x24", "--pixels", "6000x4000.5"},
         "--pixels: give WIDTHxHEIGHT in whole pixels"},
        {{"--focal", "0", "--sensor", "36x24"},
         "--focal: the focal length must be from 1 to 5000 mm"},
        // Pixels are the files' size as they are: of the sensor's aspect, as it stands.
        {{"--focal", "24", "--sensor", "36x24", "--pixels", "6000x6000"},
         "--pixels: 6000x6000 pixels have the aspect 1, the 36x24 mm sensor (landscape) 1.5; "
         "they differ by more than 2%"},
        {{"--focal", "24", "--sensor", "36x24", "--pixels", "4000x6000"},
         "--pixels: 4000x6000 pixels have the aspect 0.667, the 36x24 mm sensor (landscape) 1.5"},
        {{"--focal", "24", "--sensor", "36x24", "--portrait", "--pixels", "6000x5000"},
         "--pixels: 5000x6000 pixels have the aspect 0.833, the 36x24 mm sensor (portrait) 0.667"},
        // An image circle or a widest field beyond what the projection images.
        {{"--focal", "8", "--sensor", "36x24", "--projection", "equisolid", "--circle", "40"},
         "--circle: the 8 mm equisolid lens images a circle 32 mm across at most; 40 mm is wider"},
        {{"--focal", "8", "--sensor", "36x24", "--circle", "-3"},
         "--circle: give the image circle's diameter in mm, at least 1"},
        {{"--focal", "8", "--sensor", "36x24", "--projection", "equisolid", "--max-angle", "400"},
         "--max-angle: give the lens's widest field in degrees, from 1 and at most 360 for the "
         "equisolid projection"},
        {{"--focal", "14", "--sensor", "36x24", "--max-angle", "180"},
         "from 1 and less than 180 for the rectilinear projection"},
        {{"--focal", "14", "--sensor", "36x24", "--max-angle", "-5"}, "--max-angle: give"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"fit", "plan"}) {
            std::vector<std::string> args = {command};
            args.insert(args.end(), c.lens.begin(), c.lens.end());
            if (std::string(command) == "plan") args.insert(args.end(), {"--pto", Path("p.pto")});
            const Result r = Run(args);
            SCOPED_TRACE(std::string(command) + " " + c.message);
            EXPECT_EQ(r.status, 2);
            EXPECT_THAT(r.err, HasSubstr(c.message));
            EXPECT_FALSE(std::ifstream(Path("p.pto")).good()) << "nothing is written";
        }
    }
}

// The search for holes samples the covered field a fortieth of a frame apart. Where that takes
// more samples than the check takes, every output that shows the coverage is refused before
// one is made, and so is --check.
TEST_F(Tool, ACoverageTooFineToCheckIsRefusedBeforeItIsSampled) {
    const std::vector<std::string> sphere = {
        "--set",        "v-stopover-cnt=6", "--set", "v-l-angle=-90", "--set",
        "v-h-angle=90", "--focal",          "5000",  "--sensor",      "36x24"};
    const std::string refusal =
        "tarvix: the frames are too small for the field they cover to be checked: 360 x 180 "
        "degrees sampled every 0.006875 degrees (the frame's 0.275 degrees over 40) takes "
        "1370837160 samples, more than the 134217728 that the coverage check takes; plan a "
        "smaller field or use a shorter focal length\n";
    const std::vector<std::vector<std::string>> outputs = {
        {"--summary"}, {"--check"}, {"--svg", Path("p.svg")}, {"--papywizard", Path("p.xml")}};
    for (const std::vector<std::string>& output : outputs) {
        SCOPED_TRACE(output.front());
        std::vector<std::string> args = {"plan", "-o", Path("p.script")};
        args.insert(args.end(), sphere.begin(), sphere.end());
        args.insert(args.end(), output.begin(), output.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, refusal);
        EXPECT_FALSE(std::ifstream(Path("p.script")).good()) << "nothing is written";
    }
    // The same lens on a field it can cover is checked.
    const Result field = Run({"plan", "--set", "h-angle=2", "--set", "h-stopover-cnt=6", "--set",
                              "v-stopover-cnt=2", "--set", "v-l-angle=0", "--set", "v-h-angle=0.2",
                              "--focal", "5000", "--sensor", "36x24", "--summary"});
    EXPECT_EQ(field.status, 0) << field.err;
    EXPECT_THAT(field.out, HasSubstr("\ngaps            none\n"));
}

// The samples are counted against the memory left before they are made: under an address-space
// limit of 44 MiB, which the tool starts in, a check of 14 MiB (a bit a sample) is refused in
// the tool's words, not ended by the system.
TEST_F(Tool, ACoverageCheckBeyondTheMemoryLeftIsRefusedBeforeItIsSampled) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no address-space limit to give a child";
#elif defined(TARVIX_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for itself";
#else
    if (std::getenv("TARVIX_MEMCHECK") != nullptr)
        GTEST_SKIP() << "valgrind, which runs the tool too, needs more than the limit leaves";
    const Result r = RunUnderAddressLimit({"plan", "--set", "v-stopover-cnt=6", "--set",
                                           "v-l-angle=-90", "--set", "v-h-angle=90", "--focal",
                                           "1400", "--sensor", "36x24", "--summary"},
                                          rlim_t{44} << 20);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, MatchesRegex("tarvix: the coverage check is too large for this machine "
                                    "\\(107501784 samples: 14 MiB, [0-9]+ MiB of memory left "
                                    "for it\\)\n"));
    EXPECT_EQ(r.out, "");
#endif
}

// Numbers no lens has are refused at once with the limit they pass, wherever a lens is given:
// options, the lens stored in a configuration (also one that arrives on standard input) and
// the lens keys of `config set`, which then writes nothing.
TEST_F(Tool, LensNumbersBeyondAnyLensAreRefusedWithTheLimit) {
    const std::string focal = "the focal length must be from 1 to 5000 mm";
    const std::string sensor = "width and height must be from 1 to 1000 mm, as in 36x24";
    const std::string circle = "give the image circle's diameter in mm, at least 1";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string set = Path("set.cfg");
    const std::vector<Case> cases = {
        {{"plan", "--focal", "1e17", "--sensor", "36x24", "--summary"}, "--focal: " + focal},
        {{"plan", "--focal", "1e20", "--sensor", "36x24", "--check"}, "--focal: " + focal},
        {{"plan", "--focal", "0.5", "--sensor", "36x24", "--summary"}, "--focal: " + focal},
        {{"plan", "--focal", "5001", "--sensor", "36x24", "--summary"}, "--focal: " + focal},
        {{"fit", "--focal", "8000", "--sensor", "36x24"}, "--focal: " + focal},
        {{"plan", "--focal", "24", "--sensor", "36x24", "--circle", "0.01", "--summary"},
         "--circle: " + circle},
        {{"plan", "--focal", "24", "--sensor", "1e-30x1e-30", "--summary"}, "--sensor: " + sensor},
        {{"plan", "--focal", "24", "--sensor", "36x0.5", "--summary"}, "--sensor: " + sensor},
        {{"plan", "--focal", "24", "--sensor", "36x24", "--max-angle", "1e-30", "--summary"},
         "--max-angle: give the lens's widest field in degrees, from 1 and less than 180 for the "
         "rectilinear projection"},
        {{"plan", Path("far.cfg"), "--summary"}, Path("far.cfg") + ":2: focal: " + focal},
        {{"plan", "-", "--check"}, "-:2: focal: " + focal},
        {{"config", "set", set, "focal=1e17"}, "set 'focal=1e17': focal: " + focal},
        {{"config", "set", set, "sensor=1e-30x1e-30"},
         "set 'sensor=1e-30x1e-30': sensor: " + sensor},
        {{"config", "set", set, "circle=0.01"}, "set 'circle=0.01': circle: " + circle},
        {{"config", "set", set, "max-angle=1e-30"},
         "set 'max-angle=1e-30': max-angle: give the lens's widest field in degrees, from 1"},
    };
    const std::string stored = "h-stopover-cnt=8\n//tarvix focal=1e17\n//tarvix sensor=36x24\n";
    WriteAll(Path("far.cfg"), stored);
    WriteAll(Path("far-in.cfg"), stored);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        RunOptions options;
        options.input = Path("far-in.cfg");
        const Result r = Run(c.args, options);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "tarvix: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::ifstream(set).good()) << "nothing is written";
    }
}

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
    LensData data = Data(Projection::kEquisolid, 15, 36, 24, true);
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
        LensData data = Data(Projection::kRectilinear, 24, 36, 24, true);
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
        LensData data = Data(c.projection, c.focal, 36, 24, c.portrait);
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

// --- the fit against the footprints ------------------------------------------------------------

// The plan the library makes from a fit's lines, on a pan and tilt head.
class FittedPlan {
  public:
    FittedPlan(const FitRequest& request, const std::vector<std::string>& extra = {})
        : config_(std::make_unique<CTarvixConfig>()), lens_(request.lens) {
        fit_ = Fit(request);
        config_->assembly.horizontal_drive = 0;
        config_->assembly.vertical_drive = 1;
        std::istringstream lines(FitLines(request, fit_) + "bracketing=1\n");
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("//", 0) != 0) config_->SetParameter(&line[0]);
        for (std::string line : extra) config_->SetParameter(&line[0]);
        config_->ComputeOps(plan_);
        view_ = ViewPlan(plan_, {config_.get()});
    }

    // The directions of the field (on a grid of `step` degrees) that no frame takes in.
    std::vector<PanTilt> Holes(const FitRequest& r, double step = 1.0) const {
        std::vector<PanTilt> frames, holes;
        std::size_t last = 0;
        ForEachShot(view_, [&frames](const Shot& shot) {
            frames.push_back({shot.pan.degrees, shot.tilt.degrees});
        });
        for (double tilt = r.tilt_low; tilt <= r.tilt_high + 1e-9; tilt += step) {
            for (double pan = 0; pan <= r.h_angle + 1e-9; pan += step) {
                const double t = tilt * kPi / 180, p = pan * kPi / 180;
                const Vec3 ray{std::cos(t) * std::sin(p), std::sin(t), std::cos(t) * std::cos(p)};
                // Neighbouring directions mostly fall on the same frame: it is asked first.
                bool seen = false;
                for (std::size_t k = 0; k < frames.size() && !seen; ++k) {
                    const PanTilt& frame = frames[(last + k) % frames.size()];
                    double x = 0, y = 0;
                    seen = lens_.ImagePoint(ToCamera(ray, frame.pan, frame.tilt), &x, &y) &&
                           lens_.OnSensor(x, y);
                    if (seen) last = (last + k) % frames.size();
                }
                if (!seen) holes.push_back({pan, tilt});
            }
        }
        return holes;
    }

    const FitResult& fit() const { return fit_; }
    const PlanView& view() const { return view_; }

  private:
    std::unique_ptr<CTarvixConfig> config_;
    Lens lens_;
    FitResult fit_;
    CTarvixScript plan_;
    PlanView view_;
};

struct CoverCase {
    const char* name;
    Projection projection;
    double focal;
    bool portrait;
    double overlap, h_angle, low, high;
    bool reduction;
    double circle = 0, max_angle = 0;
};

void PrintTo(const CoverCase& c, std::ostream* out) {
    *out << c.name;
}

class FitCovers : public ::testing::TestWithParam<CoverCase> {};

// Every direction of the field falls on some frame of the plan the library makes from the
// fit's lines, with and without the reduction; the reduced plan takes the images fit says.
TEST_P(FitCovers, EveryDirectionOfTheField) {
    const CoverCase& c = GetParam();
    FitRequest request;
    request.lens.projection = c.projection;
    request.lens.focal_mm = c.focal;
    request.lens.sensor_width_mm = 36;
    request.lens.sensor_height_mm = 24;
    request.lens.portrait = c.portrait;
    request.overlap = c.overlap;
    request.h_angle = c.h_angle;
    request.tilt_low = c.low;
    request.tilt_high = c.high;
    request.reduction = c.reduction;
    request.lens.circle_mm = c.circle;
    request.lens.max_angle_deg = c.max_angle;
    const FittedPlan plan(request);
    const std::vector<PanTilt> holes = plan.Holes(request);
    EXPECT_TRUE(holes.empty()) << holes.size() << " holes, the first at pan " << holes[0].pan
                               << ", tilt " << holes[0].tilt;
    const Coverage coverage = CoverageOf(plan.view(), Lens(request.lens));
    EXPECT_THAT(coverage.gaps, ::testing::IsEmpty()) << "as plan --check finds them";
    const FitResult& fit = plan.fit();
    EXPECT_EQ(plan.view().shots, fit.reduction ? fit.reduced_images : fit.images);
    if (c.reduction) {
        EXPECT_TRUE(fit.reduction) << "the reduction saves images here";
        EXPECT_LT(fit.reduced_images, fit.images);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lenses, FitCovers,
    ::testing::Values(
        CoverCase{"sphere24", Projection::kRectilinear, 24, false, 0.25, 360, -90, 90, false},
        CoverCase{"sphere24_reduced", Projection::kRectilinear, 24, false, 0.25, 360, -90, 90,
                  true},
        CoverCase{"sphere70_no_overlap_reduced", Projection::kRectilinear, 70, false, 0.0, 360, -90,
                  90, true},
        CoverCase{"sphere100_reduced", Projection::kRectilinear, 100, true, 0.1, 360, -90, 90,
                  true},
        CoverCase{"sphere_equisolid", Projection::kEquisolid, 15, false, 0.25, 360, -90, 90, false},
        CoverCase{"sphere_orthographic", Projection::kOrthographic, 24, true, 0.25, 360, -90, 90,
                  false},
        CoverCase{"one_row_fisheye", Projection::kEquidistant, 8, true, 0.0, 360, -90, 90, false},
        CoverCase{"stereographic_half_circle", Projection::kStereographic, 12, false, 0.25, 180,
                  -90, 90, false},
        // Fields that stop short of a pole, and frames that meet with no overlap: measured along
        // the frames' middle, their curved edges left holes at the field's ends and between rows.
        CoverCase{"stereographic_band", Projection::kStereographic, 12, false, 0.25, 360, -60, 60,
                  false},
        CoverCase{"equisolid_no_overlap", Projection::kEquisolid, 15, false, 0.0, 360, -90, 90,
                  false},
        CoverCase{"rectilinear_band_no_overlap", Projection::kRectilinear, 35, false, 0.0, 360, -45,
                  30, false},
        CoverCase{"rectilinear_band_no_overlap_reduced", Projection::kRectilinear, 50, false, 0.0,
                  360, -60, 85, true},
        CoverCase{"orthographic_half_circle_band", Projection::kOrthographic, 24, false, 0.0, 200,
                  -25, 70, false},
        // Circular fisheyes: the whole circle on the sensor, one its long edges cut, and a field
        // that stops short of the projection's.
        CoverCase{"circular_equisolid_full_frame", Projection::kEquisolid, 8, false, 0.25, 360, -90,
                  90, false, 23, 0},
        CoverCase{"circle_cut_equidistant_band", Projection::kEquidistant, 8, false, 0.25, 360, -60,
                  60, false, 30, 0},
        CoverCase{"widest_field_equidistant_portrait", Projection::kEquidistant, 8, true, 0.0, 360,
                  -90, 90, false, 0, 190}),
    [](const ::testing::TestParamInfo<CoverCase>& info) { return std::string(info.param.name); });

// The grids of fields whose ends or row joins the frames' curved edges left open, as the
// program prints them, pass plan --check with the same lens.
TEST_F(Tool, FittedGridsPassPlanCheck) {
    struct Case {
        const char* name;
        std::vector<std::string> lens, field;
        const char* grid;
    };
    const std::vector<Case> cases = {
        {"band",
         {"--focal", "12", "--projection", "stereographic"},
         {"--v-range=-60:60"},
         "h-stopover-cnt=4\ntilecount-reduction=false\nv-l-angle=-12.869898\n"
         "v-h-angle=12.869898\nv-stopover-cnt=2\n"},
        {"sphere",
         {"--focal", "15", "--projection", "equisolid"},
         {"--overlap", "0"},
         "h-stopover-cnt=3\ntilecount-reduction=false\nv-l-angle=-90\nv-h-angle=90\n"
         "v-stopover-cnt=4\n"},
        // The circular fisheye on a full-frame body: its 183.8 degrees reach past both poles
        // from the horizon; a lens that stops at 180 only touches them and takes them too.
        {"circular",
         {"--focal", "8", "--projection", "equisolid", "--circle", "23"},
         {},
         "h-stopover-cnt=3\ntilecount-reduction=false\nv-l-angle=0\nv-h-angle=0\n"
         "v-stopover-cnt=1\n"},
        {"circular_180",
         {"--focal", "8", "--projection", "equisolid", "--circle", "23", "--max-angle", "180"},
         {},
         "h-stopover-cnt=3\ntilecount-reduction=false\nv-l-angle=-90\nv-h-angle=90\n"
         "v-stopover-cnt=3\n"},
    };
    for (const Case& c : cases) {
        const std::string file = Path(std::string(c.name) + ".cfg");
        std::vector<std::string> fit = {"fit", "--sensor", "36x24"};
        fit.insert(fit.end(), c.lens.begin(), c.lens.end());
        fit.insert(fit.end(), c.field.begin(), c.field.end());
        EXPECT_THAT(Run(fit).out, HasSubstr(c.grid)) << c.name;
        fit.insert(fit.end(), {"--apply", file});
        ASSERT_EQ(Run(fit).status, 0) << c.name;
        std::vector<std::string> check = {"plan",    file,       "--summary",
                                          "--check", "--sensor", "36x24"};
        check.insert(check.end(), c.lens.begin(), c.lens.end());
        const Result r = Run(check);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("gaps            none\n")) << c.name;
    }
}

// The least of a percentage column of the summary's row table ("-" where none), as printed.
double LeastPercent(const std::string& summary, std::size_t column) {
    std::istringstream in(summary);
    double least = 1000;
    const std::regex row(" +[0-9]+ +[-0-9.]+ +[0-9]+ +(-|[-0-9.]+%) +(-|[-0-9.]+%)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row) && m[column] != "-")
            least = std::min(least, std::stod(m[column]));
    }
    return least;
}

double PercentAfter(const std::string& text, const std::string& before) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(before + "[^\n]*\\(overlap ([0-9.]+)% or more\\)")))
        return -1;
    return std::stod(m[1]);
}

// What fit promises is what the summary of its plan and the Papywizard file measure, and at
// least what was asked: rows of a portrait 24 mm, whose pole frames reach the next row by
// their half width; a landscape 24 mm, whose tilted frames' edges fall short of their middles
// where columns meet; a diagonal fisheye, whose edges bulge; a field that ends at the zenith.
TEST_F(Tool, FitPromisesTheOverlapsItsPlanMeasures) {
    const std::vector<std::vector<std::string>> lenses = {
        {"--focal", "24", "--sensor", "36x24", "--portrait"},
        {"--focal", "24", "--sensor", "36x24"},
        {"--focal", "10.5", "--sensor", "23.5x15.6", "--portrait", "--projection", "equisolid"},
        {"--focal", "50", "--sensor", "36x24", "--portrait", "--v-range=0:90"},
    };
    for (const std::vector<std::string>& lens : lenses) {
        SCOPED_TRACE(::testing::PrintToString(lens));
        const std::string file = Path("fitted.cfg");
        std::remove(file.c_str());
        std::vector<std::string> fit = {"fit"};
        fit.insert(fit.end(), lens.begin(), lens.end());
        const Result said = Run(fit);
        fit.insert(fit.end(), {"--apply", file});
        ASSERT_EQ(Run(fit).status, 0);
        const Result plan =
            Run({"plan", file, "--summary", "--papywizard", Path("fitted.xml"), "-o", Path("s")});
        ASSERT_EQ(plan.status, 0) << plan.err;
        const double rows = PercentAfter(said.out, "// rows every");
        const double columns = PercentAfter(said.out, "// columns every");
        EXPECT_GE(rows, 25);
        EXPECT_GE(columns, 25);
        EXPECT_EQ(rows, LeastPercent(plan.out, 2)) << said.out << plan.out;
        EXPECT_EQ(columns, LeastPercent(plan.out, 1)) << said.out << plan.out;
        std::smatch m;
        const std::string xml = ReadAll(Path("fitted.xml"));
        ASSERT_TRUE(std::regex_search(
            xml, m,
            std::regex("<overlap minimum=\"[0-9.]+\" pitch=\"([0-9.]+)\" yaw=\"([0-9.]+)\"/>")));
        EXPECT_NEAR(std::stod(m[1]) * 100, rows, 0.05);
        EXPECT_NEAR(std::stod(m[2]) * 100, columns, 0.05);
    }
}

TEST_F(Tool, FitOffersTheReductionAndSaysWhenOneRowCoversTheHeight) {
    Result r = Run({"fit", "--focal", "24", "--sensor", "36x24"});
    EXPECT_THAT(r.out, AllOf(HasSubstr("// tilecount-reduction would take 32 images instead of 34 "
                                       "(add --reduction)\n"),
                             HasSubstr("tilecount-reduction=false\n")));
    // The library's reduction of 13 columns leaves some rows short of the overlap asked; the
    // reduced grid takes 14 where the plain one takes 13.
    r = Run({"fit", "--focal", "70", "--sensor", "36x24", "--overlap", "0"});
    EXPECT_THAT(r.out, HasSubstr("h-stopover-cnt=13\ntilecount-reduction=false\n"));
    r = Run({"fit", "--focal", "70", "--sensor", "36x24", "--overlap", "0", "--reduction"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, AllOf(HasSubstr("// tilecount-reduction: 104 images instead of 119; "),
                             HasSubstr("h-stopover-cnt=14\ntilecount-reduction=true\n")));

    // A fisheye standing upright reaches past both poles from the horizon.
    r = Run(
        {"fit", "--focal", "8", "--sensor", "36x24", "--projection", "equidistant", "--portrait"});
    EXPECT_THAT(r.out, AllOf(HasSubstr("// one row covers the whole height, -90 to 90 degrees\n"),
                             HasSubstr("v-l-angle=0\nv-h-angle=0\nv-stopover-cnt=1\n"),
                             Not(HasSubstr("tilecount-reduction would"))));
    // The rectilinear 8 mm stays as it was.
    r = Run({"fit", "--focal", "8", "--sensor", "36x24"});
    EXPECT_THAT(r.out, HasSubstr("each image 132.1 x 112.6 degrees"));
}

// --- the Hugin project -------------------------------------------------------------------------

std::vector<std::string> ImageLines(const std::string& pto) {
    std::vector<std::string> lines;
    std::istringstream in(pto);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("i ", 0) == 0) lines.push_back(line);
    return lines;
}

std::string Field(const std::string& line, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(line, m, std::regex("(?: |^)" + name + "(=?[^ ]*)"))) return "(none)";
    return m[1];
}

// Hugin's yaw is the pan, from -180 to 180.
bool SamePan(const std::string& yaw, const std::string& pan) {
    const double y = std::stod(yaw), p = std::stod(pan);
    return y >= -180 && y <= 180 && std::fabs(std::remainder(y - p, 360.0)) < 1e-9;
}

TEST_F(Tool, PtoHoldsEveryExposureInShootingOrderWithItsStack) {
    const Result r = Run({"plan", kExamples + "panorama.cfg", "--focal", "24", "--sensor", "36x24",
                          "--pto", Path("p.pto"), "--positions", Path("p.csv"), "--images",
                          "DSC%05u.ARW", "--first-image", "98", "-o", Path("p.script")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string pto = ReadAll(Path("p.pto"));
    EXPECT_THAT(pto, StartsWith("# hugin project file\n#hugin_ptoversion 2\n"));
    EXPECT_TRUE(std::regex_search(pto, std::regex("\np f2 w25134 h12567 v360 E0 R0 S[0-9,]+ ")));
    const std::vector<std::string> lines = ImageLines(pto);
    // The positions file lists the same images in the same order, three exposures a tile.
    std::istringstream csv(ReadAll(Path("p.csv")));
    std::vector<std::vector<std::string>> shots;
    for (std::string row; std::getline(csv, row);) {
        if (row.empty() || row[0] == '#' || row.rfind("shot", 0) == 0) continue;
        std::vector<std::string> cells;
        std::istringstream split(row);
        for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
        shots.push_back(cells);
    }
    ASSERT_EQ(lines.size(), shots.size());
    ASSERT_EQ(lines.size(), 72u);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(lines[k]);
        const std::size_t first = k - k % 3;
        EXPECT_EQ(Field(lines[k], "n"), Printf("\"DSC%05zu.ARW\"", 98 + k));
        EXPECT_EQ(Field(lines[k], "w") + Field(lines[k], "h") + Field(lines[k], "f"), "600040000");
        EXPECT_EQ(Field(lines[k], "v"), k == 0 ? "73.739795" : "=0") << "one lens";
        if (k == first) {
            EXPECT_TRUE(SamePan(Field(lines[k], "y"), shots[k][2]));
            EXPECT_EQ(Field(lines[k], "p"), shots[k][3]);
            EXPECT_EQ(Field(lines[k], "r"), "0");
            EXPECT_EQ(Field(lines[k], "j"), std::to_string(k));
        } else {
            for (const char* linked : {"y", "p", "r", "j"})
                EXPECT_EQ(Field(lines[k], linked), "=" + std::to_string(first));
        }
        // 1 s unchanged, then 0.5 s (one stop darker) and 2 s (one stop brighter).
        const char* eev[] = {"0", "1", "-1"};
        EXPECT_EQ(Field(lines[k], "Eev"), eev[k % 3]);
    }
    EXPECT_EQ(Field(lines[3], "y"), "45") << "a positive pan is a positive yaw";
    EXPECT_EQ(Field(lines[15], "y"), "-135") << "yaw runs from -180 to 180";
}

TEST_F(Tool, PtoGivesEachProjectionHuginsCode) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"rectilinear", "0"},    {"equidistant", "3"},  {"equisolid", "21"},
        {"stereographic", "10"}, {"orthographic", "8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const Result r = Run({"plan", "--focal", "24", "--sensor", "36x24", "--projection", c.first,
                              "--portrait", "--pixels", "300x200", "--pto", Path("p.pto"), "-o",
                              Path("p.script")});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = ImageLines(ReadAll(Path("p.pto")));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Field(lines[0], "f"), c.second);
        EXPECT_EQ(Field(lines[0], "w") + "x" + Field(lines[0], "h"), "200x300")
            << "portrait frames are the taller images, not rolled";
        EXPECT_EQ(Field(lines[0], "r"), "0");
        EXPECT_EQ(Field(lines[0], "n"), "\"IMG_0001.JPG\"");
    }
}

// A frame its circle cuts is Hugin's circular fisheye, cropped to the circle (which may reach
// beyond the image), with the radial terms that bend it into an equisolid lens; a circle round
// the whole sensor leaves the full-frame form as it was.
TEST_F(Tool, PtoWritesACircularFisheyeAsHuginsCircularFisheyeCroppedToItsCircle) {
    struct Case {
        const char* projection;
        const char* circle;
        const char* code;
        const char* angle;
        const char* crop; // "" for none
        bool radial;      // the radial terms are not all 0
    };
    // 6000 pixels over 36 mm: a circle of 23 mm is 3833 pixels across, of 30 mm 5000.
    const std::vector<Case> cases = {
        {"equisolid", "23", "2", nullptr, "S1083,4917,83,3917", true},
        {"equidistant", "30", "2", "257.831008", "S500,5500,-500,4500", false},
        {"equidistant", "50", "3", "257.831008", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.projection) + " " + c.circle);
        const Result r = Run({"plan", "--focal", "8", "--sensor", "36x24", "--projection",
                              c.projection, "--circle", c.circle, "--pixels", "6000x4000", "--pto",
                              Path("p.pto"), "-o", Path("p.script")});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = ImageLines(ReadAll(Path("p.pto")));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(Field(lines[0], "f"), c.code);
        if (c.angle != nullptr) {
            EXPECT_EQ(Field(lines[0], "v"), c.angle);
        }
        const bool radial = Field(lines[0], "a") != "0" || Field(lines[0], "b") != "0" ||
                            Field(lines[0], "c") != "0";
        EXPECT_EQ(radial, c.radial);
        for (const std::string& line : lines) {
            if (*c.crop != '\0') {
                EXPECT_THAT(line, HasSubstr(std::string(" ") + c.crop + " ")) << "every image";
            } else {
                EXPECT_THAT(line, Not(HasSubstr(" S")));
            }
        }
    }
}

// The pixels are the files' size as they are: a portrait camera's files stand upright in
// either order, never turned a second time.
TEST_F(Tool, PtoOfAPortraitCameraTakesItsPixelsInEitherOrder) {
    for (const char* pixels : {"6000x4000", "4000x6000"}) {
        SCOPED_TRACE(pixels);
        const Result r = Run({"plan", "--focal", "24", "--sensor", "36x24", "--portrait",
                              "--pixels", pixels, "--pto", Path("p.pto"), "-o", Path("p.script")});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = ImageLines(ReadAll(Path("p.pto")));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Field(lines[0], "w") + "x" + Field(lines[0], "h"), "4000x6000");
    }
}

// The panorama is cut to what the frames cover: the full sphere for a spherical plan, a window
// of the canvas for a partial one, and the whole width for a field across yaw 180.
TEST_F(Tool, PtoPanoramaIsCutToTheCoveredField) {
    struct Case {
        std::vector<std::string> settings;
        const char* crop;
    };
    // 24 mm at 600 pixels across: 400 pixels of focal length, 6.98 a degree, a 2514 x 1257
    // canvas. Sphere: poles included. Band: pans 20, 60 and 100, each frame 36.87 degrees to
    // either side, so -16.87 to 136.87, and tilt -26.57 to 26.57 at the middle of the top and
    // bottom edges. Across yaw 180: pans 50, 150 and 250.
    const std::vector<Case> cases = {
        {{"h-angle=360", "v-l-angle=-90", "v-h-angle=90", "v-stopover-cnt=5", "h-stopover-cnt=6"},
         "S0,2514,0,1257"},
        {{"h-angle=120", "h-stopover-cnt=3", "v-l-angle=0", "v-h-angle=0", "v-stopover-cnt=1"},
         "S1139,2213,442,815"},
        {{"h-angle=300", "h-stopover-cnt=3", "v-l-angle=0", "v-h-angle=0", "v-stopover-cnt=1"},
         "S0,2514,442,815"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {
            "plan",    "--focal", "24",          "--sensor", "36x24",         "--pixels",
            "600x400", "--pto",   Path("p.pto"), "-o",       Path("p.script")};
        for (const std::string& s : c.settings) args.insert(args.end(), {"--set", s});
        const Result r = Run(args);
        SCOPED_TRACE(c.crop);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(ReadAll(Path("p.pto")), HasSubstr(std::string(" ") + c.crop + " "));
    }
}

TEST_F(Tool, PtoOfSweepsPlacesEachImageAtItsNominalPlace) {
    const Result r = Run({"plan",
                          "--set",
                          "quickshot=true",
                          "--set",
                          "h-stopover-cnt=8",
                          "--set",
                          "v-stopover-cnt=2",
                          "--set",
                          "v-l-angle=-20",
                          "--set",
                          "v-h-angle=20",
                          "--focal",
                          "24",
                          "--sensor",
                          "36x24",
                          "--pto",
                          Path("s.pto"),
                          "--positions",
                          Path("s.csv"),
                          "-o",
                          Path("s.script")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = ImageLines(ReadAll(Path("s.pto")));
    ASSERT_EQ(lines.size(), 16u);
    std::istringstream csv(ReadAll(Path("s.csv")));
    std::size_t k = 0;
    for (std::string row; std::getline(csv, row);) {
        if (row.empty() || row[0] == '#' || row.rfind("shot", 0) == 0) continue;
        std::vector<std::string> cells;
        std::istringstream split(row);
        for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
        ASSERT_LT(k, lines.size());
        SCOPED_TRACE(row);
        EXPECT_EQ(cells[1], "sweep");
        EXPECT_TRUE(SamePan(Field(lines[k], "y"), cells[2]));
        EXPECT_EQ(Field(lines[k], "p"), cells[3]);
        EXPECT_EQ(Field(lines[k], "j"), std::to_string(k)) << "one image a place";
        ++k;
    }
    EXPECT_EQ(k, lines.size());
}

TEST_F(Tool, PtoNeedsTheLensAndNamesThatAProjectCanHold) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{}, "--pto: give the lens with --focal and --sensor"},
        {{"--focal", "24", "--sensor", "36x24", "--images", "IMG.JPG"},
         "--images: 'IMG.JPG' has no %d; give a name with one %d for the image's number, as in "
         "IMG_%04d.JPG"},
        {{"--focal", "24", "--sensor", "36x24", "--images", "%s.jpg"},
         "has a conversion other than %d"},
        {{"--focal", "24", "--sensor", "36x24", "--images", "%-4d.jpg"},
         "has a conversion other than %d"},
        {{"--focal", "24", "--sensor", "36x24", "--images", "%d_%d.jpg"},
         "has more than one conversion"},
        {{"--focal", "24", "--sensor", "36x24", "--images", "a\"%d.jpg"},
         "holds a character a project file cannot quote"},
        {{"--focal", "24", "--sensor", "36x24", "--images", "%099d.jpg"},
         "asks for too wide a number"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"plan", "--pto", Path("p.pto"), "-o", Path("p.script")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = Run(args);
        SCOPED_TRACE(c.message);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        EXPECT_FALSE(std::ifstream(Path("p.pto")).good());
        EXPECT_FALSE(std::ifstream(Path("p.script")).good()) << "nothing is written";
    }
}

// Numbered as printf would without trusting the pattern, and wrapped as cameras wrap: after the
// largest number the pattern's digits hold comes 1, never 0, also after a renumbered resume.
TEST(ImageNames, NumberAsPrintfWouldAndWrapAsCamerasDo) {
    struct Case {
        const char* pattern;
        std::uint64_t first, index;
        std::string name;
    };
    const Case cases[] = {
        {"IMG_%04d.JPG", 1, 0, "IMG_0001.JPG"},
        {"IMG_%04d.JPG", 9990, 9, "IMG_9999.JPG"},
        {"IMG_%04d.JPG", 9990, 10, "IMG_0001.JPG"},
        {"IMG_%04d.JPG", 1, 12344, "IMG_2346.JPG"},
        {"IMG_%04d.JPG", 1, 19997, "IMG_9999.JPG"},
        {"IMG_%04d.JPG", 1, 19998, "IMG_0001.JPG"},
        {"IMG_%04d.JPG", 0, 0, "IMG_0000.JPG"}, // as asked; the wrap still skips 0
        {"IMG_%04d.JPG", 0, 10000, "IMG_0001.JPG"},
        {"DSC%1d.ARW", 9, 1, "DSC1.ARW"},
        {"%d", 0, 7, "7"},
        {"%d", 4294967295u, 1, "4294967296"}, // no width: no wrap
        {"100%% crop %5i.tif", 41, 1, "100% crop    42.tif"},
        {"100%% crop %5i.tif", 99999, 1, "100% crop     1.tif"},
        {"frames/%03u-%%.png", 998, 2, "frames/001-%.png"},
        {"%020d", 1, 5, "00000000000000000006"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " from " + std::to_string(c.first) + ", image " +
                     std::to_string(c.index));
        EXPECT_EQ(ImageNames(c.pattern, c.first, "--images").Name(c.index), c.name);
    }
    ImageNames resumed("IMG_%04d.JPG", 9000, "--images");
    resumed.RenumberFrom(10, 9998);
    EXPECT_EQ(resumed.Name(9), "IMG_9009.JPG");
    EXPECT_EQ(resumed.Name(11), "IMG_9999.JPG");
    EXPECT_EQ(resumed.Name(12), "IMG_0001.JPG");
}

// A first number the pattern's digits cannot hold is no camera's.
TEST(ImageNames, ANumberBeyondThePatternsDigitsIsRefused) {
    try {
        ImageNames("IMG_%04d.JPG", 10000, "--images");
        ADD_FAILURE() << "10000 accepted";
    } catch (const Refusal& e) {
        EXPECT_STREQ(e.what(), "--first-image: 10000 has more digits than 'IMG_%04d.JPG' gives a "
                               "number; a camera numbers its images up to 9999, then from 1 "
                               "again");
    }
    ImageNames names("IMG_%04d.JPG", 9999, "--images");
    EXPECT_THROW(names.RenumberFrom(3, 10000), Refusal);
}

// --- holes as thin as the search promises ------------------------------------------------------

// Three rows of an 800 mm lens round the circle, the outer two set half a column over, and two
// frames of the middle row a tenth of a frame further apart than touching: the outer rows reach
// to a tenth of a frame of each other there, so the hole is a tenth of the frame each way.
TEST(Coverage, AHoleOfATenthOfAFrameBetweenTwoFramesOfALongLensIsFound) {
    const Lens lens(Data(Projection::kRectilinear, 800));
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
