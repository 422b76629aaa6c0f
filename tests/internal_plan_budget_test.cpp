// The size budget of a plan: a plan that the machine cannot hold, or that GetOpCnt cannot
// count, is refused with std::bad_alloc before any of it is built; every plan within the
// budget is built as it always was, and the count agrees with the plan.
#include <TARVIXsettings.h>

#include <gtest/gtest.h>

#include <ostream>

#include <limits>
#include <new>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "frame/physical_memory.h"
#include "plan/frame.h"
#include "plan_render.h"

namespace {

constexpr std::uint32_t kMostStopovers = 0xFFFFFFFF;

using Lines = std::vector<std::string>;

tarvix::PlanBudget OpsBudget(std::uint64_t ops) {
    return {ops, std::numeric_limits<std::uint64_t>::max()};
}

// Generates with the machine's budget (or the one given) and expects a refusal that built
// nothing.
void ExpectRefused(CTarvixConfig& c, const tarvix::PlanBudget& budget = tarvix::MachineBudget()) {
    bool untouched = c.untouched;
    std::uint64_t before = tarvix_test::allocation_count;
    EXPECT_THROW(tarvix::ComputePlan(c, c.script, budget), std::bad_alloc);
    EXPECT_EQ(tarvix_test::allocation_count - before, 0u) << "a refusal builds nothing";
    EXPECT_EQ(c.script.first, nullptr);
    EXPECT_EQ(c.script.last, nullptr);
    EXPECT_EQ(c.untouched, untouched);
}

TEST(PlanBudget, MachineBudgetIsHalfThePhysicalMemory) {
    std::uint64_t memory = tarvix::PhysicalMemoryBytes();
    ASSERT_GT(memory, 0u);
    tarvix::PlanBudget budget = tarvix::MachineBudget();
    EXPECT_EQ(budget.max_ops, 0xFFFFFFFFu);
    EXPECT_EQ(budget.max_bytes, memory / 2);
}

struct HugeCase {
    const char* name;
    bool h_drive, v_drive, quickshot, columnwise;
    std::uint32_t h_cnt, v_cnt, repetitions;
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }
};

class PlanRefusal : public testing::TestWithParam<HugeCase> {};

TEST_P(PlanRefusal, ThrowsWithNothingBuilt) {
    const HugeCase& p = GetParam();
    CTarvixConfig c;
    tarvix_test::WithDrives(c, p.h_drive, p.v_drive);
    c.quickshot = p.quickshot;
    c.columnwise = p.columnwise;
    c.h_stopover_cnt = p.h_cnt;
    c.v_stopover_cnt = p.v_cnt;
    c.repetitions = p.repetitions;
    c.script.AddOp()->kind = CTarvixScript::op_exit; // discarded: the configuration is fresh
    ExpectRefused(c);
}

INSTANTIATE_TEST_SUITE_P(
    Huge, PlanRefusal,
    testing::Values(HugeCase{"Columns", true, true, false, false, kMostStopovers, 3, 0},
                    HugeCase{"Rows", true, true, false, false, 8, kMostStopovers, 0},
                    HugeCase{"ColumnMajorColumns", true, true, false, true, kMostStopovers, 3, 0},
                    HugeCase{"ColumnMajorRows", true, true, false, true, 8, kMostStopovers, 0},
                    HugeCase{"QuickshotRows", true, true, true, false, 8, kMostStopovers, 0},
                    HugeCase{"QuickshotColumns", true, true, true, true, kMostStopovers, 3, 0},
                    // One op per row: the slowest count there is.
                    HugeCase{"RowsOfOneOp", false, true, true, false, 8, kMostStopovers, 0},
                    HugeCase{"ColumnsWithoutVerticalDrive", true, false, false, false,
                             kMostStopovers, 1, 0},
                    HugeCase{"Passes", true, true, false, false, 8, 3, 0xFFFFFFFF}),
    [](const testing::TestParamInfo<HugeCase>& info) { return info.param.name; });

TEST(PlanRefusal, KeepsWhatTheModeResolutionWrote) {
    CTarvixConfig c;
    tarvix_test::WithDrives(c, true, true);
    c.h_stopover_cnt = kMostStopovers;
    c.v_l_angle = c.v_h_angle = 0;
    c.v_stopover_cnt = 40;
    c.twister = true; // with one row it turns into quickshot
    c.columnwise = true;
    c.quickshot_return = 0;
    c.untouched = false; // as after a parameter line; the own script is empty
    ExpectRefused(c);
    EXPECT_EQ(c.v_stopover_cnt, 1u);
    EXPECT_FALSE(c.twister);
    EXPECT_TRUE(c.quickshot);
    EXPECT_TRUE(c.columnwise);
}

