// The Hugin project that the plan command writes: its images in shooting order, each
// projection's code, circular fisheyes, portrait cameras and the panorama's crop.
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/text_format.h"
#include "tool_runner.h"

namespace {

using namespace tarvix_tool_test;
using tarvix_planner::Printf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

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

} // namespace
