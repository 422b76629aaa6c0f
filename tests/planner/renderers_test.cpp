// The plan's summary, its list of positions and its picture, rendered from its view.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plan/generator.h"
#include "planner/fit.h"
#include "planner/footprint.h"
#include "planner/lens_model.h"
#include "planner/plan_rows.h"
#include "planner/plan_view.h"
#include "planner/refusal.h"
#include "planner/render/csv.h"
#include "planner/render/summary.h"
#include "planner/render/svg.h"
#include "planner/text_format.h"
#include "views_support.h"

namespace {

using namespace tarvix_planner;
using namespace tarvix_views_test;
using S = CTarvixScript;
using ::testing::HasSubstr;

TEST(PlanRender, SummaryListsRowsAndTotals) {
    S script;
    TwoByTwo(script);
    const std::string summary = RenderSummary(ViewPlan(script), "test plan");
    // Each expected string takes in the padding and the line end, so the column widths are checked
    // too, and a longer number such as 40 tiles could not pass for 4.
    EXPECT_THAT(summary, HasSubstr("rows            2\n"));
    EXPECT_THAT(summary, HasSubstr("      1        -20        2\n"));
    EXPECT_THAT(summary, HasSubstr("      2         20        2\n"));
    EXPECT_THAT(summary, HasSubstr("tiles           4\n"));
    EXPECT_THAT(summary, HasSubstr("shots           4\n"));
    EXPECT_THAT(summary, HasSubstr("ops             44\n"));
    EXPECT_THAT(summary, HasSubstr("least run time  0:00:06 (6 s)\n"));
}

TEST(PlanRender, PositionsHaveOneRowPerShotInShootingOrder) {
    S script;
    TwoByTwo(script);
    // The whole text is compared, header and line ends included. These stops give a hold but no
    // exposure, so the exposure field stays empty between its commas and the columns after it keep
    // their places.
    EXPECT_EQ(RenderPositionsCsv(ViewPlan(script)),
              "# pan and tilt in degrees (pan positive clockwise seen from above; tilt positive "
              "up); exposure and hold in seconds\n"
              "shot,kind,pan,tilt,exposure,hold,bracket\n"
              "1,stop,0,-20,,1,1\n"
              "2,stop,180,-20,,1,1\n"
              "3,stop,0,20,,1,1\n"
              "4,stop,180,20,,1,1\n");
}

TEST(PlanRender, PictureHasOneMarkPerShotAndTileAndEscapesItsTitle) {
    S script;
    // One stop with three exposures and one sweep of eight images: 3 + 8 = 11 shots, though the
    // pan drive stops for only one tile.
    PlanBuilder(script)
        .Title()
        .OpenPass()
        .Real(S::op_v_angle, 0)
        .Real(S::op_h_angle, 0)
        .Tile({{"1/4", 500}, {"2/4", 1000}, {"3/4", 2000}})
        .Real(S::op_h_angle, 0)
        .Sweep("4/4", 8, 360);
    // Without a lens the frame is the whole sphere, 1440 by 720 pixels from (84, 70), so tilt 0
    // falls at 70 + 720 / 2 = 430.
    const std::string svg = RenderSvg(ViewPlan(script), "a <b> & \"c\"");
    // The closing quote in the pattern keeps the sweep's marks, whose class is "shot sweep", out
    // of this count. The pattern for tiles below leaves the quote open, so groups with further
    // class names count as well.
    EXPECT_EQ(Count(svg, "<circle class=\"shot\""), 3u) << "the exposures of the tile";
    EXPECT_EQ(Count(svg, "<circle class=\"shot sweep\""), 8u) << "the images of the sweep";
    EXPECT_THAT(svg, HasSubstr("11 shots, 1 sweep, 1 pass"));
    EXPECT_EQ(Count(svg, "<g class=\"tile"), 2u);
    EXPECT_EQ(Count(svg, "<rect class=\"sweep\""), 1u);
    EXPECT_THAT(svg, HasSubstr("a &lt;b&gt; &amp; &quot;c&quot;"));
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    // The tile at pan 0, tilt 0 sits at the left edge, half way down the frame.
    EXPECT_THAT(svg, HasSubstr("cx=\"84\" cy=\"430\""));
}

TEST(PlanRender, PositionsOfASweepPlanListEveryImageAsASweepImage) {
    // Four images to a turn stand 360 / 4 = 90 degrees apart. The second row is swept back from
    // where the first ended, so its images are listed from pan 360 down to 90.
    const Generated plan({"quickshot=true", "h-stopover-cnt=4", "v-l-angle=-30", "v-h-angle=30",
                          "v-stopover-cnt=2", "exposure-time=0.5"});
    const std::string csv = RenderPositionsCsv(plan.view());
    EXPECT_THAT(csv, ::testing::EndsWith("shot,kind,pan,tilt,exposure,hold,bracket\n"
                                         "1,sweep,0,-30,0.5,,1\n"
                                         "2,sweep,90,-30,0.5,,1\n"
                                         "3,sweep,180,-30,0.5,,1\n"
                                         "4,sweep,270,-30,0.5,,1\n"
                                         "5,sweep,360,30,0.5,,1\n"
                                         "6,sweep,270,30,0.5,,1\n"
                                         "7,sweep,180,30,0.5,,1\n"
                                         "8,sweep,90,30,0.5,,1\n"));
    const std::string svg = RenderSvg(plan.view(), "sweeps");
    EXPECT_EQ(Count(svg, "<circle class=\"shot sweep\""), 8u);
    // The pan is written as the head stands, 360 and not 0, since the second sweep starts a full
    // turn from the first one's start.
    EXPECT_THAT(svg, HasSubstr("<title>shot 5: pan 360°, tilt 30°, sweep image, exposure 0.5 s"));
    EXPECT_THAT(svg, HasSubstr("8 tiles, 8 shots, 2 sweeps"));
    EXPECT_THAT(RenderSummary(plan.view(), "sweeps"),
                HasSubstr("tiles           8\nshots           8\nsweeps          2\n"));
}

// The ops of a sweep plan stay few however many images its sweeps take: the summary counts
// them all, and a list of them is refused when this machine could not hold it.
TEST(PlanRender, ASweepPlanOfMoreImagesThanTheMachineHoldsIsSummedButNotListed) {
    const Generated giant(With(kThreeRows, {"twister=true", "h-stopover-cnt=360",
                                            "v-stopover-cnt=360", "repetitions=10000"}));
    EXPECT_LT(giant.view().ops, 100000u);
    // The repetitions come on top of the first round: 10001 rounds of 360 x 360 images make
    // 1296129600 shots.
    EXPECT_EQ(giant.view().shots, 10001u * 360 * 360);
    EXPECT_THAT(RenderSummary(giant.view(), "giant"), HasSubstr("shots           1296129600\n"));
    // At 64 bytes a shot the list would take about 83 GB. Only the refusals below depend on the
    // machine, so the counts are checked before the test may be skipped.
    if (tarvix::MachineBudget().max_bytes / 64 >= giant.view().shots)
        GTEST_SKIP() << "this machine could hold the list";
    EXPECT_THROW(RenderPositionsCsv(giant.view()), Refusal);
    EXPECT_THROW(RenderSvg(giant.view(), "giant"), Refusal);
}

TEST(PlanRender, PictureWithTheLensFramesThePartialFieldAndDrawsAFootprintATile) {
    // 120 x 40 degrees with 200 mm: a field the whole-sphere frame would show as a corner.
    const FitRequest request = AskedFit(200).Overlap(0.2).Field(-20, 20).Turn(120);
    const FitResult fit = Fit(request);
    const Generated plan(LinesOfFit(request, fit, fit.columns, fit.rows));
    const tarvix_planner::Lens lens(LensDataOf(request));
    const Coverage coverage = CoverageOf(plan.view(), lens);
    // The extras hold plain pointers, so the lens and the coverage must outlive the rendering.
    ViewExtras extras;
    extras.lens = &lens;
    extras.coverage = &coverage;
    const std::string svg = RenderSvg(plan.view(), "giga", extras);
    EXPECT_EQ(Count(svg, "<path class=\"footprint\""), PositionsOf(plan.view()));
    // Framed to about 0..120 by -20..20, whole degrees: 1440 pixels across.
    EXPECT_THAT(svg, HasSubstr("<rect class=\"frame\" x=\"84\" y=\"70\" width=\"1440\""));
    // The frame's corner and width are the same as for the whole sphere, so the pan labels tell
    // the two apart: 120 degrees is labelled and 180 is not.
    EXPECT_THAT(svg, HasSubstr(">120°</text>"));
    EXPECT_EQ(svg.find(">180°</text>"), std::string::npos);
    EXPECT_EQ(svg.find("class=\"gap\""), std::string::npos);
    EXPECT_EQ(svg.find("zenith"), std::string::npos) << "no pole in the field";
    // Without the lens, the whole sphere as ever.
    EXPECT_THAT(RenderSvg(plan.view(), "giga"),
                HasSubstr("<rect class=\"frame\" x=\"84\" y=\"70\" width=\"1440\" height=\"720\""));
}

// The path data of the footprint of the frame whose title names `shot`.
std::string FootprintOfShot(const std::string& svg, int shot) {
    // The colon ends the number, so that shot 1 does not match the title of shot 10.
    const std::string title = Printf("<title>frame of shot %d:", shot);
    const std::size_t end = svg.find(title);
    // The title comes after its path, so the search runs backwards from it to the nearest
    // footprint. With no title it would start from the end of the text and find another shot's
    // path, hence the check of both positions.
    const std::size_t start = svg.rfind("<path class=\"footprint\" d=\"", end);
    if (end == std::string::npos || start == std::string::npos) return "";
    // 27 is the length of the pattern searched for above, up to and including the quote that opens
    // the path data.
    const std::size_t d = start + 27;
    return svg.substr(d, svg.find('"', d) - d);
}

std::vector<double> XsOf(const std::string& d) {
    std::vector<double> xs;
    // Takes the x of each absolute move or line: "M84,70L90.5,70" gives 84 and 90.5.
    const std::regex point("[ML]([-0-9.]+),");
    for (auto it = std::sregex_iterator(d.begin(), d.end(), point); it != std::sregex_iterator();
         ++it)
        xs.push_back(std::stod((*it)[1]));
    return xs;
}

TEST(PlanRender, FootprintsAcrossTheSeamArePiecesAtBothSidesAndThePolesAreCapped) {
    // The end rows stand at the poles, and a bracket of one makes each frame a single shot: shot 1
    // is the nadir's frame and shot 2 begins the row above it.
    const Generated plan({"h-angle=360", "h-stopover-cnt=6", "v-l-angle=-90", "v-h-angle=90",
                          "v-stopover-cnt=4", "tilecount-reduction=true", "bracketing=1"});
    const tarvix_planner::Lens lens = LensOf(16);
    const Coverage coverage = CoverageOf(plan.view(), lens);
    ViewExtras extras;
    extras.lens = &lens;
    extras.coverage = &coverage;
    const std::string svg = RenderSvg(plan.view(), "sphere", extras);
    EXPECT_EQ(Count(svg, "<path class=\"footprint\""), PositionsOf(plan.view()));
    // Below the legend's two lines, 17 pixels apart.
    EXPECT_THAT(svg, HasSubstr("<rect class=\"frame\" x=\"84\" y=\"87\" width=\"1440\" "
                               "height=\"720\""))
        << "the full sphere";
    EXPECT_EQ(Count(svg, "<tspan x=\"84\" dy=\"17\">"), 1u);
    // Shot 2 stands at pan 0: its footprint is cut at the seam into a piece at either side,
    // each within the frame.
    const std::string seam = FootprintOfShot(svg, 2);
    // Each M begins a new outline, so two of them mean two separate pieces.
    EXPECT_EQ(Count(seam, "M"), 2u) << seam;
    const std::vector<double> xs = XsOf(seam);
    // Stops the test here, as the smallest and largest of an empty list cannot be read.
    ASSERT_FALSE(xs.empty());
    EXPECT_GE(*std::min_element(xs.begin(), xs.end()), 84 - 1e-6);
    EXPECT_LE(*std::max_element(xs.begin(), xs.end()), 84 + 1440 + 1e-6);
    // Staying inside the frame is not enough: the pieces must also reach both edges, 84 and 84 +
    // 1440 = 1524, or the cut would leave a strip open at the seam.
    EXPECT_NEAR(*std::min_element(xs.begin(), xs.end()), 84, 1e-6);
    EXPECT_NEAR(*std::max_element(xs.begin(), xs.end()), 84 + 1440, 1e-6);
    // The frame at the nadir covers the whole width of the frame's bottom.
    const std::vector<double> pole = XsOf(FootprintOfShot(svg, 1));
    EXPECT_NEAR(*std::max_element(pole.begin(), pole.end()) -
                    *std::min_element(pole.begin(), pole.end()),
                1440, 1e-6);
    // Both texts give the cap from the pole outwards, so the zenith's runs down from 90 and the
    // nadir's up from -90.
    EXPECT_THAT(svg, HasSubstr("zenith: tilt 90 to 45°"));
    EXPECT_THAT(svg, HasSubstr("nadir: tilt -90 to -45°"));
}

} // namespace