TEST(PlanRefusal, ThroughComputeOps) {
    CTarvixConfig c;
    tarvix_test::WithDrives(c, true, true);
    c.v_stopover_cnt = kMostStopovers;
    EXPECT_THROW(c.ComputeOps(c.script), std::bad_alloc);
    EXPECT_EQ(c.script.first, nullptr);
    EXPECT_TRUE(c.untouched);
}

// The series is counted exposure by exposure, but only until the count passes the budget.
TEST(PlanRefusal, AHugeSeriesIsRefusedWithoutCountingItThrough) {
    CTarvixConfig c;
    tarvix_test::WithDrives(c, true, true);
    c.bracketing = 0xFFFFFFFF; // beyond the limit passes: only a direct write gives it
    ExpectRefused(c, OpsBudget(1000000));
}

// The small grid of 44 ops, one of them the title.
class PlanInjectedBudget : public testing::Test {
  protected:
    PlanInjectedBudget() { tarvix_test::SmallGrid(c); }
    CTarvixConfig c;
};

TEST_F(PlanInjectedBudget, APlanOfExactlyTheBudgetIsBuiltWhole) {
    CTarvixConfig reference = c;
    tarvix_test::Plan(reference);
    tarvix::ComputePlan(c, c.script, OpsBudget(44));
    EXPECT_EQ(tarvix_test::Render(c.script), tarvix_test::Render(reference.script));
    EXPECT_FALSE(c.untouched);
}

TEST_F(PlanInjectedBudget, OneOpMoreIsRefused) {
    EXPECT_THROW(tarvix::ComputePlan(c, c.script, OpsBudget(43)), std::bad_alloc);
    EXPECT_EQ(c.script.first, nullptr);
    EXPECT_TRUE(c.untouched);
}

TEST_F(PlanInjectedBudget, NoBudgetAdmitsMoreThanGetOpCntCounts) {
    c.h_stopover_cnt = kMostStopovers;
    c.v_stopover_cnt = 1;
    tarvix_test::WithDrives(c, true, false);
    c.exposure_time = -1; // manual tiles, five ops each
    ExpectRefused(c, OpsBudget(std::numeric_limits<std::uint64_t>::max()));
}

TEST_F(PlanInjectedBudget, TheByteBudgetHoldsToo) {
    bool meander = tarvix::ResolveModes(c);
    tarvix::PlanSize size = tarvix::CountPlan(c, meander, OpsBudget(1000));
    EXPECT_GE(size.bytes, size.ops * sizeof(CTarvixScript::op) + size.shots * 4);
    tarvix::PlanBudget exact{1000, size.bytes};
    EXPECT_NO_THROW(tarvix::CountPlan(c, meander, exact));
    tarvix::PlanBudget short_by_one{1000, size.bytes - 1};
    EXPECT_THROW(tarvix::ComputePlan(c, c.script, short_by_one), std::bad_alloc);
    EXPECT_EQ(c.script.first, nullptr);
    tarvix::ComputePlan(c, c.script, exact);
    EXPECT_EQ(c.script.GetOpCnt(), 44u);
}

