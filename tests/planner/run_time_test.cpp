// A plan's least run time, from its moves at the head's speeds and accelerations and its waits.
#include <cmath>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/plan_view.h"
#include "planner/refusal.h"
#include "planner/run_time.h"
#include "planner/text_format.h"
#include "views_support.h"

namespace {

using namespace tarvix_planner;
using namespace tarvix_views_test;
using S = CTarvixScript;
using ::testing::HasSubstr;

// A configuration on a head whose pan drive (0) takes 0.5 s to its speed.
std::unique_ptr<CTarvixConfig> HeadWithAcceleration() {
    auto config = std::make_unique<CTarvixConfig>();
    config->assembly.horizontal_drive = 0;
    config->assembly.vertical_drive = 1;
    config->assembly.drive_accel_time[0] = 500;
    return config;
}

TEST(RunTime, CountsEachMoveAtItsSpeedFactorWithTheAcceleration) {
    S script;
    PlanBuilder(script)
        .Title()
        .OpenPass()
        .Real(S::op_v_angle, 30) // 3 s at 10 degrees a second, beside the pan's move
        .Real(S::op_h_angle, 90) // 90 / 30 + 0.5 = 3.5 s
        .Tile({{"1/3", 1000}})   // 1.5 s of waits
        .Real(S::op_h_angle, 180)
        .Tile({{"2/3", 1000}})
        .Text(S::op_push, "h_speed")
        .Text(S::op_set_real, "h_speed")
        .Real(S::op_h_angle, 0) // back at half speed: 180 / 15 + 0.5 = 12.5 s
        .Text(S::op_pop, "h_speed")
        .Real(S::op_h_angle, 5) // too short to reach 30: 2 sqrt(5 0.5 / 30) s
        .Sweep("3/3", 4, 360);  // 360 / 30 + 0.5 = 12.5 s
    for (S::op* op = script.first; op != nullptr; op = op->next)
        if (op->kind == S::op_set_real) op->arg1.d = 0.5;
    const auto config = HeadWithAcceleration();
    const double expected = 3.5 + 1.5 + 3.5 + 1.5 + 12.5 + 2 * std::sqrt(5 * 0.5 / 30) + 0.5 + 12.5;
    EXPECT_NEAR(EstimateRunTime(script, *config, {30, 10}), expected * 1000, 1e-6);
    EXPECT_EQ(ViewPlan(script).timed_wait_ms, 3u * 1500 - 1000) << "the sweep's preshoot only";

    // The configuration's own factor slows every move; the drives without acceleration
    // move at once at their speed.
    config->h_speed = 0.5;
    config->assembly.drive_accel_time[0] = 0;
    const double slower = 6 + 1.5 + 6 + 1.5 + 12 + 5.0 / 15 + 0.5 + 24;
    EXPECT_NEAR(EstimateRunTime(script, *config, {30, 10}), slower * 1000, 1e-6);

    try {
        EstimateRunTime(script, *config, {30, 0});
        ADD_FAILURE() << "a tilt move without the tilt's speed";
    } catch (const Refusal& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith("--tilt-speed: the plan moves this drive"));
    }
}

TEST(RunTime, TheQuickshotReturnRunsAtItsOwnSpeed) {
    // Two rows swept without meander: each row's start is reached at quickshot_return.
    const Generated plan({"quickshot=true", "quickshot_return=0.5", "h-angle=360",
                          "h-stopover-cnt=4", "v-l-angle=-30", "v-h-angle=30", "v-stopover-cnt=2",
                          "exposure-time=0.5", "preshoot-time=0", "recover-time=0"});
    const double waits = plan.view().timed_wait_ms / 1000.0;
    // Row 1: tilt to -30 (3 s), sweep 360 (12 s); row 2: tilt to 30 (6 s) while the pan comes
    // back from 360 at half speed (24 s), then sweeps again (12 s).
    EXPECT_NEAR(EstimateRunTime(plan.plan(), plan.config(), {30, 10}),
                (3 + 12 + 24 + 12 + waits) * 1000, 1e-6);
}

TEST(RunTime, EveryParameterOpSetsTheFactorAsTheConfigurationsSetterDoes) {
    // A 90 degree pan at 30 degrees a second after each op: the factors the ops leave.
    struct Case {
        std::uint32_t kind;
        const char* name;
        double value;
        double seconds;
    };
    const Case cases[] = {
        {S::op_set_real, "h_speed", 0.5, 6},
        {S::op_set_int, "h_speed", 2, 1.5},
        {S::op_h_speed, nullptr, 0.25, 12},
        {S::op_v_speed, nullptr, 0.25, 3}, // the tilt's factor: the pan keeps its own
    };
    for (const Case& c : cases) {
        S script;
        S::op* op = script.AddOp();
        op->kind = c.kind;
        if (c.name != nullptr) script.SetOpMsg(op, const_cast<char*>(c.name));
        if (c.kind == S::op_set_int)
            op->arg1.i = static_cast<std::int32_t>(c.value);
        else
            op->arg1.d = c.value;
        PlanBuilder(script).Real(S::op_h_angle, 90);
        CTarvixConfig config;
        EXPECT_NEAR(EstimateRunTime(script, config, {30, 10}), c.seconds * 1000, 1e-6) << c.kind;
    }
}

TEST(RunTime, TheTimelineGivesTheClockAtEachOpAndEndsWithTheRunTime) {
    S script;
    PlanBuilder(script)
        .Real(S::op_h_angle, 90) // 3 s, not waited for
        .Int(S::op_wait, 1000)
        .Int(S::op_wait, -1) // the rest of the move
        .Int(S::op_wait_recover, 500)
        .Real(S::op_h_angle, 0); // 3 s more after the ops
    CTarvixConfig config;
    const std::vector<double> timeline = EstimateRunTimeline(script, config, {30, 10});
    EXPECT_THAT(timeline, ::testing::ElementsAre(0, 0, 1000, 3000, 3500, 6500));
    EXPECT_DOUBLE_EQ(timeline.back(), EstimateRunTime(script, config, {30, 10}));
}

TEST(RunTime, ARunLongerThanAnyClockShowsIsRefused) {
    S script;
    PlanBuilder builder(script);
    builder.OpenPass();
    // At the slowest speed and factor each full turn takes 360 / (0.001 0.01) s, over a year.
    const double turn = 360 / (0.001 * 0.01) + 0.5;
    const int turns = 8000;
    for (int i = 0; i < turns; ++i) builder.Real(S::op_h_angle, i % 2 == 0 ? 360 : 0);
    const auto config = HeadWithAcceleration();
    config->h_speed = 0.01;
    ASSERT_LT(turns * turn / (365.25 * 24 * 3600), kLongestRunYears);
    const double expected = turns * turn * 1000;
    EXPECT_NEAR(EstimateRunTime(script, *config, {0.001, 0.001}), expected, expected * 1e-12);
    for (int i = 0; i < 1000; ++i) builder.Real(S::op_h_angle, i % 2 == 0 ? 360 : 0);
    try {
        EstimateRunTime(script, *config, {0.001, 0.001});
        ADD_FAILURE() << "a run of more than ten thousand years";
    } catch (const Refusal& e) {
        EXPECT_THAT(e.what(), HasSubstr("the run would take more than 10000 years"));
    }
}

} // namespace
