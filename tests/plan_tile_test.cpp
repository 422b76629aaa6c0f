// The ops of one stop-and-shoot tile: waits, recover wait or break, pre-release, and the
// bracketed exposures with their release timing.
#include <TARVIXsettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "plan_render.h"

namespace {

using Lines = std::vector<std::string>;

// A plan of one tile at (0, 0); the tile's times are the test's.
class PlanTile : public testing::Test {
  protected:
    // Equal vertical limits and a single horizontal stopover leave one position. A test that
    // replaces the whole configuration has to repeat these settings.
    PlanTile() {
        tarvix_test::WithDrives(c, true, true);
        c.v_l_angle = c.v_h_angle = 0;
        c.h_stopover_cnt = 1;
    }

    // The tile's ops: what follows the title, the pass's wait and the two moves.
    Lines Tile() {
        // Planning also leaves the ops in c.script, which Holds and several tests walk after
        // calling Tile.
        Lines plan = tarvix_test::Plan(c);
        const Lines head = {"op_message \"Automatic generated script for TARVIXcompact\"",
                            "op_wait(-1)", "op_v-angle(0.0)", "op_h-angle(0.0)"};
        EXPECT_EQ(Lines(plan.begin(), plan.begin() + 4), head);
        return Lines(plan.begin() + 4, plan.end());
    }

    // The hold time of each exposure in ms, read from the first wait after each op_shoot.
    std::vector<int> Holds() {
        // Relies on a wait following each op_shoot, so it does not fit a negative exposure time,
        // where op_break follows. The value is the whole hold only if the trigger time is not
        // shorter; otherwise the first wait ends at the trigger time and the rest comes after the
        // release.
        std::vector<int> holds;
        // Called for the ops it leaves in c.script and for its check of the head; the returned
        // lines are not needed.
        Tile();
        for (const CTarvixScript::op* o = c.script.first; o != nullptr; o = o->next)
            if (o->kind == CTarvixScript::op_shoot) holds.push_back(o->next->arg1.i);
        return holds;
    }

