// The picture of a plan as the tarvix program writes it: how it scales from a few tiles to a
// long lens's whole sphere, which labels it shows, how finely it draws each frame, and that a
// renderer draws the largest of them.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace {

using namespace tarvix_tool_test;
using ::testing::HasSubstr;

std::vector<std::string> PlanArgs(const std::vector<std::string>& settings,
                                  const std::vector<std::string>& more) {
    std::vector<std::string> args = {"plan"};
    for (const std::string& setting : settings) args.insert(args.end(), {"--set", setting});
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A sphere of `columns` x `rows` with one frame at each pole.
std::vector<std::string> Sphere(int columns, int rows) {
    return {"h-angle=360", "h-stopover-cnt=" + std::to_string(columns), "v-l-angle=-90",
            "v-h-angle=90", "v-stopover-cnt=" + std::to_string(rows)};
}

// The grid that fit proposes for 600 mm on 36 x 24: 140 x 106, 14562 tiles.
constexpr std::size_t kLongLensTiles = 14562;
const std::vector<std::string> kLongLens = {"--focal", "600", "--sensor", "36x24"};

// The text of every element that opens with `head`, up to its closing quote of `attribute`.
std::vector<std::string> AttributesOf(const std::string& svg, const std::string& head,
                                      const std::string& attribute) {
    std::vector<std::string> values;
    for (std::size_t at = svg.find(head); at != std::string::npos; at = svg.find(head, at + 1)) {
        const std::size_t start = svg.find(attribute + "=\"", at);
        if (start == std::string::npos) break;
        const std::size_t from = start + attribute.size() + 2;
        values.push_back(svg.substr(from, svg.find('"', from) - from));
    }
    return values;
}

std::vector<std::size_t> PointCounts(const std::string& svg, const std::string& head) {
    std::vector<std::size_t> counts;
    for (const std::string& d : AttributesOf(svg, head, "d"))
        counts.push_back(Count(d, "M") + Count(d, "L"));
    return counts;
}

// The numbers written in the tiles' circles: radius, font size, the number.
struct TileNumber {
    double radius, font;
    std::string number;
};

std::vector<TileNumber> TileNumbersOf(const std::string& svg) {
    std::vector<TileNumber> numbers;
    const std::regex mark("<circle cx=\"[^\"]*\" cy=\"[^\"]*\" r=\"([0-9.]+)\"/>\n"
                          "<text x=\"[^\"]*\" y=\"[^\"]*\" font-size=\"([0-9.]+)\" "
                          "text-anchor=\"middle\">([0-9]+)<");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator();
         ++it)
        numbers.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    return numbers;
}

// The lines of the rows' labels, each as the numbers it shows: the leftmost tile's, the
// rightmost tile's (unless it is the same tile) and the row's.
std::vector<std::vector<std::string>> RowLabelsOf(const std::string& svg) {
    std::vector<std::vector<std::string>> lines;
    const std::size_t start = svg.find("<g class=\"labels\"");
    if (start == std::string::npos) return lines;
    const std::string labels = svg.substr(start, svg.find("</g>", start) - start);
    const std::regex line("\n(<text [^>]*text-anchor=\"end\">[0-9]+</text>(<text [^>]*>[0-9]+"
                          "</text>)+)");
    const std::regex number(">([0-9]+)<");
    for (auto it = std::sregex_iterator(labels.begin(), labels.end(), line);
         it != std::sregex_iterator(); ++it) {
        const std::string text = (*it)[1];
        std::vector<std::string> numbers;
        for (auto n = std::sregex_iterator(text.begin(), text.end(), number);
             n != std::sregex_iterator(); ++n)
            numbers.push_back((*n)[1]);
        lines.push_back(numbers);
    }
    return lines;
}

double FrameWidthOf(const std::string& svg) {
    const std::vector<std::string> widths = AttributesOf(svg, "<rect class=\"frame\"", "width");
    return widths.empty() ? 0 : std::stod(widths.front());
}

class Picture : public Tool {
  protected:
    std::string Make(const std::vector<std::string>& settings,
                     const std::vector<std::string>& more = {}) {
        std::vector<std::string> options = more;
        options.insert(options.end(), {"--svg", Path("p.svg"), "-o", Path("p.script")});
        const Result r = Run(PlanArgs(settings, options));
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadAll(Path("p.svg"));
    }
};

