// Stop-and-shoot plans: row angles, columns per row with the tile-count reduction and the pole
// rows, column angles, and the row-major and column-major traversals.
#include <TARVIXsettings.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "plan_render.h"

namespace {

using tarvix_test::Matching;
using tarvix_test::Plan;
using tarvix_test::SplitAt;
using Lines = std::vector<std::string>;

const Lines kTitle = {"op_message \"Automatic generated script for TARVIXcompact\""};

// The tile of the small grid: one exposure of 1 s with a trigger time of 0.5 s.
Lines SmallGridTile(const std::string& shot) {
    return {"op_wait(-1)",
            "op_save_state",
            "op_preshoot",
            "op_wait(500)",
            "op_message \"" + shot + "\"",
            "op_shoot",
            "op_wait(500)",
            "op_release",
            "op_wait(500)"};
}

TEST(PlanGrid, RowMajorWorkedExampleHas44Ops) {
    CTarvixConfig c;
    tarvix_test::SmallGrid(c);
    const Lines expected = {
        "op_message \"Automatic generated script for TARVIXcompact\"",
        "op_wait(-1)",
        "op_v-angle(-20.0)",
        "op_h-angle(0.0)",
        "op_wait(-1)",
        "op_save_state",
        "op_preshoot",
        "op_wait(500)",
        "op_message \"1/4\"",
        "op_shoot",
        "op_wait(500)",
        "op_release",
        "op_wait(500)",
        "op_h-angle(180.0)",
        "op_wait(-1)",
        "op_save_state",
        "op_preshoot",
        "op_wait(500)",
        "op_message \"2/4\"",
        "op_shoot",
        "op_wait(500)",
        "op_release",
        "op_wait(500)",
        "op_v-angle(20.0)",
        "op_h-angle(0.0)",
        "op_wait(-1)",
        "op_save_state",
        "op_preshoot",
        "op_wait(500)",
        "op_message \"3/4\"",
        "op_shoot",
        "op_wait(500)",
        "op_release",
        "op_wait(500)",
        "op_h-angle(180.0)",
        "op_wait(-1)",
        "op_save_state",
        "op_preshoot",
        "op_wait(500)",
        "op_message \"4/4\"",
        "op_shoot",
        "op_wait(500)",
        "op_release",
        "op_wait(500)",
    };
    EXPECT_EQ(Plan(c), expected);
    EXPECT_EQ(c.script.GetOpCnt(), 44u);
}

TEST(PlanGrid, ColumnMajorWorkedExample) {
    CTarvixConfig c;
    tarvix_test::SmallGrid(c);
    c.columnwise = true;
    Lines expected = kTitle;
    expected.push_back("op_wait(-1)");
    const char* moves[][2] = {{"op_h-angle(0.0)", "op_v-angle(-20.0)"},
                              {nullptr, "op_v-angle(20.0)"},
                              {"op_h-angle(180.0)", "op_v-angle(-20.0)"},
                              {nullptr, "op_v-angle(20.0)"}};
    int shot = 0;
    for (auto& move : moves) {
        if (move[0] != nullptr) expected.push_back(move[0]);
        expected.push_back(move[1]);
        Lines tile = SmallGridTile(std::to_string(++shot) + "/4");
        expected.insert(expected.end(), tile.begin(), tile.end());
    }
    EXPECT_EQ(Plan(c), expected);
}

// The horizontal angles of each row of a row-major plan, in degrees.
std::vector<std::vector<double>> ColumnAngles(CTarvixConfig& c) {
    std::vector<std::vector<double>> rows;
    Plan(c);
    for (const CTarvixScript::op* o = c.script.first; o != nullptr; o = o->next) {
        if (o->kind == CTarvixScript::op_v_angle) rows.emplace_back();
        if (o->kind == CTarvixScript::op_h_angle) rows.back().push_back(o->arg1.d);
    }
    return rows;
}

std::vector<double> RowAngles(CTarvixConfig& c) {
    std::vector<double> rows;
    Plan(c);
    for (const CTarvixScript::op* o = c.script.first; o != nullptr; o = o->next)
        if (o->kind == CTarvixScript::op_v_angle) rows.push_back(o->arg1.d);
    return rows;
}

std::vector<std::size_t> ColumnCounts(CTarvixConfig& c) {
    std::vector<std::size_t> counts;
    for (const auto& row : ColumnAngles(c)) counts.push_back(row.size());
    return counts;
}

// A grid of `rows` rows from `low` to `high` with `columns` columns, one exposure per tile.
void Grid(CTarvixConfig& c, double low, double high, std::uint32_t rows, std::uint32_t columns,
          bool reduction) {
    tarvix_test::WithDrives(c, true, true);
    c.v_l_angle = low;
    c.v_h_angle = high;
    c.v_stopover_cnt = rows;
    c.h_stopover_cnt = columns;
    c.tilecount_reduction = reduction;
}

TEST(PlanGrid, ColumnAnglesOfFullAndPartialExtents) {
    CTarvixConfig full;
    Grid(full, 0, 0, 1, 4, false);
    EXPECT_THAT(ColumnAngles(full), testing::ElementsAre(testing::ElementsAre(0, 90, 180, 270)));

    CTarvixConfig partial;
    Grid(partial, 0, 0, 1, 4, false);
    partial.h_angle = 180;
    EXPECT_THAT(ColumnAngles(partial),
                testing::ElementsAre(testing::ElementsAre(22.5, 67.5, 112.5, 157.5)));

    CTarvixConfig no_vertical;
    Grid(no_vertical, 0, 0, 1, 4, false);
    no_vertical.h_angle = 180;
    tarvix_test::WithDrives(no_vertical, true, false);
    Plan(no_vertical);
    EXPECT_THAT(Matching(tarvix_test::Render(no_vertical.script), "op_h-angle"),
                testing::ElementsAre("op_h-angle(0.0)", "op_h-angle(45.0)", "op_h-angle(90.0)",
                                     "op_h-angle(135.0)"));
}

struct ReductionCase {
    const char* name;
    double low, high;
    std::uint32_t rows, columns;
    bool reduction;
    std::vector<double> row_angles;
    std::vector<std::size_t> counts;
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const ReductionCase& c, std::ostream* os) { *os << c.name; }
};