    CTarvixConfig c;
};

TEST_F(PlanTile, WorkedExampleOfFifteenOps) {
    c.exposure_time = 1.0;
    c.trigger_time = 1.0;
    c.preshoot_time = 0.5;
    c.recover_time = 2.0;
    c.bracketing = 2;
    c.bracketing_order = 1;
    // A step of 3 doubles the time. An even count has no middle exposure, so two exposures around
    // 1 s last 500 and 2000 ms. The first is shorter than the trigger time and releases at its
    // hold; the second releases after 1000 ms and waits out the other 1000. The recover wait comes
    // before the pre-release and between the exposures, not after the last one.
    c.bracketing_step = 3;
    const Lines expected = {
        "op_wait(-1)",
        "op_save_state",
        "op_wait-recover(2000)",
        "op_preshoot",
        "op_wait(500)",
        "op_message \"1/2\"",
        "op_shoot",
        "op_wait(500)",
        "op_release",
        "op_wait-recover(2000)",
        "op_message \"2/2\"",
        "op_shoot",
        "op_wait(1000)",
        "op_release",
        "op_wait(1000)",
    };
    EXPECT_EQ(Tile(), expected);
}

// One row of the table: the number of exposures, the order setting, and the expected holds in the
// order they are shot, so the list has n entries.
struct BracketCase {
    std::uint32_t n, order;
    std::vector<int> holds_ms;
};

class PlanBracketing : public PlanTile, public testing::WithParamInterface<BracketCase> {};

// With a long trigger time every hold is one op_wait, so the series reads off directly.
TEST_P(PlanBracketing, SeriesInShootingOrder) {
    c.exposure_time = 1.0;
    c.trigger_time = 600;
    c.bracketing_step = 3;
    c.bracketing = GetParam().n;
    c.bracketing_order = GetParam().order;
    EXPECT_EQ(Holds(), GetParam().holds_ms);
}

// With the trigger inside the series, exactly the exposures held longer than it hold the
// release for the trigger and then wait out the rest; the shorter ones release at their hold.
// The series is emitted in runs of alike exposures, so a run cut at the wrong exposure shows.
TEST_P(PlanBracketing, EachExposurePastTheTriggerWaitsAfterTheRelease) {
    c.exposure_time = 1.0;
    // 750 ms lies between the table's holds of 500 and 1000 ms and equals none of them, so each
    // exposure falls clearly on one side.
    c.trigger_time = 0.75;
    c.bracketing_step = 3;
    c.bracketing = GetParam().n;
    c.bracketing_order = GetParam().order;
    Tile();
    std::vector<int> holds;
    for (const CTarvixScript::op* o = c.script.first; o != nullptr; o = o->next) {
        if (o->kind != CTarvixScript::op_shoot) continue;
        const CTarvixScript::op* wait = o->next;
        const CTarvixScript::op* release = wait->next;
        ASSERT_EQ(release->kind, CTarvixScript::op_release);
        // Null after the last op of the script, which is where a series ending in a short exposure
        // stops.
        const CTarvixScript::op* after = release->next;
        const bool waits_after = after != nullptr && after->kind == CTarvixScript::op_wait;
        // The two waits have to add up to the full hold: an exposure of 2000 ms splits into 750
        // before the release and 1250 after it.
        holds.push_back(wait->arg1.i + (waits_after ? after->arg1.i : 0));
        // at() throws if the plan holds more exposures than the table row, instead of reading past
        // its end.
        const int hold = GetParam().holds_ms.at(holds.size() - 1);
        EXPECT_EQ(waits_after, hold > 750) << "exposure " << holds.size();
        if (waits_after) {
            EXPECT_EQ(wait->arg1.i, 750) << "exposure " << holds.size();
        }
    }
    // Comparing the whole list also catches missing exposures, which the checks inside the loop
    // cannot see.
    EXPECT_EQ(holds, GetParam().holds_ms);
}

// Each step of 3 doubles or halves the 1000 ms. Order 1 runs from short to long and order 2 from
// long to short; orders 3 and 4 start with the middle exposure and then run up or down through the
// others. An even count has no middle, so there 3 equals 1 and 4 equals 2, and four exposures skip
// 1000 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanBracketing,
    testing::Values(BracketCase{3, 1, {500, 1000, 2000}}, BracketCase{3, 2, {2000, 1000, 500}},
                    BracketCase{3, 3, {1000, 500, 2000}}, BracketCase{3, 4, {1000, 2000, 500}},
                    BracketCase{4, 1, {250, 500, 2000, 4000}},
                    BracketCase{4, 3, {250, 500, 2000, 4000}},
                    BracketCase{4, 2, {4000, 2000, 500, 250}},
                    BracketCase{4, 4, {4000, 2000, 500, 250}},
                    BracketCase{5, 3, {1000, 250, 500, 2000, 4000}},
                    // Orders outside 1..4 behave as 1.
                    BracketCase{3, 0, {500, 1000, 2000}}, BracketCase{3, 7, {500, 1000, 2000}},
                    // One exposure is the exposure time itself, in every order.
                    BracketCase{1, 1, {1000}}, BracketCase{1, 2, {1000}}, BracketCase{1, 4, {1000}},
                    BracketCase{0, 1, {}}));

// Tiles differ only in their shot numbers, also when a tile holds many ops.
TEST(PlanTiles, EveryTileOfAPlanIsTheSame) {
    for (std::uint32_t bracketing : {2u, 30u}) {
        CTarvixConfig c;
        tarvix_test::SmallGrid(c);
        c.h_stopover_cnt = 3;
        c.v_stopover_cnt = 3;
        c.repetitions = 1;
        c.bracketing = bracketing;
        c.recover_time = 0.2;
        std::vector<Lines> tiles;
        for (Lines tile : tarvix_test::SplitAt(tarvix_test::Plan(c), "op_h-angle")) {
            Lines masked;
            // Moves to another row and waits without end are left out, as they do not fall alike
            // in all pieces of the split. Messages carry the running shot number and are reduced
            // to their op name.
            for (const std::string& line : tile)
                if (line.rfind("op_v-angle", 0) != 0 && line != "op_wait(-1)")
                    masked.push_back(line.rfind("op_message", 0) == 0 ? "op_message" : line);
            tiles.push_back(masked);
        }
        // Three by three positions, passed twice because one repetition adds a second pass.
        ASSERT_EQ(tiles.size(), 18u);
        // Four ops per exposure, one recover wait between neighbouring exposures and a wait after
        // the release for half of them, on top of four ops per tile: 14 for 2 exposures and 168
        // for 30.
        EXPECT_EQ(tiles[0].size(), 4 + bracketing * 4 + (bracketing - 1) + bracketing / 2);
        for (const Lines& tile : tiles) EXPECT_EQ(tile, tiles[0]) << bracketing;
    }
}

TEST_F(PlanTile, StepZeroRepeatsTheExposure) {
    c.exposure_time = 0.7;
    c.trigger_time = 600;
    c.bracketing = 4;
    c.bracketing_step = 0;
    EXPECT_EQ(Holds(), (std::vector<int>{700, 700, 700, 700}));
}

