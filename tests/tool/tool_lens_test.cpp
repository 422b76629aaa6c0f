// The lens in the tool: the projections' angles of view through the program, and the fit's grids
// checked against the frames' true footprints on the sphere and by the plan command.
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

#include "../support/fit_request.h"
#include "../support/sanitizers.h"
#include "planner/fit.h"
#include "planner/footprint.h"
#include "planner/lens_model.h"
#include "planner/plan_view.h"
#include "tool_runner.h"
#include "tools/messages.h"

namespace {

using namespace tarvix_planner;
using tarvix_test::AskedFit;
using namespace tarvix_tool;
using namespace tarvix_tool_test;
using ::testing::AllOf;
using ::testing::HasSubstr;

constexpr double kPi = 3.141592653589793;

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

// --- the fit against the footprints ------------------------------------------------------------

// The plan the library makes from a fit's lines, on a pan and tilt head.
class FittedPlan {
  public:
    FittedPlan(const FitRequest& request, const std::vector<std::string>& extra = {})
        : config_(std::make_unique<CTarvixConfig>()), lens_(LensDataOf(request)) {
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
    const FitRequest request = AskedFit(c.focal)
                                   .Projecting(c.projection)
                                   .Portrait(c.portrait)
                                   .Overlap(c.overlap)
                                   .Turn(c.h_angle)
                                   .Field(c.low, c.high)
                                   .Reduced(c.reduction)
                                   .Circle(c.circle)
                                   .Widest(c.max_angle);
    const FittedPlan plan(request);
    const std::vector<PanTilt> holes = plan.Holes(request);
    EXPECT_TRUE(holes.empty()) << holes.size() << " holes, the first at pan " << holes[0].pan
                               << ", tilt " << holes[0].tilt;
    const Coverage coverage = CoverageOf(plan.view(), Lens(LensDataOf(request)));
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

} // namespace
