// The tool's view of a plan (its tiles, shots, waits and exposures), on ops built by hand and
// on plans the library generates.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/plan_rows.h"
#include "planner/plan_view.h"
#include "views_support.h"

namespace {

using namespace tarvix_planner;
using namespace tarvix_views_test;
using S = CTarvixScript;
using ::testing::ElementsAre;

// The script is two rows of two tiles, one shot each, with the lower row first.
TEST(PlanView, WalksTilesShotsAndWaitsOfAStopAndShootPlan) {
    S script;
    TwoByTwo(script);
    ASSERT_EQ(script.GetOpCnt(), 44u);
    const PlanView view = ViewPlan(script);
    // The sizes are asserted, not just expected, because the loop below indexes both lists.
    ASSERT_EQ(view.tiles.size(), 4u);
    ASSERT_EQ(view.exposures.size(), 4u);
    EXPECT_EQ(view.shots, 4u);
    EXPECT_EQ(view.passes, 1u);
    EXPECT_EQ(view.ops, 44u);
    // Per tile: 500 ms pre-release, 500 ms relay, 500 ms more hold.
    EXPECT_EQ(view.timed_wait_ms, 4u * 1500u);
    const double pans[] = {0, 180, 0, 180}, tilts[] = {-20, -20, 20, 20};
    // Title, pass opening, tilt and pan are ops 0 to 3, so the first tile begins at 4. A tile is
    // nine ops long: one pan leads to the second at 14, a tilt and a pan to the third at 25, and
    // one pan to the last at 35.
    const std::uint32_t first_ops[] = {4, 14, 25, 35};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Shot& shot = view.exposures[i];
        EXPECT_EQ(shot.number, i + 1);
        EXPECT_EQ(shot.kind, ShotKind::kStop);
        EXPECT_EQ(shot.pan.degrees, pans[i]);
        EXPECT_EQ(shot.tilt.degrees, tilts[i]);
        EXPECT_TRUE(shot.hold.known);
        // The hold is the relay time plus the further hold, 500 + 500 ms; the 500 ms before the
        // release are not part of it.
        EXPECT_DOUBLE_EQ(shot.hold.seconds, 1.0);
        EXPECT_FALSE(shot.exposure.known) << "without the configuration, no nominal exposure";
        EXPECT_EQ(shot.bracket, 1u);
        EXPECT_EQ(view.tiles[i].first_op, first_ops[i]);
        EXPECT_EQ(view.tiles[i].kind, TileKind::kStop);
    }
}

// Two passes of one tile with three exposures each, parted by a recovery wait. The brackets start
// again at 1 with each tile while the shots go on counting, so shot 4 is bracket 1.
TEST(PlanView, CountsBracketsPassesAndOnlyTimedWaits) {
    S script;
    PlanBuilder(script)
        .Title()
        .OpenPass()
        .Real(S::op_h_angle, 0)
        .Tile({{"1/6", 500}, {"2/6", 1000}, {"3/6", 2000}})
        .Int(S::op_wait_recover, 1500)
        .OpenPass()
        .Real(S::op_h_angle, 0)
        .Tile({{"4/6", 500}, {"5/6", 1000}, {"6/6", 2000}});
    const PlanView view = ViewPlan(script);
    EXPECT_EQ(view.passes, 2u);
    ASSERT_EQ(view.exposures.size(), 6u);
    EXPECT_EQ(view.exposures[2].bracket, 3u);
    EXPECT_EQ(view.exposures[3].bracket, 1u);
    EXPECT_DOUBLE_EQ(view.exposures[2].hold.seconds, 2.0);
    EXPECT_FALSE(view.exposures[0].tilt.known) << "no tilt drive, no tilt";
    // A tile's pass counts from zero, unlike shot and bracket numbers, so 1 means the second pass.
    EXPECT_EQ(view.tiles[1].pass, 1u);
    // The op_wait(-1) ops wait for the head and count nothing.
    EXPECT_EQ(view.timed_wait_ms, 2u * (500 + 500 + 1000 + 2000) + 1500u);
}