class PlanGridColumns : public testing::TestWithParam<ReductionCase> {};

TEST_P(PlanGridColumns, RowsAndTheirColumns) {
    const ReductionCase& p = GetParam();
    CTarvixConfig c;
    Grid(c, p.low, p.high, p.rows, p.columns, p.reduction);
    EXPECT_EQ(RowAngles(c), p.row_angles);
    EXPECT_EQ(ColumnCounts(c), p.counts);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PlanGridColumns,
    testing::Values(
        ReductionCase{"PolesWithoutReduction", -90, 90, 3, 8, false, {-90, 0, 90}, {1, 8, 1}},
        ReductionCase{"PolesWithReduction", -90, 90, 3, 8, true, {-90, 0, 90}, {1, 6, 1}},
        ReductionCase{"TwelveColumnsFiveRows",
                      -60,
                      60,
                      5,
                      12,
                      true,
                      {-60, -30, 0, 30, 60},
                      {9, 12, 12, 12, 9}},
        ReductionCase{"RowAtZeroTakesUpperEdge", -45, 45, 3, 36, true, {-45, 0, 45}, {34, 34, 34}},
        ReductionCase{"RoundingLeftoverAddsAColumn",
                      -75,
                      75,
                      6,
                      6,
                      true,
                      {-75, -45, -15, 15, 45, 75},
                      {4, 6, 6, 6, 6, 4}},
        ReductionCase{"SingleRowStandsInTheMiddle", -60, 20, 1, 12, true, {-20}, {12}},
        ReductionCase{"PoleByExactComparisonOnly", -89.9, 0, 2, 8, false, {-89.9, 0}, {8, 8}},
        ReductionCase{
            "NoColumnsStillOneWithVerticalDrive", -20, 20, 2, 0, false, {-20, 20}, {1, 1}}),
    [](const testing::TestParamInfo<ReductionCase>& info) { return info.param.name; });