TEST_F(PlanTile, ShortExposuresAreHeldAtLeastATenth) {
    c.exposure_time = 0;
    c.trigger_time = 5;
    c.recover_time = 0;
    c.bracketing = 3;
    const Lines shot = {"op_shoot", "op_wait(100)", "op_release"};
    Lines tile = Tile();
    // With no recover wait the tile opens with op_wait(-1), op_save_state, op_preshoot and its
    // wait. Each exposure then takes four ops starting with its message, so op_shoot of exposure k
    // sits at 5 + 4 * k.
    ASSERT_EQ(tile.size(), 4u + 3 * 4);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Lines(tile.begin() + 5 + 4 * k, tile.begin() + 8 + 4 * k), shot) << k;
}

// The name becomes part of the test name, so it has to be unique and made of letters, digits and
// underscores. The release lines run from just after op_shoot to the end of the tile.
struct TimingCase {
    const char* name;
    double exposure, trigger;
    Lines release;
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }
};

class PlanReleaseTiming : public PlanTile, public testing::WithParamInterface<TimingCase> {};

TEST_P(PlanReleaseTiming, AfterTheShoot) {
    c.exposure_time = GetParam().exposure;
    c.trigger_time = GetParam().trigger;
    c.recover_time = 0;
    Lines tile = Tile();
    // Skips the two opening ops, the pre-release with its wait, the message and op_shoot; a
    // recover time of 0 keeps this at six.
    Lines after_shoot(tile.begin() + 6, tile.end());
    EXPECT_EQ(after_shoot, GetParam().release);
}