// Running out of memory part way leaves a valid script of the ops appended so far, each shot
// already numbered, the resolved modes written and the configuration untouched.
TEST_F(PlanInjectedBudget, AllocationFailureAtAnyPointLeavesAValidScript) {
    c.quickshot_return = 0.5;
    c.twister = true;
    c.v_l_angle = c.v_h_angle = 4; // one row: the twister turns into quickshot rows
    c.repetitions = 2;
    CTarvixConfig reference = c;
    Lines whole = tarvix_test::Plan(reference);
    for (std::size_t fail = 1;; ++fail) {
        CTarvixConfig k = c;
        bool failed = false;
        try {
            tarvix_test::FailingAllocation failing(fail);
            k.ComputeOps(k.script);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        EXPECT_TRUE(k.quickshot);
        EXPECT_FALSE(k.twister);
        EXPECT_EQ(k.v_stopover_cnt, 1u);
        if (!failed) {
            EXPECT_FALSE(k.untouched);
            EXPECT_EQ(tarvix_test::Render(k.script), whole);
            EXPECT_GT(fail, whole.size());
            break;
        }
        EXPECT_TRUE(k.untouched);
        const CTarvixScript::op* last = nullptr;
        for (const CTarvixScript::op* o = k.script.first; o != nullptr; o = o->next) {
            last = o;
            if (o->kind == CTarvixScript::op_message || o->kind == CTarvixScript::op_push) {
                EXPECT_NE(o->text, nullptr);
            }
        }
        EXPECT_EQ(k.script.last, last);
    }
}

// The count for every kind of plan agrees with the plan built.
struct CountCase {
    const char* name;
    void (*setup)(CTarvixConfig&);
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class PlanCount : public testing::TestWithParam<CountCase> {};

TEST_P(PlanCount, AgreesWithTheBuiltPlan) {
    CTarvixConfig c;
    tarvix_test::WithDrives(c, true, true);
    c.v_l_angle = -60;
    c.v_h_angle = 75;
    c.v_stopover_cnt = 7;
    c.h_stopover_cnt = 11;
    c.repetitions = 1;
    GetParam().setup(c);
    bool meander = tarvix::ResolveModes(c);
    tarvix::PlanSize size = tarvix::CountPlan(c, meander, tarvix::MachineBudget());
    ASSERT_TRUE(c.ComputeOps(c.script));
    EXPECT_EQ(size.ops, c.script.GetOpCnt());
    std::uint64_t shots = 0;
    for (const CTarvixScript::op* o = c.script.first; o != nullptr; o = o->next)
        shots += o->kind == CTarvixScript::op_message && o != c.script.first;
    EXPECT_EQ(size.shots, shots);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PlanCount,
    testing::Values(CountCase{"Rows", [](CTarvixConfig&) {}},
                    CountCase{"RowsReduced",
                              [](CTarvixConfig& c) {
                                  c.tilecount_reduction = true;
                                  c.v_l_angle = -90;
                                  c.v_h_angle = 90;
                              }},
                    CountCase{"RowsBracketed",
                              [](CTarvixConfig& c) {
                                  c.bracketing = 5;
                                  c.bracketing_order = 3;
                                  c.trigger_time = 0.7;
                              }},
                    CountCase{"RowsManualTiles", [](CTarvixConfig& c) { c.exposure_time = -1; }},
                    CountCase{"RowsBreaking", [](CTarvixConfig& c) { c.recover_time = -1; }},
                    CountCase{"RowsWithoutVerticalDrive",
                              [](CTarvixConfig& c) { tarvix_test::WithDrives(c, true, false); }},
                    CountCase{"RowsWithoutDrives",
                              [](CTarvixConfig& c) { tarvix_test::WithDrives(c, false, false); }},
                    CountCase{"Columns", [](CTarvixConfig& c) { c.columnwise = true; }},
                    CountCase{"ColumnsPartial",
                              [](CTarvixConfig& c) {
                                  c.columnwise = true;
                                  c.h_angle = 200;
                                  c.bracketing = 2;
                              }},
                    CountCase{"QuickshotMeander",
                              [](CTarvixConfig& c) {
                                  c.quickshot = true;
                                  c.v_l_angle = -90;
                              }},
                    CountCase{"QuickshotReturn",
                              [](CTarvixConfig& c) {
                                  c.quickshot = true;
                                  c.quickshot_return = 0.5;
                                  c.v_h_angle = 90;
                                  c.recover_time = -1;
                              }},
                    CountCase{"QuickshotWithoutHorizontalDrive",
                              [](CTarvixConfig& c) {
                                  c.quickshot = true;
                                  tarvix_test::WithDrives(c, false, true);
                              }},
                    CountCase{"QuickshotColumns",
                              [](CTarvixConfig& c) {
                                  c.quickshot = c.columnwise = true;
                                  c.quickshot_return = 1.5;
                              }},
                    CountCase{"QuickshotColumnsOneRow",
                              [](CTarvixConfig& c) {
                                  c.quickshot = c.columnwise = true;
                                  c.v_stopover_cnt = 1;
                              }},
                    CountCase{"Twister", [](CTarvixConfig& c) { c.twister = true; }},
                    CountCase{"NoRows", [](CTarvixConfig& c) { c.v_stopover_cnt = 0; }}),
    [](const testing::TestParamInfo<CountCase>& info) { return info.param.name; });

} // namespace