// Tiles are numbered in their circles only where the numbers fit them: a crowded plan gets a
// larger frame for them, and one too crowded for any frame its rows' labels instead.
TEST_F(Picture, TileNumbersOnlyWhereTheyFitElseRowLabels) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::size_t tiles;
        bool numbered;
        double least_width, most_width; // of the frame
    };
    const std::vector<Case> cases = {
        {"a few tiles", Sphere(12, 7), 62, true, 1440, 1440},
        {"hundreds", Sphere(30, 20), 542, true, 1440, 1440},
        {"four digits on a grown frame", Sphere(60, 30), 1682, true, 1441, 3 * 1440},
        {"too many for any frame", Sphere(140, 106), kLongLensTiles, false, 3 * 1440, 3 * 1440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = Make(c.settings);
        EXPECT_EQ(Count(svg, "<g class=\"tile\">"), c.tiles);
        EXPECT_GE(FrameWidthOf(svg), c.least_width);
        EXPECT_LE(FrameWidthOf(svg), c.most_width);
        const std::vector<TileNumber> numbers = TileNumbersOf(svg);
        EXPECT_EQ(numbers.size(), c.numbered ? c.tiles : 0u);
        for (const TileNumber& n : numbers) {
            // Bold digits are about 0.7 of the font size wide; the number stays in its circle
            // and no smaller than the smallest a picture shows.
            ASSERT_LE(0.7 * n.font * static_cast<double>(n.number.size()), 2 * n.radius + 0.02)
                << n.number;
            ASSERT_GE(n.font, 6.64) << n.number;
        }
        EXPECT_EQ(svg.find("<g class=\"labels\"") != std::string::npos, !c.numbered);
    }
}

TEST_F(Picture, TheRowsOfATooCrowdedPlanShowTheirFirstAndLastTiles) {
    const std::string svg = Make(Sphere(140, 106));
    const std::vector<std::vector<std::string>> rows = RowLabelsOf(svg);
    ASSERT_EQ(rows.size(), 106u) << "every row, 20 pixels apart";
    using Row = std::vector<std::string>;
    EXPECT_EQ(rows[0], (Row{"1", "1"})) << "the nadir's one tile, row 1";
    EXPECT_EQ(rows[1], (Row{"2", "141", "2"}));
    EXPECT_EQ(rows[104], (Row{"14422", "14561", "105"}));
    EXPECT_EQ(rows[105], (Row{"14562", "106"}));
    // The columns of the widest row, numbered above the frame.
    EXPECT_THAT(svg, HasSubstr("text-anchor=\"middle\">140</text>\n<text x="));
    EXPECT_THAT(svg, HasSubstr("the first and last of each row numbered beside it"));
}

// A long lens's near-rectangles take a handful of points; a fisheye's frames, whose edges bend
// across the picture, many more.
TEST_F(Picture, OutlinesTakeAsManyPointsAsThePictureShows) {
    struct Case {
        const char* name;
        std::vector<std::string> settings, lens;
        std::size_t least, most; // points of a footprint, over all of them
    };
    const std::vector<Case> cases = {
        {"600 mm along the horizon",
         {"h-angle=12", "h-stopover-cnt=6", "v-l-angle=0", "v-h-angle=0", "v-stopover-cnt=1"},
         kLongLens,
         4,
         8},
        {"200 mm, 20 x 10",
         {"h-angle=120", "h-stopover-cnt=20", "v-l-angle=-20", "v-h-angle=60", "v-stopover-cnt=10"},
         {"--focal", "200", "--sensor", "36x24"},
         4,
         16},
        {"a 12 mm fisheye's sphere",
         {"h-angle=360", "h-stopover-cnt=6", "v-l-angle=-45", "v-h-angle=45", "v-stopover-cnt=3"},
         {"--focal", "12", "--sensor", "36x24", "--projection", "equisolid"},
         60,
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::size_t> counts =
            PointCounts(Make(c.settings, c.lens), "<path class=\"footprint\"");
        ASSERT_FALSE(counts.empty());
        for (const std::size_t n : counts) {
            EXPECT_GE(n, c.least);
            EXPECT_LE(n, c.most);
        }
    }
}

// The tilt that a y of the picture stands for, from the labels of its tilt axis.
double TiltAt(const std::string& svg, double y) {
    const std::regex label("<text class=\"axis\" x=\"[^\"]*\" y=\"([-0-9.]+)\" "
                           "text-anchor=\"end\">([-0-9.]+)°</text>");
    std::vector<std::pair<double, double>> marks; // y, tilt
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label);
         it != std::sregex_iterator(); ++it)
        marks.push_back({std::stod((*it)[1]) - 4, std::stod((*it)[2])});
    if (marks.size() < 2) return 0;
    const double per_degree =
        (marks[0].first - marks[1].first) / (marks[1].second - marks[0].second);
    return marks[0].second + (marks[0].first - y) / per_degree;
}