// Two sweeps of eight images, out and back, and then a tile released by hand, written op by op
// because it has no timed hold. The shots are numbered straight through: 1 to 8, 9 to 16 and 17.
TEST(PlanView, ReadsSweepsAndManualTiles) {
    S script;
    PlanBuilder(script)
        .Title()
        .OpenPass()
        .Real(S::op_v_angle, -30)
        .Real(S::op_h_angle, 0)
        .Sweep("1/3", 8, 360)
        .Real(S::op_v_angle, 0)
        .Real(S::op_h_angle, 360)
        .Sweep("2/3", 8, -360)
        .Real(S::op_v_angle, 30)
        .Real(S::op_h_angle, 0)
        .Int(S::op_wait, -1)
        .Op(S::op_save_state)
        .Text(S::op_message, "3/3")
        .Op(S::op_shoot)
        .Op(S::op_break);
    const PlanView view = ViewPlan(script);
    ASSERT_EQ(view.tiles.size(), 3u);
    EXPECT_EQ(view.tiles[0].kind, TileKind::kPanSweep);
    EXPECT_EQ(view.tiles[0].positions, 8u);
    EXPECT_EQ(view.tiles[1].sweep, -360);
    EXPECT_EQ(view.tiles[1].pan.degrees, 360);
    EXPECT_EQ(view.tiles[2].kind, TileKind::kManual);
    EXPECT_EQ(view.shots, 17u);
    EXPECT_EQ(view.sweeps, 2u);
    // The arguments are the tile and the image within it, both from zero. The first sweep used up
    // numbers 1 to 8, so the second one opens with 9.
    const Shot ninth = ShotOf(view, 1, 0);
    EXPECT_EQ(ninth.number, 9u);
    EXPECT_EQ(ninth.kind, ShotKind::kSweep);
    EXPECT_EQ(ninth.pan.degrees, 360) << "the backward sweep starts where the head stands";
    EXPECT_FALSE(ninth.hold.known) << "the head does not stop for a sweep's image";
    // A sweep's images are not in the exposures list; they are derived from the tile, as ShotOf
    // does above. The manual shot is therefore the only entry, yet keeps number 17.
    ASSERT_EQ(view.exposures.size(), 1u);
    EXPECT_EQ(view.exposures[0].number, 17u);
    EXPECT_FALSE(view.exposures[0].hold.known) << "a manual release has no timed hold";
    EXPECT_EQ(PositionsOf(view), 17u);
    // A swept tile counts for as many columns as it has images, so the rows are 8, 8 and 1 wide
    // although each holds one tile.
    const std::vector<PlanRow> rows = RowsOf(view);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].columns, 8u);
    EXPECT_EQ(rows[2].columns, 1u);
}

// Where a shot stands, to a micro-degree, with pan turned into 0..360.
std::vector<std::pair<long long, long long>> Places(const std::vector<Shot>& shots) {
    std::vector<std::pair<long long, long long>> places;
    for (const Shot& shot : shots) {
        // The first fmod keeps the sign, so 360 is added before the second: -45 becomes 315, and
        // 360 becomes 0.
        const double pan = std::fmod(std::fmod(shot.pan.degrees, 360.0) + 360.0, 360.0);
        // The remainder after rounding is needed as well: a pan a hair below zero turns into
        // almost 360, rounds to 360000000 and must equal a pan of 0.
        places.emplace_back(std::llround(pan * 1e6) % 360000000,
                            std::llround(shot.tilt.degrees * 1e6));
    }
    // Sorting takes the shooting order out of the comparison, since a meander meets the same
    // places in another order. Repeated places stay in the list, so their number still counts.
    std::sort(places.begin(), places.end());
    return places;
}

// The lines are added to kThreeRows, which gives eight pans at each of three tilts unless a case
// sets other counts.
struct SweepCase {
    const char* name;
    std::vector<std::string> lines; // after kThreeRows
    std::uint64_t sweeps;
    std::uint64_t stops; // shots of tiles that a sweep mode shoots standing (poles)
};

void PrintTo(const SweepCase& c, std::ostream* out) {
    *out << c.name;
}

class SweepImages : public ::testing::TestWithParam<SweepCase> {};

// The host takes a sweep's images evenly along it; the plan's geometry says where: a sweep
// mode takes its images where the stop-and-shoot plan of the same configuration stops.
TEST_P(SweepImages, StandWhereTheStopAndShootPlanStops) {
    const SweepCase& c = GetParam();
    const std::vector<std::string> lines = With(kThreeRows, c.lines);
    const Generated sweeping(lines);
    // The same settings with both sweep modes switched off, and one exposure a tile so that each
    // position gives exactly one shot in both plans.
    const Generated stopping(With(lines, {"quickshot=false", "twister=false", "bracketing=1"}));
    const std::vector<Shot> shots = sweeping.Shots();
    EXPECT_EQ(sweeping.view().sweeps, c.sweeps);
    EXPECT_EQ(sweeping.view().shots, shots.size());
    EXPECT_EQ(shots.size(), stopping.view().shots);
    // The places match as sorted lists; the order of shooting is left to the test of the numbers
    // below and to ComeInTheOrderTheHeadSweepsThem.
    EXPECT_EQ(Places(shots), Places(stopping.Shots()));
    std::uint64_t stops = 0;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        EXPECT_EQ(shots[i].number, i + 1) << "counted in shooting order";
        // The comparison adds 1 for a shot taken standing and 0 for a sweep's image.
        stops += shots[i].kind == ShotKind::kStop;
    }
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(PositionsOf(sweeping.view()), PositionsOf(stopping.view()));
    const std::vector<PlanRow> rows = RowsOf(sweeping.view()), stop_rows = RowsOf(stopping.view());
    ASSERT_EQ(rows.size(), stop_rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(rows[r].columns, stop_rows[r].columns);
}

