// A plan resumed at a shot: where the head goes first, what it takes again and the numbers and
// parameters it keeps.
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "planner/plan_view.h"
#include "planner/refusal.h"
#include "planner/resume.h"
#include "planner/text_format.h"
#include "script/op_kinds.h"
#include "views_support.h"

namespace {

using namespace tarvix_planner;

using namespace tarvix_views_test;
using S = CTarvixScript;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The op list as "kind:argument" texts, for comparing scripts.
std::vector<std::string> Listing(const S& script, std::size_t from = 0) {
    std::vector<std::string> listing;
    std::size_t index = 0;
    for (const S::op* op : OpsOf(script)) {
        // The index counts skipped ops too, so from is an op's place in the whole script, counted
        // from zero.
        if (index++ < from) continue;
        const tarvix::KindSpec* kind = tarvix::FindKindByCode(op->kind);
        std::string line = kind != nullptr ? std::string(kind->name) : "?";
        if (op->text != nullptr) line += std::string(":") + op->text;
        // Only waits, angles and real parameters show their argument; ops of other kinds compare
        // by name and text alone.
        if (op->kind == S::op_wait) line += ":" + std::to_string(op->arg1.i);
        if (op->kind == S::op_h_angle || op->kind == S::op_v_angle || op->kind == S::op_set_real)
            line += ":" + FormatNumber(op->arg1.d);
        listing.push_back(line);
    }
    return listing;
}

// Shots 1 and 2 are the lower row of the two by two plan, so shot 3 opens the upper one. The 25
// ops ahead of its tile give way to four: the title, a wait for the head, the tilt and the pan.
TEST(PlanResume, MovesTheHeadThenContinuesFromTheShotsTileWithItsNumbers) {
    S full;
    TwoByTwo(full);
    S resumed;
    EXPECT_EQ(ResumeAtShot(full, 3, resumed), 3u);
    const std::vector<std::string> ops = Listing(resumed);
    // The ranges below step four ops past the beginning, which is only valid once this holds.
    ASSERT_GE(ops.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(ops.begin(), ops.begin() + 4),
                ElementsAre("op_message:Automatic generated script for TARVIXcompact", "op_wait:-1",
                            "op_v-angle:20", "op_h-angle:0"));
    // From the tile of shot 3 on, exactly the full plan.
    EXPECT_EQ(std::vector<std::string>(ops.begin() + 4, ops.end()), Listing(full, 25));
    // The second value passed is the number the view's first shot gets, so the two shots left are
    // counted as 3 and 4 and not from 1.
    const PlanView view = ViewPlan(resumed, {nullptr, 3});
    ASSERT_EQ(view.exposures.size(), 2u);
    EXPECT_EQ(view.exposures[0].number, 3u);
}

// The three exposures form one tile, so asking for shot 2 goes back to shot 1. The push and the
// setting of h_speed stand before that tile and are still in force there, so the resume has to
// repeat them.
TEST(PlanResume, StartsAtTheTileOfABracketedShotAndKeepsParametersInForce) {
    S full;
    PlanBuilder(full)
        .Title()
        .OpenPass()
        .Text(S::op_push, "h_speed")
        .Text(S::op_set_real, "h_speed")
        .Real(S::op_h_angle, 90)
        .Tile({{"1/3", 500}, {"2/3", 1000}, {"3/3", 2000}});
    // The builder call gives the op only its parameter's name. Op 3, counted from zero after the
    // title, the pass opening and the push, gets its value here, and the listing below looks for
    // that 0.5.
    full.GetOp(3)->arg1.d = 0.5;
    S resumed;
    EXPECT_EQ(ResumeAtShot(full, 2, resumed), 1u) << "the whole tile is shot again";
    EXPECT_THAT(Listing(resumed),
                ::testing::IsSupersetOf({"op_push:h_speed", "op_set_real:h_speed:0.5"}));
    const PlanView view = ViewPlan(resumed, {nullptr, 1});
    ASSERT_EQ(view.exposures.size(), 3u);
    EXPECT_EQ(view.exposures[0].number, 1u);
    EXPECT_EQ(view.exposures[0].pan.degrees, 90);
}

// The pop comes before the tile, so h_speed is no longer in force where the resume begins, and
// neither its push, its value nor its pop may show up.
TEST(PlanResume, DropsParametersThatWerePopped) {
    S full;
    PlanBuilder(full)
        .Title()
        .OpenPass()
        .Text(S::op_push, "h_speed")
        .Text(S::op_set_real, "h_speed")
        .Real(S::op_h_angle, 0)
        .Text(S::op_pop, "h_speed")
        .Tile({{"1/1", 500}});
    S resumed;
    ResumeAtShot(full, 1, resumed);
    for (const std::string& op : Listing(resumed))
        EXPECT_THAT(op, ::testing::Not(HasSubstr("h_speed")));
}

// The plan has shots 1 to 4, so 5 is one past the end and 0 lies before the first.
TEST(PlanResume, RefusesShotsThePlanDoesNotHave) {
    S full;
    TwoByTwo(full);
    S resumed;
    EXPECT_THROW(ResumeAtShot(full, 5, resumed), Refusal);
    EXPECT_THROW(ResumeAtShot(full, 0, resumed), Refusal);
}

// The expected shots follow from start: a full plan of 24 shots resumed at 9 leaves 24 - 9 + 1 =
// 16.
struct ResumeCase {
    const char* name;
    std::vector<std::string> lines;
    std::uint32_t asked;
    std::uint64_t start; // the first shot of what takes the shot asked for
    std::uint64_t shots; // the resumed plan takes
    double pan, tilt;    // where its first shot stands
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in its
// messages instead of the struct's raw bytes.
void PrintTo(const ResumeCase& c, std::ostream* out) {
    *out << c.name;
}

class ResumeInSweeps : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(ResumeInSweeps, StartsAtTheFirstShotOfWhatTakesTheShotAsked) {
    const ResumeCase& c = GetParam();
    const Generated full(c.lines);
    S resumed;
    EXPECT_EQ(ResumeAtShot(full.plan(), c.asked, resumed), c.start);
    const PlanView view = ViewPlan(resumed, {&full.config(), c.start});
    ASSERT_EQ(view.shots, c.shots);
    std::vector<Shot> shots;
    // ForEachShot also yields the images taken within a sweep, which the view's exposures list
    // leaves out, so stops and sweeps are checked alike.
    ForEachShot(view, [&shots](const Shot& shot) { shots.push_back(shot); });
    EXPECT_EQ(shots.front().number, c.start);
    EXPECT_EQ(shots.back().number, full.view().shots) << "numbered as in the full plan";
    EXPECT_DOUBLE_EQ(shots.front().pan.degrees, c.pan);
    EXPECT_DOUBLE_EQ(shots.front().tilt.degrees, c.tilt);
    // Shot for shot, the resumed plan is the end of the full plan.
    const std::vector<Shot> all = full.Shots();
    for (const Shot& shot : shots) {
        // Shot numbers count from 1 and the vector from 0.
        const Shot& same = all[shot.number - 1];
        EXPECT_EQ(shot.exposure.seconds, same.exposure.seconds);
        EXPECT_EQ(shot.pan.degrees, same.pan.degrees);
        EXPECT_EQ(shot.tilt.degrees, same.tilt.degrees);
    }
}

// The resume that takes the full plan's ops is the one that copies them, and the full plan
// keeps exactly the ops before them, still a list that ends where it says.
TEST_P(ResumeInSweeps, TakingTheOpsGivesTheResumeThatCopiesThem) {
    const ResumeCase& c = GetParam();
    const Generated generated(c.lines);
    S copied;
    ASSERT_EQ(ResumeAtShot(generated.plan(), c.asked, copied), c.start);
    // The ops are taken out of a copy, so that the generated plan still lists in full when the two
    // halves are compared with it.
    S full = generated.plan();
    S taken;
    taken.AddOp(); // emptied first, as ResumeAtShot empties it
    EXPECT_EQ(ResumeTakingOps(full, ViewPlan(full), c.asked, taken), c.start);
    EXPECT_EQ(Listing(taken), Listing(copied));
    // The ops are counted along the links and held against the stored count, since moving ops
    // between lists has to update both.
    std::size_t tail = 0;
    for (const S::op* op = taken.first; op != nullptr; op = op->next) ++tail;
    EXPECT_EQ(taken.GetOpCnt(), tail);
    ASSERT_NE(taken.last, nullptr);
    EXPECT_EQ(taken.last->next, nullptr);
    // The full plan is split: what it keeps, then what the resume ends with.
    const std::vector<std::string> before = Listing(generated.plan());
    const std::vector<std::string> kept = Listing(full);
    const std::vector<std::string> resumed = Listing(taken);
    ASSERT_LT(kept.size(), before.size());
    // The resume may be longer than the part it took, because it can open with ops of its own that
    // bring the head into place.
    ASSERT_GE(resumed.size(), before.size() - kept.size());
    EXPECT_EQ(kept, std::vector<std::string>(before.begin(), before.begin() + kept.size()));
    // Only the end of the resume is compared, as many ops as the full plan lost: with 44 ops
    // before and 25 kept, the last 19 must be ops 25 to 43.
    EXPECT_EQ(
        std::vector<std::string>(resumed.end() - (before.size() - kept.size()), resumed.end()),
        std::vector<std::string>(before.begin() + kept.size(), before.end()));
    EXPECT_EQ(full.last == nullptr, kept.empty());
    if (full.last != nullptr) {
        EXPECT_EQ(full.last->next, nullptr);
    }
    EXPECT_EQ(full.GetOpCnt(), kept.size());
}

// The full plans have 24 shots, 48 for the twister with one repetition and 72 with three exposures
// a tile. Shot 41 of the 72 belongs to the tile of shots 40 to 42, the sixth of the middle row, at
// 5 * 45 = 225 degrees. A sweep restarts where it began: shot 12 lies in the row of 9 to 16, which
// runs back from 360.
INSTANTIATE_TEST_SUITE_P(
    Plans, ResumeInSweeps,
    ::testing::Values(
        ResumeCase{"middle_of_a_row", With(kThreeRows, {"quickshot=true"}), 12, 9, 16, 360, 0},
        ResumeCase{"first_of_a_row", With(kThreeRows, {"quickshot=true"}), 17, 17, 8, 0, 30},
        ResumeCase{"column", With(kThreeRows, {"quickshot=true", "columnwise=true"}), 5, 4, 21, 45,
                   30},
        ResumeCase{"twister_second_pass", With(kThreeRows, {"twister=true", "repetitions=1"}), 30,
                   25, 24, 0, -30},
        ResumeCase{"bracketed_tile", With(kThreeRows, {"bracketing=3", "bracketing_order=3"}), 41,
                   40, 33, 225, 0}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// One sweep takes all 24 shots, so even the last of them resumes at shot 1, while 25 is refused.
TEST(PlanResume, RefusesAShotBeyondTheSweeps) {
    const Generated twister(With(kThreeRows, {"twister=true"}));
    S resumed;
    EXPECT_EQ(ResumeAtShot(twister.plan(), 24, resumed), 1u);
    // The exception is caught by hand because the whole message is compared; the added failure
    // keeps a call that does not throw from passing.
    try {
        ResumeAtShot(twister.plan(), 25, resumed);
        ADD_FAILURE() << "shot 25 resumed";
    } catch (const Refusal& e) {
        EXPECT_STREQ(e.what(), "--from-shot 25: the plan has shots 1 to 24");
    }
}

} // namespace