// Dropping points keeps the outline to within a fraction of a pixel: a rectilinear frame at
// the horizon reaches its highest and lowest tilt, the half angle of view, at the middle of its
// bent upper and lower edges, not at its corners.
TEST_F(Picture, AnOutlineWithFewerPointsStillReachesWhereTheFrameDoes) {
    const std::string svg =
        Make({"h-angle=120", "h-stopover-cnt=6", "v-l-angle=0", "v-h-angle=0", "v-stopover-cnt=1"},
             {"--focal", "50", "--sensor", "36x24"});
    const std::size_t title = svg.find("<title>frame of shot 1: pan 10°, tilt 0°");
    const std::size_t start = svg.rfind("<path class=\"footprint\" d=\"", title);
    ASSERT_NE(title, std::string::npos);
    ASSERT_NE(start, std::string::npos);
    const std::string d = svg.substr(start, title - start);
    std::vector<double> ys;
    const std::regex point("[ML][-0-9.]+,([-0-9.]+)");
    for (auto it = std::sregex_iterator(d.begin(), d.end(), point); it != std::sregex_iterator();
         ++it)
        ys.push_back(std::stod((*it)[1]));
    ASSERT_GE(ys.size(), 4u);
    EXPECT_LE(ys.size(), 40u) << "of 192 sampled";
    const double half = std::atan(12.0 / 50) * 180 / 3.141592653589793; // 13.5 degrees
    // A pixel is about a tenth of a degree here, and the corners lie 0.8 degrees lower.
    const double pixel = std::fabs(TiltAt(svg, 0) - TiltAt(svg, 1));
    ASSERT_GT(pixel, 0.0);
    EXPECT_NEAR(TiltAt(svg, *std::min_element(ys.begin(), ys.end())), half, 0.3 * pixel);
    EXPECT_NEAR(TiltAt(svg, *std::max_element(ys.begin(), ys.end())), -half, 0.3 * pixel);
}

// The whole sphere of a 600 mm lens: at most about a kilobyte a tile, each frame drawn once
// but for those the pole views need.
TEST_F(Picture, TheLongLensSphereStaysSmallAndDrawsFewFramesTwice) {
    const std::string svg = Make(Sphere(140, 106), kLongLens);
    EXPECT_LE(svg.size(), 1024 * kLongLensTiles);
    const std::vector<std::size_t> counts = PointCounts(svg, "<path class=\"footprint\"");
    ASSERT_EQ(counts.size(), kLongLensTiles);
    // Most frames are near-rectangles of a few pixels; the nadir's spreads over the frame's
    // whole bottom edge and bends.
    EXPECT_GT(std::count_if(counts.begin(), counts.end(), [](std::size_t n) { return n <= 6; }),
              static_cast<long>(kLongLensTiles * 3 / 4));
    EXPECT_GE(counts.front(), 30u);
    EXPECT_LE(Count(svg, "<path class=\"cap-footprint\""), kLongLensTiles / 4);
    EXPECT_THAT(svg, HasSubstr("zenith: tilt 90 to 75°"));
    EXPECT_THAT(svg, HasSubstr("nadir: tilt -90 to -75°"));
}

TEST_F(Picture, TheLongLensSphereRenders) {
    const std::string svg = Make(Sphere(140, 106), kLongLens);
    if (std::string(TARVIX_RSVG_CONVERT).empty())
        GTEST_SKIP() << "rsvg-convert not found (install librsvg2-bin)";
    const std::string png = Path("p.png");
    const std::string command =
        std::string(TARVIX_RSVG_CONVERT) + " '" + Path("p.svg") + "' -o '" + png + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string image = ReadAll(png);
    ASSERT_GT(image.size(), 24u);
    EXPECT_EQ(image.substr(1, 3), "PNG");
    // Its width and height, big-endian in the header: the frame three times the full one.
    const auto word = [&image](std::size_t at) {
        unsigned long value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | static_cast<unsigned char>(image[at + i]);
        return value;
    };
    EXPECT_GT(word(16), 4320u);
    EXPECT_GT(word(20), 2160u);
}