TEST(PlanGrid, ReducedPolarGridWithBracketing) {
    CTarvixConfig c;
    Grid(c, -90, 90, 3, 8, true);
    c.bracketing = 3;
    c.bracketing_order = 4;
    c.trigger_time = 1.0;
    c.exposure_time = 1.0;
    c.preshoot_time = 0.25;
    c.recover_time = 0.5;
    EXPECT_EQ(Plan(c), tarvix_test::Golden("plan_reduced_bracketed.txt"));
}

TEST(PlanGrid, RowsWithoutVerticalDriveAndNoColumnsAreEmpty) {
    CTarvixConfig c;
    Grid(c, -20, 20, 2, 0, false);
    tarvix_test::WithDrives(c, true, false);
    Lines expected = kTitle;
    expected.push_back("op_wait(-1)");
    EXPECT_EQ(Plan(c), expected);
}

TEST(PlanGrid, WithoutHorizontalDriveEachRowIsOneTileWithoutMove) {
    CTarvixConfig c;
    tarvix_test::SmallGrid(c);
    c.h_stopover_cnt = 5;
    tarvix_test::WithDrives(c, false, true);
    Lines plan = Plan(c);
    EXPECT_EQ(c.h_stopover_cnt, 1u);
    EXPECT_THAT(Matching(plan, "op_h-angle"), testing::IsEmpty());
    auto rows = SplitAt(plan, "op_v-angle");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], SmallGridTile("1/2"));
    EXPECT_EQ(rows[1], SmallGridTile("2/2"));
}

TEST(PlanGrid, ZeroRowsGiveOnlyTheOpeningWaitOfEachPass) {
    CTarvixConfig c;
    tarvix_test::SmallGrid(c);
    c.v_stopover_cnt = 0;
    c.repetitions = 1;
    Lines expected = kTitle;
    expected.insert(expected.end(), {"op_wait(-1)", "op_wait(-1)"});
    EXPECT_EQ(Plan(c), expected);
}

TEST(PlanGrid, ColumnMajorHasNoReductionAndShiftsPartialExtents) {
    CTarvixConfig c;
    Grid(c, -90, 90, 3, 4, true);
    c.h_angle = 180;
    c.columnwise = true;
    Lines plan = Plan(c);
    EXPECT_THAT(Matching(plan, "op_h-angle"),
                testing::ElementsAre("op_h-angle(22.5)", "op_h-angle(67.5)", "op_h-angle(112.5)",
                                     "op_h-angle(157.5)"));
    // Every column visits every row, the poles included.
    for (const Lines& column : SplitAt(plan, "op_h-angle"))
        EXPECT_THAT(
            Matching(column, "op_v-angle"),
            testing::ElementsAre("op_v-angle(-90.0)", "op_v-angle(0.0)", "op_v-angle(90.0)"));
}

TEST(PlanGrid, ColumnMajorWithoutVerticalDriveFallsBackToRows) {
    CTarvixConfig c;
    tarvix_test::SmallGrid(c);
    c.columnwise = true;
    tarvix_test::WithDrives(c, true, false);
    Lines plan = Plan(c);
    EXPECT_FALSE(c.columnwise);
    EXPECT_THAT(Matching(plan, "op_h-angle"),
                testing::ElementsAre("op_h-angle(0.0)", "op_h-angle(180.0)"));
    EXPECT_THAT(Matching(plan, "op_v-angle"), testing::IsEmpty());
}

} // namespace
