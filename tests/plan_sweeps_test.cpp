// Sweep modes: quickshot rows and columns with meander or return moves, single-position
// shots, and the twister pass.
#include <TARVIXsettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan_render.h"

namespace {

using tarvix_test::Matching;
using tarvix_test::Plan;
using tarvix_test::SplitAt;
using testing::ElementsAre;
using Lines = std::vector<std::string>;

const std::string kTitle = "op_message \"Automatic generated script for TARVIXcompact\"";

// The sweep that ends a quickshot row or column.
Lines Sweep(const std::string& shot, const std::string& sync) {
    // The 500 ms follow from the fixture's preshoot_time of 0.5 s. `shot` is the number alone,
    // such as "2/3", while `sync` is the complete op with its arguments.
    return {"op_preshoot", "op_wait(500)", "op_message \"" + shot + "\"",
            sync,          "op_wait(-1)",  "op_release"};
}

Lines Settle() {
    return {"op_wait(-1)", "op_save_state"};
}

void Append(Lines& to, const Lines& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// The example of the sweep modes: three quickshot rows of eight columns.
class PlanQuickshotRows : public testing::Test {
  protected:
    // Three rows between -30 and 30 land on -30, 0 and 30. A recover_time of 0 keeps the recover
    // wait out, so the settle ops run straight into op_preshoot.
    PlanQuickshotRows() {
        tarvix_test::WithDrives(c, true, true);
        c.quickshot = true;
        c.h_angle = 360;
        c.h_stopover_cnt = 8;
        c.v_l_angle = -30;
        c.v_h_angle = 30;
        c.v_stopover_cnt = 3;
        c.recover_time = 0;
        c.preshoot_time = 0.5;
    }
    // Planning writes resolved modes and counts back into this object and leaves its ops in
    // c.script. Each test gets its own fixture, so neither carries over to the next.
    CTarvixConfig c;
};

// With a return speed of 0 a row starts where the last one ended: row 0 sweeps from 0 by +360, row
// 1 from 360 by -360, and row 2 from 0 again.
TEST_F(PlanQuickshotRows, MeanderExample) {
    c.quickshot_return = 0;
    Lines expected = {kTitle, "op_wait(-1)"};
    const char* rows[][3] = {{"op_v-angle(-30.0)", "op_h-angle(0.0)", "(0, 8, 360.0)"},
                             {"op_v-angle(0.0)", "op_h-angle(360.0)", "(0, 8, -360.0)"},
                             {"op_v-angle(30.0)", "op_h-angle(0.0)", "(0, 8, 360.0)"}};
    int shot = 0;
    for (auto& row : rows) {
        Append(expected, {row[0], row[1]});
        Append(expected, Settle());
        Append(expected,
               Sweep(std::to_string(++shot) + "/3", std::string("op_sync_quickshot") + row[2]));
    }
    EXPECT_EQ(Plan(c), expected);
}

// With a return speed each row starts at 0.0 and sweeps by +360. The speed is popped again before
// the settle ops, so it covers the move back but not the sweep.
TEST_F(PlanQuickshotRows, ReturnSpeedExample) {
    c.quickshot_return = 0.5;
    Lines expected = {kTitle, "op_wait(-1)"};
    const char* rows[] = {"op_v-angle(-30.0)", "op_v-angle(0.0)", "op_v-angle(30.0)"};
    int shot = 0;
    for (const char* row : rows) {
        Append(expected, {row, "op_push \"h_speed\"", "op_set_real \"h_speed\"(0.5)",
                          "op_h-angle(0.0)", "op_pop \"h_speed\""});
        Append(expected, Settle());
        Append(expected, Sweep(std::to_string(++shot) + "/3", "op_sync_quickshot(0, 8, 360.0)"));
    }
    EXPECT_EQ(Plan(c), expected);
}

TEST_F(PlanQuickshotRows, MeanderRestartsInEveryPass) {
    c.v_stopover_cnt = 2;
    c.repetitions = 1;
    EXPECT_THAT(Matching(Plan(c), "op_sync_quickshot"),
                ElementsAre("op_sync_quickshot(0, 8, 360.0)", "op_sync_quickshot(0, 8, -360.0)",
                            "op_sync_quickshot(0, 8, 360.0)", "op_sync_quickshot(0, 8, -360.0)"));
    // Plan has left its ops in c.script, so this reads the same plan without planning again. The
    // shot total spans the passes: 2 rows times 2 passes make 4.
    EXPECT_THAT(Matching(tarvix_test::Render(c.script), "op_message \"4"),
                ElementsAre("op_message \"4/4\""));
}

TEST_F(PlanQuickshotRows, RecoverWaitAfterTheSettleButNoBreakInASweep) {
    c.recover_time = 1.5;
    Lines rows0 = SplitAt(Plan(c), "op_v-angle")[0];
    EXPECT_EQ(Lines(rows0.begin(), rows0.begin() + 5),
              (Lines{"op_h-angle(0.0)", "op_wait(-1)", "op_save_state", "op_wait-recover(1500)",
                     "op_preshoot"}));

    CTarvixConfig breaking = c;
    breaking.script.ClearOps();
    breaking.recover_time = -1;
    EXPECT_THAT(Plan(breaking), testing::Not(testing::Contains("op_break")));
}

// The sweep covers the full h_angle of 180, not the 135 between the first and the last of four
// columns. The second row starts at the far edge and runs back by the same amount.
TEST_F(PlanQuickshotRows, PartialExtentStartsAtItsEdge) {
    c.h_angle = 180;
    c.h_stopover_cnt = 4;
    c.v_stopover_cnt = 2;
    Lines plan = Plan(c);
    EXPECT_THAT(Matching(plan, "op_h-angle"), ElementsAre("op_h-angle(0.0)", "op_h-angle(180.0)"));
    EXPECT_THAT(Matching(plan, "op_sync"),
                ElementsAre("op_sync_quickshot(0, 4, 180.0)", "op_sync_quickshot(0, 4, -180.0)"));
}

// Pole rows have one column and take a single-position shot at start + shift.
struct PoleCase {
    double h_angle;
    double quickshot_return;
    Lines moves;
};

class PlanQuickshotPoles : public PlanQuickshotRows,
                           public testing::WithParamInterface<PoleCase> {};

// At 180 degrees the shift is 90: the first row starts at 0 and shoots at 90, the meandering
// second row starts at 180 and shoots at 270. At 360 degrees the shift is 0, which gives 0 and
// 360. With a return speed both rows start at 0, so both shoot at 90.
TEST_P(PlanQuickshotPoles, SinglePositionShotAtStartPlusShift) {
    c.v_l_angle = -90;
    c.v_h_angle = 90;
    c.v_stopover_cnt = 2;
    c.h_angle = GetParam().h_angle;
    c.quickshot_return = GetParam().quickshot_return;
    Lines plan = Plan(c);
    Lines moves;
    // Gathers several op kinds in one pass, so that their order relative to each other is tested
    // too.
    for (const std::string& line : plan)
        if (line.rfind("op_h-angle", 0) == 0 || line.rfind("op_push", 0) == 0 ||
            line.rfind("op_pop", 0) == 0 || line.rfind("op_set_real", 0) == 0)
            moves.push_back(line);
    EXPECT_EQ(moves, GetParam().moves);
    EXPECT_THAT(Matching(plan, "op_sync"), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanQuickshotPoles,
    testing::Values(PoleCase{360, 0, {"op_h-angle(0.0)", "op_h-angle(360.0)"}},
                    PoleCase{180, 0, {"op_h-angle(90.0)", "op_h-angle(270.0)"}},
                    PoleCase{180,
                             0.5,
                             {"op_push \"h_speed\"", "op_set_real \"h_speed\"(0.5)",
                              "op_h-angle(90.0)", "op_pop \"h_speed\"", "op_push \"h_speed\"",
                              "op_set_real \"h_speed\"(0.5)", "op_h-angle(90.0)",
                              "op_pop \"h_speed\""}}));

// A one-row quickshot plan whose row is a single position (its one column at the pole).
class PlanSinglePositionShot : public PlanQuickshotRows {
  protected:
    // Equal limits at the pole reduce the fixture's three rows to one, hence the shot number 1/1.
    // This call does the planning, so a test sets its values first. The six ops before the shot
    // are checked here and cut off.
    Lines Shot() {
        c.v_l_angle = c.v_h_angle = 90;
        Lines plan = Plan(c);
        const Lines head = {kTitle,        "op_wait(-1)",  "op_v-angle(90.0)", "op_h-angle(0.0)",
                            "op_wait(-1)", "op_save_state"};
        EXPECT_EQ(Lines(plan.begin(), plan.begin() + 6), head);
        return Lines(plan.begin() + 6, plan.end());
    }
};

TEST_F(PlanSinglePositionShot, HoldsTheExposureWithoutFloorOrBracketing) {
    // The hold is the literal 50 ms, where a tile would raise it to 100, and five brackets still
    // give one op_shoot. As 50 ms is within the trigger time, no wait follows the release.
    c.exposure_time = 0.05;
    c.trigger_time = 0.5;
    c.bracketing = 5;
    EXPECT_EQ(Shot(), (Lines{"op_preshoot", "op_wait(500)", "op_message \"1/1\"", "op_shoot",
                             "op_wait(50)", "op_release"}));
}

TEST_F(PlanSinglePositionShot, LongExposureHoldsTheRelayForTheTriggerTime) {
    // The trigger time does have a floor: 0.05 s counts as 0.1 s. The remaining 3000 - 100 = 2900
    // ms pass after the release.
    c.exposure_time = 3;
    c.trigger_time = 0.05;
    EXPECT_EQ(Shot(), (Lines{"op_preshoot", "op_wait(500)", "op_message \"1/1\"", "op_shoot",
                             "op_wait(100)", "op_release", "op_wait(2900)"}));
}

TEST_F(PlanSinglePositionShot, RecoverMinusOneBreaksFirst) {
    c.recover_time = -1;
    c.exposure_time = 1;
    c.trigger_time = 2;
    EXPECT_EQ(Shot(), (Lines{"op_break", "op_preshoot", "op_wait(500)", "op_message \"1/1\"",
                             "op_shoot", "op_wait(1000)", "op_release"}));
}

// A negative exposure keeps the release timing it literally gives, which a host may rely on.
TEST_F(PlanSinglePositionShot, NegativeExposureKeepsTheLiteralTiming) {
    // A tile would turn this into a manual shot ended by op_break; here -1 s is converted like
    // other times, to -1000 ms, and op_release follows.
    c.exposure_time = -1;
    EXPECT_EQ(Shot(), (Lines{"op_preshoot", "op_wait(500)", "op_message \"1/1\"", "op_shoot",
                             "op_wait(-1000)", "op_release"}));
}

TEST_F(PlanQuickshotRows, WithoutHorizontalDriveRowsShootNothing) {
    // The first flag is the horizontal drive, the second the vertical one.
    tarvix_test::WithDrives(c, false, true);
    EXPECT_EQ(Plan(c), (Lines{kTitle, "op_wait(-1)", "op_v-angle(-30.0)", "op_v-angle(0.0)",
                              "op_v-angle(30.0)"}));
}

class PlanQuickshotColumns : public PlanQuickshotRows {
  protected:
    PlanQuickshotColumns() {
        c.columnwise = true;
        c.h_stopover_cnt = 2;
    }
};

// The sweep's length is the vertical extent, 30 - (-30) = 60, over 3 rows. The second column
// starts at the upper limit and takes the length with its sign turned.
TEST_F(PlanQuickshotColumns, MeanderSweepsOddColumnsDownwards) {
    Lines expected = {kTitle, "op_wait(-1)"};
    const char* columns[][3] = {{"op_h-angle(0.0)", "op_v-angle(-30.0)", "(0, 3, 60.0)"},
                                {"op_h-angle(180.0)", "op_v-angle(30.0)", "(0, 3, -60.0)"}};
    int shot = 0;
    for (auto& column : columns) {
        Append(expected, {column[0], column[1]});
        Append(expected, Settle());
        Append(expected, Sweep(std::to_string(++shot) + "/2",
                               std::string("op_sync_quickcolumn") + column[2]));
    }
    EXPECT_EQ(Plan(c), expected);
}

TEST_F(PlanQuickshotColumns, ReturnSpeedEnclosesTheVerticalMove) {
    c.quickshot_return = 1.25;
    Lines plan = Plan(c);
    Lines first = SplitAt(plan, "op_h-angle")[0];
    EXPECT_EQ(Lines(first.begin(), first.begin() + 4),
              (Lines{"op_push \"v_speed\"", "op_set_real \"v_speed\"(1.25)", "op_v-angle(-30.0)",
                     "op_pop \"v_speed\""}));
    EXPECT_THAT(Matching(plan, "op_sync"),
                ElementsAre("op_sync_quickcolumn(0, 3, 60.0)", "op_sync_quickcolumn(0, 3, 60.0)"));
}

// Equal limits shrink four rows to one at 10, and one row between -20 and 40 lies at (-20 + 40) /
// 2 = 10. Either way there is no second row to sweep to, so each column takes a single shot.
TEST_F(PlanQuickshotColumns, OneRowIsShotAtTheMiddleOfTheLimits) {
    for (auto [low, high, rows, middle] : {std::tuple{10.0, 10.0, 4u, "op_v-angle(10.0)"},
                                           std::tuple{-20.0, 40.0, 1u, "op_v-angle(10.0)"}}) {
        CTarvixConfig k = c;
        k.v_l_angle = low;
        k.v_h_angle = high;
        k.v_stopover_cnt = rows;
        Lines plan = Plan(k);
        // Planning stores the reduced count in the configuration, so 4 has become 1 in the first
        // case.
        EXPECT_EQ(k.v_stopover_cnt, 1u);
        for (const Lines& column : SplitAt(plan, "op_h-angle")) {
            ASSERT_FALSE(column.empty());
            EXPECT_EQ(column[0], middle);
            EXPECT_THAT(column, testing::Contains("op_shoot"));
        }
        EXPECT_THAT(Matching(plan, "op_sync"), testing::IsEmpty());
    }
}

class PlanTwister : public testing::Test {
  protected:
    PlanTwister() {
        tarvix_test::WithDrives(c, true, true);
        c.twister = true;
        c.h_stopover_cnt = 12;
        c.v_l_angle = -45;
        c.v_h_angle = 60;
        c.v_stopover_cnt = 3;
    }
    CTarvixConfig c;
};

// Bracketing and the break asked for by recover_time -1 leave no trace in a twister pass. The sync
// op carries 3 rows, 12 columns and the vertical extent 60 - (-45) = 105. One repetition gives two
// equal passes under a single title.
TEST_F(PlanTwister, SevenOpsAPassAndNoShotMessages) {
    c.repetitions = 1;
    c.bracketing = 3;
    c.recover_time = -1;
    Lines pass = {"op_wait(-1)", "op_v-angle(-45.0)", "op_h-angle(0.0)",
                  "op_wait(-1)", "op_save_state",     "op_sync_twister(0, 3, 12, 105.0)",
                  "op_wait(-1)", "op_release"};
    Lines expected = {kTitle};
    Append(expected, pass);
    Append(expected, pass);
    EXPECT_EQ(Plan(c), expected);
}

// Planning rewrites the mode flags in c itself, so they are read after Plan.
TEST_F(PlanTwister, ASingleRowIsShotAsQuickshot) {
    c.v_stopover_cnt = 1;
    Lines rows = Plan(c);
    EXPECT_TRUE(c.quickshot);
    EXPECT_FALSE(c.twister);
    EXPECT_THAT(Matching(rows, "op_sync"), ElementsAre("op_sync_quickshot(0, 12, 360.0)"));

    // columnwise survives the switch: limits equal at 15 reduce five rows to one, and each of the
    // two columns takes its shot there.
    CTarvixConfig columns;
    tarvix_test::WithDrives(columns, true, true);
    columns.twister = columns.columnwise = true;
    columns.h_stopover_cnt = 2;
    columns.v_l_angle = columns.v_h_angle = 15;
    columns.v_stopover_cnt = 5;
    Lines plan = Plan(columns);
    EXPECT_TRUE(columns.quickshot && columns.columnwise);
    EXPECT_THAT(Matching(plan, "op_v-angle"), ElementsAre("op_v-angle(15.0)", "op_v-angle(15.0)"));
    // The wildcard stands for the title, which has the same prefix as the shot numbers.
    EXPECT_THAT(Matching(plan, "op_message \""),
                ElementsAre(testing::_, "op_message \"1/2\"", "op_message \"2/2\""));
}

} // namespace