// A resumed run's views of the poles grey the frames shot before the resume, as the main view
// greys their tiles: each mark by the first shot of its place, in either view.
TEST_F(Picture, ThePoleViewsOfAResumedRunGreyWhatIsTaken) {
    std::vector<std::string> sphere = Sphere(8, 6);
    sphere.push_back("bracketing=2");
    const std::string svg =
        Make(sphere, {"--focal", "24", "--sensor", "36x24", "--from-shot", "39"});
    const std::regex mark(
        "<circle class=\"(cap-tile[^\"]*)\" cx=\"([0-9.]+)\"[^>]*><title>frame of "
        "shot ([0-9]+):");
    std::size_t taken = 0, left = 0;
    double taken_x = 0, left_x = 0; // where, to tell the views apart
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator();
         ++it) {
        const bool before = std::stoul((*it)[3]) < 39;
        EXPECT_EQ((*it)[1], before ? "cap-tile taken" : "cap-tile") << (*it)[0];
        (before ? taken : left) += 1;
        (before ? taken_x : left_x) = std::stod((*it)[2]);
    }
    // The nadir's frames were shot first, the zenith's are left; the zenith is drawn first.
    EXPECT_EQ(taken, 9u);
    EXPECT_EQ(left, 9u);
    EXPECT_GT(taken_x, left_x);
    EXPECT_THAT(svg, HasSubstr(".cap-tile.taken { fill: "));
    // The main view greys the same frames' tiles.
    EXPECT_EQ(Count(svg, "<g class=\"tile taken\">"), 19u);
}

} // namespace

// The legend names each mark the picture draws and no other, and the gaps have a colour that
// no other mark shares.
TEST_F(Picture, TheLegendNamesEveryMarkDrawnAndGapsHaveAColourOfTheirOwn) {
    const std::vector<std::string> lens = {"--focal", "24", "--sensor", "36x24"};
    struct Case {
        const char* name;
        std::vector<std::string> settings, more;
        std::vector<std::string> named, unnamed;
        bool gaps;
    };
    const std::vector<Case> cases = {
        {"without the lens",
         {},
         {},
         {"Circles: tiles", "red dots: shots", "orange line: path", "the horizon"},
         {"purple", "blue bands", "Shaded"},
         false},
        {"a gap",
         {"h-stopover-cnt=3"},
         lens,
         {"Shaded", "purple: gaps", "red dots: shots", "the horizon"},
         {"blue bands"},
         true},
        {"no gap", {"h-stopover-cnt=8"}, lens, {"the horizon"}, {"purple", "pole views"}, false},
        {"above the horizon",
         {"v-l-angle=40", "v-h-angle=40", "h-stopover-cnt=8"},
         lens,
         {"Shaded"},
         {"the horizon"},
         false},
        {"a sweep", {"quickshot=true"}, {}, {"blue bands: sweeps", "red dots: shots"}, {}, false},
        {"a manual release", {"exposure-time=-1"}, {}, {"dashed: a manual release"}, {}, false},
        {"the poles", Sphere(8, 5), lens, {"dark dots in the pole views: tiles"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string svg = Make(c.settings, c.more);
        const std::size_t at = svg.find("<text class=\"subtitle\"");
        ASSERT_NE(at, std::string::npos);
        const std::string legend = svg.substr(at, svg.find("</text>", at) - at);
        for (const std::string& mark : c.named) EXPECT_THAT(legend, HasSubstr(mark));
        for (const std::string& mark : c.unnamed)
            EXPECT_THAT(legend, ::testing::Not(HasSubstr(mark)));
        EXPECT_EQ(svg.find("<path class=\"gap\"") != std::string::npos, c.gaps);
        // The gap's fill is used by no other class of the style.
        const std::size_t gap_style = svg.find(".gap { fill: ");
        ASSERT_NE(gap_style, std::string::npos);
        const std::string fill = svg.substr(gap_style + 13, 7);
        const std::string style = svg.substr(0, svg.find("</style>"));
        EXPECT_EQ(Count(style, fill), 1u) << fill;
    }
}