// A hold equal to the trigger time gives no second wait, not even one of 0 ms. A longer hold is
// split, 2500 into 1000 and 1500 ms. A trigger time of 0 is raised to 100 ms, which leaves 900 for
// after the release.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanReleaseTiming,
    testing::Values(
        TimingCase{"HoldEqualToTrigger", 0.8, 0.8, {"op_wait(800)", "op_release"}},
        TimingCase{"HoldShorter", 0.3, 0.8, {"op_wait(300)", "op_release"}},
        TimingCase{"HoldLonger", 2.5, 1.0, {"op_wait(1000)", "op_release", "op_wait(1500)"}},
        TimingCase{
            "TriggerZeroCountsAsATenth", 1.0, 0, {"op_wait(100)", "op_release", "op_wait(900)"}},
        TimingCase{"DefaultTriggerAboveItsLimit", 1.0, 1200, {"op_wait(1000)", "op_release"}}),
    [](const testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

// A negative exposure time replaces wait and release with op_break and drops the pre-release.
// Bracketing of 3 still gives a single shot per tile, and the recover time of -1 adds no break of
// its own. The row is not set again for the second stop, half a turn on.
TEST_F(PlanTile, NegativeExposureIsAManualTile) {
    c.exposure_time = -1;
    c.bracketing = 3;
    c.recover_time = -1;
    c.h_stopover_cnt = 2;
    Lines plan = tarvix_test::Plan(c);
    const Lines expected = {"op_message \"Automatic generated script for TARVIXcompact\"",
                            "op_wait(-1)",
                            "op_v-angle(0.0)",
                            "op_h-angle(0.0)",
                            "op_wait(-1)",
                            "op_save_state",
                            "op_message \"1/2\"",
                            "op_shoot",
                            "op_break",
                            "op_h-angle(180.0)",
                            "op_wait(-1)",
                            "op_save_state",
                            "op_message \"2/2\"",
                            "op_shoot",
                            "op_break"};
    EXPECT_EQ(plan, expected);
}

// The break stands once, before the pre-release, and is not repeated between the exposures as a
// recover wait would be. The long trigger time keeps the 2000 ms hold in one wait.
TEST_F(PlanTile, RecoverMinusOneBreaksBeforeThePreRelease) {
    c.recover_time = -1;
    c.bracketing = 2;
    c.trigger_time = 600;
    const Lines expected = {"op_wait(-1)",  "op_save_state",      "op_break", "op_preshoot",
                            "op_wait(500)", "op_message \"1/2\"", "op_shoot", "op_wait(500)",
                            "op_release",   "op_message \"2/2\"", "op_shoot", "op_wait(2000)",
                            "op_release"};
    EXPECT_EQ(Tile(), expected);
}

TEST_F(PlanTile, RecoverTimesWithoutWaitOrBreak) {
    // Only exactly -1 asks for a break; zero and other negative times give neither a break nor a
    // recover wait.
    for (double recover : {0.0, -0.5, -1.5}) {
        CTarvixConfig fresh;
        // Overwrites what the fixture's constructor had set, so the drives and the single position
        // are set up again below.
        c = fresh;
        tarvix_test::WithDrives(c, true, true);
        c.v_l_angle = c.v_h_angle = 0;
        c.h_stopover_cnt = 1;
        c.recover_time = recover;
        c.bracketing = 2;
        Lines tile = Tile();
        EXPECT_THAT(tile, testing::Not(testing::Contains(testing::StartsWith("op_wait-recover"))))
            << recover;
        EXPECT_THAT(tile, testing::Not(testing::Contains("op_break"))) << recover;
    }
}

TEST_F(PlanTile, PreshootWaitIsThereAtZeroAndTruncates) {
    // Fractions of a millisecond are cut off: 333.5 becomes 333 and 999.9 becomes 999, where
    // rounding would give 334 and 1000.
    for (auto [seconds, expected] :
         {std::pair{0.0, "op_wait(0)"}, std::pair{0.3335, "op_wait(333)"},
          std::pair{0.9999, "op_wait(999)"}}) {
        // The rounds share one configuration, so the ops of the round before are removed first.
        c.script.ClearOps();
        c.preshoot_time = seconds;
        c.recover_time = 0;
        Lines tile = Tile();
        ASSERT_GE(tile.size(), 4u);
        EXPECT_EQ(tile[2], "op_preshoot");
        EXPECT_EQ(tile[3], expected) << seconds;
    }
}

// Times whose milliseconds lie beyond the 32-bit range saturate at its ends; a time that is
// not a number waits 0 ms.
TEST_F(PlanTile, MillisecondsBeyondTheRangeSaturate) {
    struct Case {
        double seconds;
        std::int32_t ms;
    };
    // The last four rows stand on both sides of the limits: 2147483647.4 ms still fits once
    // truncated, while 2147483648 is one too many; -2147483648.9 truncates to the lowest value,
    // while -2147483649 lies below it. Converting a double outside the range to an integer is
    // undefined, so the limit has to apply before the conversion.
    const Case cases[] = {
        {1e300, std::numeric_limits<std::int32_t>::max()},
        {-1e300, std::numeric_limits<std::int32_t>::min()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {2147483.6474, 2147483647},
        {2147483.648, std::numeric_limits<std::int32_t>::max()},
        {-2147483.6489, -2147483648},
        {-2147483.649, std::numeric_limits<std::int32_t>::min()}};
    for (const Case& k : cases) {
        c.script.ClearOps();
        c.preshoot_time = k.seconds;
        c.recover_time = 0;
        Tile();
        // Four ops of the head, then op_wait(-1), op_save_state and op_preshoot come first, which
        // puts the pre-release wait at index 7. A recover wait would shift it.
        const CTarvixScript::op* wait = c.script.GetOp(7);
        ASSERT_NE(wait, nullptr);
        EXPECT_EQ(wait->kind, CTarvixScript::op_wait);
        EXPECT_EQ(wait->arg1.i, k.ms) << k.seconds;
    }
}

// 256 exposures a third of 15 stops apart reach far beyond 2^31 ms; their waits saturate.
TEST_F(PlanTile, ExtremeBracketingSaturatesTheLongWaits) {
    c.exposure_time = 600;
    c.trigger_time = 600;
    c.recover_time = 0;
    c.bracketing = 256;
    // 15 thirds are 5 stops, a factor of 32 from one exposure to the next.
    c.bracketing_step = 15;
    Tile();
    // Collects the waits that directly follow a release, which are there only for holds longer
    // than the trigger time.
    std::vector<int> rests;
    for (const CTarvixScript::op* o = c.script.first; o != nullptr; o = o->next)
        if (o->kind == CTarvixScript::op_release && o->next &&
            o->next->kind == CTarvixScript::op_wait)
            rests.push_back(o->next->arg1.i);
    ASSERT_EQ(rests.size(), 128u); // the longer half of the series holds past the trigger time
    EXPECT_EQ(rests.back(), std::numeric_limits<std::int32_t>::max());
    // The series runs upwards, so the first rest belongs to the exposure just above the middle:
    // 600 s times 32 is 19200 s, and without the 600 s before the release 18600000 ms remain. This
    // one still fits the range, so it must come out exact, not saturated.
    EXPECT_EQ(rests.front(), 600 * 32 * 1000 - 600 * 1000);
}

} // namespace