// Row modes need one sweep a row and column modes one a column, hence 3 and 8. With tilts of 0,
// 30, 60 and 90 the top row shrinks to one standing shot at the pole, leaving 3 sweeps and 1 stop.
// A twister covers all rows in one sweep, and two repetitions make three.
INSTANTIATE_TEST_SUITE_P(
    Modes, SweepImages,
    ::testing::Values(SweepCase{"rows_meander", {"quickshot=true"}, 3, 0},
                      SweepCase{"rows_returning_half_circle",
                                {"quickshot=true", "quickshot_return=0.5", "h-angle=180",
                                 "h-stopover-cnt=5"},
                                3,
                                0},
                      SweepCase{"rows_reduced_up_to_the_pole",
                                {"quickshot=true", "tilecount-reduction=true", "v-l-angle=0",
                                 "v-h-angle=90", "v-stopover-cnt=4", "h-stopover-cnt=12"},
                                3,
                                1},
                      SweepCase{"columns_meander", {"quickshot=true", "columnwise=true"}, 8, 0},
                      SweepCase{"columns_half_circle",
                                {"quickshot=true", "columnwise=true", "h-angle=180",
                                 "h-stopover-cnt=4", "quickshot_return=0.5"},
                                4,
                                0},
                      SweepCase{"twister", {"twister=true"}, 1, 0},
                      SweepCase{"twister_repeated", {"twister=true", "repetitions=2"}, 3, 0}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.name); });

// The places are kept in the order the shots come, not sorted as in Places, because the order is
// what is tested here.
TEST(SweepImages, ComeInTheOrderTheHeadSweepsThem) {
    // Meander: the second row runs back from 180; each image is in the middle of its quarter.
    const Generated rows({"quickshot=true", "h-angle=180", "h-stopover-cnt=4", "v-l-angle=-30",
                          "v-h-angle=30", "v-stopover-cnt=2", "exposure-time=0.5"});
    // Half a circle in four images gives quarters of 45 degrees with middles at 22.5, 67.5, 112.5
    // and 157.5. The upper row lists them backwards.
    std::vector<std::pair<double, double>> places;
    for (const Shot& shot : rows.Shots()) {
        places.emplace_back(shot.pan.degrees, shot.tilt.degrees);
        EXPECT_EQ(shot.kind, ShotKind::kSweep);
        EXPECT_EQ(shot.exposure.seconds, 0.5) << "a sweep takes exposure-time, unbracketed";
        EXPECT_FALSE(shot.hold.known);
    }
    EXPECT_THAT(places,
                ElementsAre(std::pair(22.5, -30.0), std::pair(67.5, -30.0), std::pair(112.5, -30.0),
                            std::pair(157.5, -30.0), std::pair(157.5, 30.0), std::pair(112.5, 30.0),
                            std::pair(67.5, 30.0), std::pair(22.5, 30.0)));

    // A twister climbs row by row, each row round the circle from its start.
    const Generated twister(With(kThreeRows, {"twister=true", "h-stopover-cnt=4"}));
    places.clear();
    for (const Shot& shot : twister.Shots())
        places.emplace_back(shot.pan.degrees, shot.tilt.degrees);
    // Four images a row at three tilts make twelve. On the full circle they stand at 0, 90, 180
    // and 270, beginning at the start itself and not half a step in, so index 3 ends the first row
    // and 4 opens the next.
    ASSERT_EQ(places.size(), 12u);
    EXPECT_EQ(places[0], std::pair(0.0, -30.0));
    EXPECT_EQ(places[3], std::pair(270.0, -30.0));
    EXPECT_EQ(places[4], std::pair(0.0, 0.0));
    EXPECT_EQ(places[11], std::pair(270.0, 30.0));
}

// Orders 1 and 2 run up and down through the exposures. Orders 3 and 4 begin with the unchanged
// one and then take the others upwards or downwards.
struct BracketCase {
    std::uint32_t order, count;
    std::vector<double> exposures; // of the tile, in shooting order
};

void PrintTo(const BracketCase& c, std::ostream* out) {
    *out << "order " << c.order << ", " << c.count << " exposures";
}

class NominalExposures : public ::testing::TestWithParam<BracketCase> {};

// 1/4 s bracketed in whole f-stops: each exposure is exactly a power of two of it, whatever
// the release timing rounds the hold to.
TEST_P(NominalExposures, AreExposureTimeWithTheBracketOffset) {
    const BracketCase& c = GetParam();
    // The bracketing step counts thirds of a stop, so 3 makes each step a factor of two. Five
    // exposures lie at -2 to +2 stops: 0.25 / 4 = 0.0625 up to 0.25 * 4 = 1.
    const Generated plan({"h-stopover-cnt=1", "v-stopover-cnt=1", "exposure-time=0.25",
                          "trigger-time=0.2", "bracketing_step=3",
                          "bracketing=" + std::to_string(c.count),
                          "bracketing_order=" + std::to_string(c.order)});
    std::vector<double> exposures;
    for (const Shot& shot : plan.Shots()) {
        ASSERT_TRUE(shot.exposure.known);
        exposures.push_back(shot.exposure.seconds);
        // The hold is the plan's release timing: whole milliseconds, never below 0.1 s.
        if (shot.exposure.seconds == 0.25) {
            // The hold differs from the nominal exposure here and at the short end, where 0.0625 s
            // is held for 0.1 s, so the exposure cannot be read back from the hold.
            EXPECT_EQ(shot.hold.seconds, 0.249);
        } else if (shot.exposure.seconds == 0.0625) {
            EXPECT_EQ(shot.hold.seconds, 0.1);
        }
    }
    // Exact comparison is sound because a quarter second times a power of two has no rounding in a
    // double.
    EXPECT_EQ(exposures, c.exposures);
}

// Four exposures lie at -2, -1, +1 and +2 stops, so 0.25 is missing. With no unchanged exposure to
// put first, order 3 gives the same series as 1, and order 4 the same as 2.
INSTANTIATE_TEST_SUITE_P(Orders, NominalExposures,
                         ::testing::Values(BracketCase{1, 5, {0.0625, 0.125, 0.25, 0.5, 1}},
                                           BracketCase{2, 5, {1, 0.5, 0.25, 0.125, 0.0625}},
                                           BracketCase{3, 5, {0.25, 0.0625, 0.125, 0.5, 1}},
                                           BracketCase{4, 5, {0.25, 1, 0.5, 0.125, 0.0625}},
                                           // An even series has no unchanged exposure.
                                           BracketCase{1, 4, {0.0625, 0.125, 0.5, 1}},
                                           BracketCase{2, 4, {1, 0.5, 0.125, 0.0625}},
                                           BracketCase{3, 4, {0.0625, 0.125, 0.5, 1}},
                                           BracketCase{4, 4, {1, 0.5, 0.125, 0.0625}},
                                           BracketCase{1, 1, {0.25}}));

// One third of a stop is a factor of the cube root of 2, about 1.26, so the exposures are near
// 0.198, 0.25 and 0.315 s. The outer two are compared with a few units of rounding allowed, the
// middle one exactly.
TEST(NominalExposures, StepInThirdsOfAStopAndNoneWithoutATimedExposure) {
    const Generated thirds({"h-stopover-cnt=1", "v-stopover-cnt=1", "exposure-time=0.25",
                            "bracketing=3", "bracketing_order=1", "bracketing_step=1"});
    const std::vector<Shot> shots = thirds.Shots();
    ASSERT_EQ(shots.size(), 3u);
    EXPECT_DOUBLE_EQ(shots[0].exposure.seconds, 0.25 / std::cbrt(2.0));
    EXPECT_EQ(shots[1].exposure.seconds, 0.25);
    EXPECT_DOUBLE_EQ(shots[2].exposure.seconds, 0.25 * std::cbrt(2.0));

    // A negative exposure-time leaves the release to the user.
    const Generated manual({"h-stopover-cnt=2", "v-stopover-cnt=1", "exposure-time=-1"});
    // Both the exposure and the hold are unknown, not zero or negative, so the setting of -1 must
    // not come through as a time.
    for (const Shot& shot : manual.Shots()) {
        EXPECT_FALSE(shot.exposure.known);
        EXPECT_FALSE(shot.hold.known);
    }
    EXPECT_EQ(manual.view().tiles[0].kind, TileKind::kManual);
}

} // namespace
