// The executor on a fake head that records every call and a fake clock whose sleeps take no
// time: the calls each op makes, the ops refused before anything moves, the configuration the
// parameter ops change, breaks, hibernation, sweeps, time-outs, stop requests and failures.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "head/executor.h"
#include "planner/plan_making.h"
#include "planner/resume.h"
#include "script/op_kinds.h"

namespace {

using namespace tarvix_head;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Calls = std::vector<std::string>;

// Time moves only through SleepUntil or a test writing now directly, so a wait of ten seconds
// costs nothing and each elapsed time can be checked to the millisecond.
class FakeClock : public Clock {
  public:
    milliseconds Now() override { return now; }
    // The maximum keeps the clock from running backwards: sleeping until 500 when it is already
    // 700 leaves it at 700.
    void SleepUntil(milliseconds when) override { now = std::max(now, when); }
    milliseconds now{0};
};

// A head whose drives turn at `speed` degrees per second of the fake clock (0: they arrive at
// once). It can fail at a call, and a drive can be stuck.
class FakeHead : public Head {
  public:
    // The head reads the clock but never advances it, so a drive makes progress only while the
    // executor sleeps. The clock is held by reference and must outlive the head.
    explicit FakeHead(FakeClock& clock, double speed = 0) : clock_(clock), speed_(speed) {}

    void MoveTo(Axis axis, double degrees) override {
        Call("MoveTo " + Name(axis) + " " + Number(degrees));
        // Call comes first because it may throw; a move that fails is in the log but leaves the
        // drive as it was.
        Drive& drive = DriveOf(axis);
        // The start position has to be read before the target and start time change, since
        // Position works it out from the old move. This lets a new move begin in the middle of
        // another one.
        drive.from = Position(axis);
        // The shortfall takes the sign of the travel, so the drive stops short on the side it
        // comes from: from 0 to 90 with a shortfall of 1 it ends at 89, from 0 to -90 at -89. With
        // 0 the target is unchanged.
        drive.to = degrees - std::copysign(shortfall, degrees - drive.from);
        drive.start = clock_.now;
    }
    bool IsMoving(Axis axis) override {
        Call("IsMoving " + Name(axis));
        return Moving(axis);
    }
    double PositionOf(Axis axis) override {
        Call("PositionOf " + Name(axis));
        return Position(axis);
    }
    void Shutter(bool pressed) override {
        Call(pressed ? "Shutter on" : "Shutter off");
        // Noted after Call, so a press that throws is in the call log but not among the press
        // times.
        if (pressed) presses.push_back(clock_.now);
    }
    void Stop(Axis axis) override {
        Call("Stop " + Name(axis));
        Drive& drive = DriveOf(axis);
        // Position is worked out before either field is written, and a target equal to the start
        // makes the drive count as standing still where it is.
        drive.from = drive.to = Position(axis);
        // Cleared after the position is read: while stuck the drive is still at its start, and
        // without the flag Position would report the way it never went.
        drive.stuck = false;
    }
    bool HasPreRelease() override {
        Call("HasPreRelease");
        return second_output;
    }
    void PreRelease(bool pressed) override { Call(pressed ? "PreRelease on" : "PreRelease off"); }

    // Not recorded as a call, since it is the test's hand on the drive and not the executor's. A
    // later MoveTo leaves the flag set; Stop clears it.
    void Stick(Axis axis) { DriveOf(axis).stuck = true; }

    // In the order made, failed ones included and marked, so an index here plus one is the number
    // that fail_at takes.
    Calls calls;
    std::vector<milliseconds> presses; // the clock's time of each press of the release
    std::size_t fail_at = 0;           // the 1-based call that throws; 0: none
    bool fail_after = false;           // every call after it throws too: the line is dead
    bool second_output = false;
    double shortfall = 0; // every move ends this far before its target

  private:
    // One move, from which the position at a later time is calculated; nothing is updated while
    // the drive turns. A new drive rests at 0 with start and target equal.
    struct Drive {
        double from = 0, to = 0;
        milliseconds start{0};
        bool stuck = false;
    };

    static std::string Name(Axis axis) { return axis == Axis::kPan ? "pan" : "tilt"; }
    // %g drops trailing zeros and keeps six significant digits, so the tests can write "MoveTo pan
    // 90" and not "90.000000".
    static std::string Number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    Drive& DriveOf(Axis axis) { return axis == Axis::kPan ? pan_ : tilt_; }

    // Position without a log entry, for the fake's own use. At 30 degrees a second, a move from 0
    // to 90 is at 30 after 1000 ms and at 90 from 3000 ms on.
    double Position(Axis axis) {
        const Drive& drive = DriveOf(axis);
        if (drive.stuck) return drive.from;
        if (speed_ == 0) return drive.to;
        const double gone = static_cast<double>((clock_.now - drive.start).count()) / 1000 * speed_;
        const double span = drive.to - drive.from;
        // Once the way is covered the target itself is returned, not a sum that may differ in the
        // last bit, because Moving compares the two for exact equality.
        return std::fabs(span) <= gone ? drive.to : drive.from + std::copysign(gone, span);
    }
    bool Moving(Axis axis) {
        const Drive& drive = DriveOf(axis);
        // A stuck drive claims to move for as long as it has somewhere to go, which is what drives
        // the executor into its time-out. One told to go where it already stands is not moving.
        return drive.stuck ? drive.from != drive.to : Position(axis) != drive.to;
    }

    // Each Head method passes through here before it changes or reports anything, so a throw
    // leaves the fake's state untouched and the log still shows the attempt.
    void Call(const std::string& call) {
        calls.push_back(call);
        const std::size_t n = calls.size();
        // The size is taken after the push, so it is the 1-based number of this call. With fail_at
        // 5 the fifth call throws and the sixth works again, unless fail_after is set.
        if (fail_at != 0 && (n == fail_at || (fail_after && n > fail_at))) {
            calls.back() += " (fails)";
            throw HeadFailure("the head did not answer");
        }
    }

    FakeClock& clock_;
    double speed_;
    Drive pan_, tilt_;
};

// Keeps what the executor tells its observer, in order, and plays the user: it can answer a break
// with a stop or raise a stop request at a set time.
class Recorder : public RunObserver {
  public:
    explicit Recorder(FakeClock& clock) : clock_(clock) {}
    void OnProgress(const Progress& p) override { progress.push_back(p); }
    void OnShotTaken(const TakenShot& shot) override { shots.push_back(shot); }
    void OnMessage(const char* text) override { messages.push_back(text); }
    void OnNote(const std::string& note) override { notes.push_back(note); }
    bool OnBreak(const Progress& p) override {
        breaks.push_back(p.shot);
        // The break is counted before the comparison, so a value of 2 stops at the second one. The
        // size is at least 1 here, so 0 never matches and the run goes on.
        return breaks.size() != stop_at_break;
    }
    void OnSaveState(std::uint64_t resume_shot) override { saves.push_back(resume_shot); }
    bool StopRequested() override {
        // The time of each poll is kept so that a test can measure the gaps between polls and not
        // just see that the stop was heard.
        polls.push_back(clock_.now);
        // The negative default switches the request off. Once the time is reached the answer stays
        // true for later polls as well.
        return stop_after.count() >= 0 && clock_.now >= stop_after;
    }

    // The shot numbers alone, in the order told, so that a gap, a repeat or a swap shows up in a
    // plain list comparison.
    std::vector<std::uint64_t> Numbers() const {
        std::vector<std::uint64_t> numbers;
        for (const TakenShot& shot : shots) numbers.push_back(shot.number);
        return numbers;
    }

    std::vector<Progress> progress;
    std::vector<TakenShot> shots;
    std::vector<std::string> messages, notes;
    std::vector<std::uint64_t> breaks, saves;
    std::vector<milliseconds> polls;
    std::size_t stop_at_break = 0; // the 1-based break at which the user stops; 0: none
    milliseconds stop_after{-1};   // a stop is requested from this time on

  private:
    FakeClock& clock_;
};

// A script of op lines, as a script file holds them.
std::unique_ptr<CTarvixScript> ScriptOf(const std::vector<std::string>& lines) {
    auto script = std::make_unique<CTarvixScript>();
    // The line is taken by value, so the library gets a writable buffer of its own and the
    // caller's list stays as it is.
    for (std::string line : lines) script->AddOpFromString(line.data(), nullptr);
    return script;
}

// A plan of the library for a pan and tilt head, from configuration lines.
struct Plan {
    // The assembly is set first, then the settings in their order, then the plan is made from the
    // result. Tests append a line for a key that kBracketed already holds and count on the later
    // value winning.
    explicit Plan(const std::vector<std::string>& settings) {
        tarvix_planner::UsePanTiltHead(config->assembly);
        for (std::string line : settings) config->SetParameter(line.data());
        tarvix_planner::GeneratePlan(*config, script, false);
    }
    std::unique_ptr<CTarvixConfig> config = std::make_unique<CTarvixConfig>();
    CTarvixScript script;
};

// Three tiles of three bracketed exposures each: shots 1-3, 4-6, 7-9.
const std::vector<std::string> kBracketed = {
    "h-angle=90",        "h-stopover-cnt=3", "v-stopover-cnt=1",  "v-l-angle=0",
    "v-h-angle=0",       "bracketing=3",     "exposure-time=0.5", "trigger-time=0.2",
    "preshoot-time=0.1", "recover-time=0.3", "repetitions=0"};

// One run's clock, head and observer wired together. Tests build a new one for each run, because
// calls, shots and the clock's time would otherwise carry over.
struct Rig {
    explicit Rig(double speed = 0) : head(clock, speed), recorder(clock) {}
    // The configuration is passed by reference and the parameter ops change it, so the caller can
    // inspect it afterwards.
    RunResult Run(const CTarvixScript& script, CTarvixConfig& config,
                  const ExecutorOptions& options = {}) {
        return RunScript(script, config, head, clock, recorder, options);
    }
    // For scripts whose effect on the configuration does not matter: it starts from the defaults
    // and is dropped with the call.
    RunResult Run(const CTarvixScript& script) {
        CTarvixConfig config;
        return Run(script, config);
    }
    // Declared before the head and the recorder, as members are built in this order and both of
    // those keep a reference to it.
    FakeClock clock;
    FakeHead head;
    Recorder recorder;
};

// The 0-based place of the nth equal call, nth counting from 1. If there are too few, the test is
// marked as failed and the size is returned, so the caller goes on with a number past the log's
// end.
std::size_t IndexOf(const Calls& calls, const std::string& call, std::size_t nth = 1) {
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == call && --nth == 0) return i;
    ADD_FAILURE() << "no " << call;
    return calls.size();
}

// The count is capped at the size, so a log shorter than n is returned whole and the iterator
// never goes before its start.
Calls Tail(const Calls& calls, std::size_t n) {
    return Calls(calls.end() - static_cast<std::ptrdiff_t>(std::min(n, calls.size())), calls.end());
}

// ---------------------------------------------------------------------------------------------

struct OpCase {
    // A script with the complete list of head calls it must cause and the time it must take on the
    // fake clock.
    std::vector<std::string> lines;
    Calls calls;
    long long elapsed_ms;
};

TEST(Executor, TurnsEachOpIntoItsHeadCallsInOrder) {
    // A wait of -1 means until the drives have arrived: it asks both whether they move, then reads
    // the position only of a drive that was sent somewhere. The head has speed 0, so one round of
    // questions is enough and no time passes.
    const std::vector<OpCase> cases = {
        {{"op_h-angle=90"}, {"MoveTo pan 90"}, 0}, // not waited for
        {{"op_v-angle=-30"}, {"MoveTo tilt -30"}, 0},
        {{"op_h-angle=90", "op_wait=-1"},
         {"MoveTo pan 90", "IsMoving pan", "IsMoving tilt", "PositionOf pan"},
         0},
        {{"op_wait=-1"}, {"IsMoving pan", "IsMoving tilt"}, 0},
        {{"op_wait=1234"}, {}, 1234},
        {{"op_wait-recover=500"}, {}, 500},
        {{"op_wait=0"}, {}, 0},
        {{"op_preshoot", "op_wait=300"}, {"HasPreRelease"}, 300}, // one output: a wait only
        {{"op_shoot", "op_wait=200", "op_release"},
         {"PositionOf pan", "PositionOf tilt", "Shutter on", "Shutter off"},
         200},
        // A manual tile leaves the release pressed: it is let go before the head moves on,
        // and a second release is a press of its own.
        {{"op_shoot", "op_h-angle=10", "op_shoot"},
         {"PositionOf pan", "PositionOf tilt", "Shutter on", "Shutter off", "MoveTo pan 10",
          "PositionOf pan", "PositionOf tilt", "Shutter on"},
         0},
        {{"op_message=\"hello\"", "op_break", "op_save_state"}, {}, 0},
        {{"op_push=h_speed", "op_set_real=h_speed,0.5", "op_pop=h_speed", "op_set_int=bracketing,2",
          "op_h-speed=0.5", "op_v-speed=0.5"},
         {},
         0},
    };
    for (const OpCase& c : cases) {
        Rig rig;
        const RunResult result = rig.Run(*ScriptOf(c.lines));
        EXPECT_EQ(result.end, RunEnd::kFinished) << c.lines.front() << ": " << result.message;
        // The whole log is compared, so an extra question to the head fails the case just as a
        // missing call does.
        EXPECT_THAT(rig.head.calls, ElementsAreArray(c.calls)) << c.lines.front();
        EXPECT_EQ(rig.clock.now.count(), c.elapsed_ms) << c.lines.front();
    }
}

TEST(Executor, FiresThePreReleaseOnAHeadWithASecondOutputAndLetsGoWithTheRelease) {
    Rig rig;
    // With a second output op_preshoot presses it, where the case with one output in the table
    // above only asks and waits. The one op_release then lets both go, the shutter first.
    rig.head.second_output = true;
    rig.Run(*ScriptOf({"op_preshoot", "op_wait=300", "op_shoot", "op_wait=100", "op_release"}));
    EXPECT_THAT(rig.head.calls,
                ElementsAre("HasPreRelease", "PreRelease on", "PositionOf pan", "PositionOf tilt",
                            "Shutter on", "Shutter off", "PreRelease off"));
}

TEST(Executor, WalksEveryOpOfAStopAndShootPlanAndTakesEachShotOnceInOrder) {
    // The 90 degrees are split into three tiles of 30, so the pan stops at their middles: 15, 45
    // and 75.
    Plan plan(kBracketed);
    Rig rig(30);
    const RunResult result = rig.Run(plan.script, *plan.config);
    // An assertion and not an expectation, since the checks below mean little for a run that broke
    // off and the message tells why it did.
    ASSERT_EQ(result.end, RunEnd::kFinished) << result.message;
    EXPECT_EQ(result.shots_taken, 9u);
    EXPECT_EQ(result.resume_shot, 0u);
    EXPECT_THAT(rig.recorder.Numbers(), ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
    const tarvix_planner::PlanView view = tarvix_planner::ViewPlan(plan.script);
    for (const TakenShot& shot : rig.recorder.shots) {
        // Shot numbers start at 1 and the exposures at 0. The planned pan comes from the planner's
        // view, so the executor is held against a second reading of the same script.
        const tarvix_planner::Shot& planned = view.exposures[shot.number - 1];
        EXPECT_NEAR(shot.pan, planned.pan.degrees, 1e-9) << "the head stood still at the tile";
        EXPECT_DOUBLE_EQ(shot.planned_pan.degrees, planned.pan.degrees);
    }
    // Nine presses and nine shots told: together they rule out a press without a report and a
    // report without a press.
    EXPECT_EQ(std::count(rig.head.calls.begin(), rig.head.calls.end(), "Shutter on"), 9);
    EXPECT_EQ(rig.head.calls.back(), "Shutter off");
    // Progress names every shot before its release, with the time left shrinking to the end.
    ASSERT_EQ(rig.recorder.progress.size(), 9u);
    for (std::size_t k = 0; k < 9; ++k) {
        const Progress& p = rig.recorder.progress[k];
        EXPECT_EQ(p.shot, k + 1);
        EXPECT_EQ(p.last_shot, 9u);
        // Three exposures share a tile, so k = 0 to 2 give tile 0, 3 to 5 tile 1 and 6 to 8 tile
        // 2.
        EXPECT_EQ(p.tile, k / 3);
        EXPECT_EQ(p.tiles, 3u);
        // Stops the test here if there is no estimate, as the seconds compared next would then
        // mean nothing.
        ASSERT_TRUE(p.time_left.known);
        if (k > 0) {
            EXPECT_LT(p.time_left.seconds, rig.recorder.progress[k - 1].time_left.seconds);
        }
    }
    // A save point comes at the first shot of a tile, not at each exposure, which is why a run
    // resumes at 1, 4 or 7 and not inside a bracket.
    EXPECT_THAT(rig.recorder.saves, ElementsAre(1, 4, 7));
    EXPECT_THAT(rig.recorder.messages, ::testing::Contains("9/9"));
}

// Stop tiles and sweeps alike: every image carries the time its release was pressed.
TEST(Executor, EachImageCarriesTheClocksTimeOfItsPress) {
    const std::vector<std::string> sweep = {
        "quickshot=true", "h-angle=180", "h-stopover-cnt=4", "v-stopover-cnt=1",
        "v-l-angle=0",    "v-h-angle=0", "repetitions=0",    "trigger-time=0.1"};
    for (const auto& settings : {kBracketed, sweep}) {
        Plan plan(settings);
        Rig rig(30);
        // With an offset start, a time counted from the beginning of the run would differ from the
        // clock's time and fail the comparison.
        rig.clock.now = milliseconds(1000); // a clock that does not start at zero
        ASSERT_EQ(rig.Run(plan.script, *plan.config).end, RunEnd::kFinished) << settings[0];
        std::vector<milliseconds> told;
        for (const TakenShot& shot : rig.recorder.shots) told.push_back(shot.at);
        // The head notes the clock inside the press itself, so this compares the time told for
        // each image with an independent record of it.
        EXPECT_THAT(told, ElementsAreArray(rig.head.presses)) << settings[0];
        // Guards against the comparison passing because the clock never moved and all times are
        // equal.
        EXPECT_LT(told.front(), told.back()) << settings[0];
    }
}

TEST(Executor, NumbersAResumedScriptFromItsFirstShot) {
    Plan plan(kBracketed);
    CTarvixScript resumed;
    // Shot 5 lies in the tile of shots 4 to 6, and the tile is taken again from its start, so the
    // resumed script begins at 4.
    const std::uint64_t first = tarvix_planner::ResumeAtShot(plan.script, 5, resumed);
    ASSERT_EQ(first, 4u);
    Rig rig;
    ExecutorOptions options;
    // The resumed script holds just the six shots left. The executor needs this number to call
    // them 4 to 9 and to give 9, not 6, as the last shot.
    options.first_shot = first;
    const RunResult result = rig.Run(resumed, *plan.config, options);
    ASSERT_EQ(result.end, RunEnd::kFinished);
    EXPECT_THAT(rig.recorder.Numbers(), ElementsAre(4, 5, 6, 7, 8, 9));
    EXPECT_THAT(rig.recorder.saves, ElementsAre(4, 7));
    EXPECT_EQ(rig.recorder.progress.front().last_shot, 9u);
}

// A plan, the shot to resume from and the tile numbers its uninterrupted run must tell. The
// resumed run is then compared with that run and needs no list of its own.
struct ResumedCase {
    const char* name;
    std::vector<std::string> settings;
    std::uint64_t from_shot;
    std::vector<std::uint64_t> tiles; // 0-based, told by the whole run's progress lines
    std::uint64_t tile_count;         // as the views count tiles: a sweep's images each one
};

// A resumed run tells each shot's tile and the tile count as the whole plan's run does, a
// sweep's images counted as tiles as the views count them.
TEST(Executor, AResumedRunTellsTheWholePlansTileNumbers) {
    const std::vector<std::string> rows = {
        "quickshot=true", "h-angle=360",  "h-stopover-cnt=4", "v-stopover-cnt=3",
        "v-l-angle=-30",  "v-h-angle=30", "repetitions=0",    "trigger-time=0.1"};
    // The second plan has three rows of four images. Each row is one sweep with one progress line,
    // and a row starts four tiles after the one before, hence 0, 4 and 8 out of 12.
    const ResumedCase cases[] = {
        {"bracketed stops", kBracketed, 5, {0, 0, 0, 1, 1, 1, 2, 2, 2}, 3},
        {"row sweeps", rows, 6, {0, 4, 8}, 12},
    };
    for (const ResumedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Plan plan(c.settings);
        Rig whole(30);
        ASSERT_EQ(whole.Run(plan.script, *plan.config).end, RunEnd::kFinished);
        std::vector<std::uint64_t> told;
        for (const Progress& p : whole.recorder.progress) {
            told.push_back(p.tile);
            EXPECT_EQ(p.tiles, c.tile_count);
        }
        EXPECT_THAT(told, ElementsAreArray(c.tiles));

        CTarvixScript resumed;
        tarvix_planner::PlanOrigin origin;
        // ResumeAtShot fills the resumed script and returns its first shot; both the view of that
        // script below and the executor's options need the number, so this comes first.
        origin.first_shot = tarvix_planner::ResumeAtShot(plan.script, c.from_shot, resumed);
        ExecutorOptions options;
        options.first_shot = origin.first_shot;
        // The script left cannot tell how many tiles went before it. The planner finds that by
        // setting the view of the whole plan beside the view of the rest.
        options.first_tile = tarvix_planner::FirstTileLeft(
            tarvix_planner::ViewPlan(plan.script), tarvix_planner::ViewPlan(resumed, origin));
        Rig rig(30);
        ASSERT_EQ(rig.Run(resumed, *plan.config, options).end, RunEnd::kFinished);
        const std::vector<Progress>& all = whole.recorder.progress;
        // The first progress line of the whole run that the resumed run should repeat. Resuming
        // the bracketed plan at shot 4 skips three lines and leaves six to compare.
        const auto from = std::find_if(
            all.begin(), all.end(), [&](const Progress& p) { return p.shot >= origin.first_shot; });
        // Must hold before the loop, since a resumed run with more lines than are left would read
        // past the end of the whole run's list.
        ASSERT_EQ(rig.recorder.progress.size(), static_cast<std::size_t>(all.end() - from));
        for (std::size_t k = 0; k < rig.recorder.progress.size(); ++k) {
            const Progress& p = rig.recorder.progress[k];
            const Progress& expected = from[static_cast<std::ptrdiff_t>(k)];
            EXPECT_EQ(p.shot, expected.shot);
            EXPECT_EQ(p.last_shot, expected.last_shot);
            EXPECT_EQ(p.tile, expected.tile) << "shot " << p.shot;
            EXPECT_EQ(p.tiles, expected.tiles) << "shot " << p.shot;
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(Executor, EveryKindOfTheLibraryHasARowAndTheRefusedOnesAreTheHeadsMissingDevices) {
    // Kinds the executor must turn down by name whatever their arguments. A kind that is in
    // neither this set nor the three sweeps below has to be accepted.
    const std::set<std::string> refused_kinds = {
        "op_load_state",      "op_zoom-angle",       "op_exit",
        "op_aperture",        "op_focus-pos",        "op_sync_preshoot",
        "op_sync_shoot",      "op_sync_h-angle",     "op_sync_v-angle",
        "op_sync_zoom-angle", "op_sync_drive-angle", "op_sync_out_h",
        "op_sync_out_v",      "op_sync_out_zoom",    "op_sync_out_drive",
        "op_drive-angle",     "op_laserscan",        "op_wait_exposure",
        "op_raw_cmd"};
    // The loop goes over the library's own table, so a kind added there is tested without a change
    // here and fails if the executor refuses it.
    for (std::size_t k = 0; k < tarvix::kOpKindCount; ++k) {
        const tarvix::KindSpec& kind = tarvix::kOpKinds[k];
        const std::string name(kind.name);
        CTarvixScript script;
        script.AddOp()->kind = kind.code;
        const std::vector<RefusedOp> refused = FindRefusedOps(script);
        // The sweeps are ops the head can do, but here each stands alone in a script without the
        // op_save_state it needs, and the refusal has to say so.
        const bool sweep = name == "op_sync_quickshot" || name == "op_sync_twister" ||
                           name == "op_sync_quickcolumn";
        if (refused_kinds.count(name) != 0 || sweep) {
            ASSERT_EQ(refused.size(), 1u) << name;
            EXPECT_THAT(refused[0].why, ::testing::StartsWith(name + ": ")) << "no row of its own";
            if (sweep) {
                EXPECT_THAT(refused[0].why, HasSubstr("op_save_state")) << name;
            }
        } else {
            // The message is built only when the check fails, and then the list has an entry;
            // front() is not reached for an empty one.
            EXPECT_THAT(refused, IsEmpty()) << name << ": " << refused.front().why;
        }
    }
    CTarvixScript unknown;
    // A code that none of the library's kinds is expected to have; the refusal shows it in
    // hexadecimal because there is no name to give.
    unknown.AddOp()->kind = 0x40000000;
    ASSERT_EQ(FindRefusedOps(unknown).size(), 1u);
    EXPECT_THAT(FindRefusedOps(unknown)[0].why, HasSubstr("0x40000000"));
}

TEST(Executor, RefusesAScriptWithOpsTheHeadCannotDoBeforeAnyCall) {
    // Four of the seven ops are refused: those at 0-based places 2, 4, 5 and 6. The last is of a
    // kind the head can do, but 1/0 gives no finite angle. The good ops before and between them
    // must not run either.
    const auto script = ScriptOf({"op_h-angle=10", "op_wait=-1", "op_zoom-angle=35", "op_shoot",
                                  "op_aperture=8", "op_raw_cmd=3,\"go\"", "op_v-angle=1/0"});
    Rig rig;
    const RunResult result = rig.Run(*script);
    EXPECT_EQ(result.end, RunEnd::kRefused);
    EXPECT_THAT(rig.head.calls, IsEmpty());
    EXPECT_EQ(rig.clock.now.count(), 0);
    // The whole script is checked and each refused op listed, so the user sees all four at once
    // and not one per attempt.
    ASSERT_EQ(result.refused.size(), 4u);
    EXPECT_EQ(result.refused[0].index, 2u);
    EXPECT_EQ(result.refused[1].index, 4u);
    EXPECT_EQ(result.refused[2].index, 5u);
    EXPECT_EQ(result.refused[3].index, 6u);
    EXPECT_THAT(result.refused[3].why, HasSubstr("op_v-angle: its angle is not a number"));
    EXPECT_EQ(result.refused[0].kind, CTarvixScript::op_zoom_angle);
    EXPECT_THAT(result.refused[0].why, HasSubstr("zoom drive"));
    EXPECT_THAT(result.message, HasSubstr("op_zoom-angle"));
    // Not even a stop request was asked for, which shows that the run ended before its first step.
    EXPECT_THAT(rig.recorder.polls, IsEmpty());
}

TEST(Executor, RefusesASecondSweepInOneTile) {
    Plan plan({"quickshot=true", "h-angle=360", "h-stopover-cnt=4", "v-stopover-cnt=1",
               "v-l-angle=0", "v-h-angle=0", "repetitions=0"});
    CTarvixScript::op* sweep = nullptr;
    for (CTarvixScript::op* op = plan.script.first; op != nullptr; op = op->next)
        if (op->kind == CTarvixScript::op_sync_quickshot) sweep = op;
    ASSERT_NE(sweep, nullptr);
    // Shows that the planner's single sweep is accepted, so the refusal after the copy can come
    // only from the copy.
    EXPECT_THAT(FindRefusedOps(plan.script), IsEmpty());
    // The copy repeats the sweep's kind and arguments but brings no op_save_state of its own, so
    // it falls into the tile that already has a sweep.
    CTarvixScript::op* copy = plan.script.AddOp();
    copy->kind = sweep->kind;
    copy->arg2 = sweep->arg2;
    copy->arg3 = sweep->arg3;
    const std::vector<RefusedOp> refused = FindRefusedOps(plan.script);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_THAT(refused[0].why, HasSubstr("second sweep"));
}

// ---------------------------------------------------------------------------------------------

struct ParameterCase {
    // The ops to run and what must be left in a configuration that starts with h_speed 1,
    // bracketing 1 and an empty stack.
    std::vector<std::string> lines;
    double h_speed;
    std::uint32_t bracketing;
    std::size_t stacked;
};

// Counts the values pushed and not yet popped by walking the linked list; an empty stack is a null
// pointer and gives 0.
std::size_t StackDepth(const CTarvixConfig& config) {
    std::size_t n = 0;
    for (const auto* entry = config.parameter_stack; entry != nullptr; entry = entry->next) ++n;
    return n;
}

TEST(Executor, AppliesTheParameterOpsToTheRunsCopyOfTheConfiguration) {
    // A push keeps the old value and a pop brings it back: h_speed goes from 1 to 0.5 and to 1
    // again, with the stack at 0. The last case sets a real parameter through the integer op.
    const std::vector<ParameterCase> cases = {
        {{"op_push=h_speed", "op_set_real=h_speed,0.5"}, 0.5, 1, 1},
        {{"op_push=h_speed", "op_set_real=h_speed,0.5", "op_pop=h_speed"}, 1, 1, 0},
        {{"op_set_int=bracketing,3"}, 1, 3, 0},
        {{"op_h-speed=0.25"}, 0.25, 1, 0},
        {{"op_set_int=h_speed,2"}, 2, 1, 0},
    };
    for (const ParameterCase& c : cases) {
        Rig rig;
        CTarvixConfig config;
        // The cases that expect 1 would prove nothing if the default were something else.
        ASSERT_EQ(config.h_speed, 1);
        rig.Run(*ScriptOf(c.lines), config);
        EXPECT_EQ(config.h_speed, c.h_speed) << c.lines.back();
        EXPECT_EQ(config.bracketing, c.bracketing) << c.lines.back();
        EXPECT_EQ(StackDepth(config), c.stacked) << c.lines.back();
        // One note for the run, however many parameter ops it has: the case with a push, a set and
        // a pop also gets exactly one.
        ASSERT_EQ(rig.recorder.notes.size(), 1u) << "said once: " << c.lines.back();
        EXPECT_THAT(rig.recorder.notes[0], HasSubstr("not applied"));
    }
    Rig plain;
    plain.Run(*ScriptOf({"op_h-angle=10"}));
    EXPECT_THAT(plain.recorder.notes, IsEmpty()) << "no factor for the head to leave aside";
}

TEST(Executor, StopsAtABreakWhenTheUserAsksAndGoesOnOtherwise) {
    std::vector<std::string> settings = kBracketed;
    settings.push_back("recover-time=-1"); // a break before each tile's pre-release
    Plan plan(settings);
    Rig going;
    EXPECT_EQ(going.Run(plan.script, *plan.config).end, RunEnd::kFinished);
    EXPECT_THAT(going.recorder.breaks, ElementsAre(1, 4, 7));

    // A run works on the configuration it is given, so the second run gets a plan of its own and
    // not one the first has been through.
    Plan again(settings);
    Rig stopping;
    // The second break comes before shot 4. Three shots are taken by then and the tile of shot 4
    // is untouched, so the resume is 4.
    stopping.recorder.stop_at_break = 2;
    const RunResult result = stopping.Run(again.script, *again.config);
    EXPECT_EQ(result.end, RunEnd::kInterrupted);
    EXPECT_EQ(result.resume_shot, 4u);
    EXPECT_EQ(result.shots_taken, 3u);
    // The closing sequence of a run that breaks off: both drives are halted and the release is let
    // go, even though nothing was moving or pressed at this break.
    EXPECT_THAT(Tail(stopping.head.calls, 3), ElementsAre("Stop pan", "Stop tilt", "Shutter off"));
}

TEST(Executor, AManualTileHoldsItsReleaseThroughTheBreakAndLetsGoBeforeTheNextMove) {
    std::vector<std::string> settings = kBracketed;
    settings.push_back("exposure-time=-1"); // one release a tile, then the user's break
    Plan plan(settings);
    Rig rig;
    const RunResult result = rig.Run(plan.script, *plan.config);
    ASSERT_EQ(result.end, RunEnd::kFinished);
    EXPECT_THAT(rig.recorder.Numbers(), ElementsAre(1, 2, 3));
    // The release is already pressed at these breaks, yet the progress still names that shot as
    // the current one, since it counts as taken only when the user goes on.
    EXPECT_THAT(rig.recorder.breaks, ElementsAre(1, 2, 3)) << "each before its shot is known";
    const Calls& calls = rig.head.calls;
    // The let-go has to be the call directly before the move, or the camera would still be
    // exposing while the head turns. The tiles are at 15, 45 and 75, so the first let-go precedes
    // the move to 45.
    EXPECT_EQ(IndexOf(calls, "Shutter off", 1) + 1, IndexOf(calls, "MoveTo pan 45"));
    EXPECT_EQ(IndexOf(calls, "Shutter off", 2) + 1, IndexOf(calls, "MoveTo pan 75"));

    Plan again(settings);
    Rig stopping;
    stopping.recorder.stop_at_break = 2;
    // Shot 2 was pressed but its break never passed, so it is not counted and the resume repeats
    // it.
    EXPECT_EQ(stopping.Run(again.script, *again.config).resume_shot, 2u)
        << "the user stopped before going on from shot 2";
}

// ---------------------------------------------------------------------------------------------

struct SweepCase {
    // A sweep plan, the drive whose position triggers the images and the angles at which they are
    // due.
    std::vector<std::string> settings;
    Axis axis;
    std::vector<double> angles; // where the images are, along the followed drive
};

TEST(Executor, FiresEachImageOfASweepAsTheDriveReachesItsAngle) {
    // A full circle closes on itself, so its four images start at 0 and stand 90 apart. Half a
    // circle is cut into four parts of 45 with an image in the middle of each, the first at 22.5.
    // The column follows the tilt and has images at both ends.
    const std::vector<SweepCase> cases = {
        {{"quickshot=true", "h-angle=360", "h-stopover-cnt=4", "v-stopover-cnt=1", "v-l-angle=0",
          "v-h-angle=0"},
         Axis::kPan,
         {0, 90, 180, 270}},
        {{"quickshot=true", "h-angle=180", "h-stopover-cnt=4", "v-stopover-cnt=1", "v-l-angle=0",
          "v-h-angle=0"},
         Axis::kPan,
         {22.5, 67.5, 112.5, 157.5}},
        {{"quickshot=true", "columnwise=true", "h-angle=0", "h-stopover-cnt=1", "v-stopover-cnt=3",
          "v-l-angle=-30", "v-h-angle=30"},
         Axis::kTilt,
         {-30, 0, 30}},
    };
    for (const SweepCase& c : cases) {
        std::vector<std::string> settings = c.settings;
        settings.push_back("repetitions=0");
        settings.push_back("trigger-time=0.1");
        Plan plan(settings);
        Rig rig(20); // 20 degrees a second: 0.5 degrees between two polls
        const RunResult result = rig.Run(plan.script, *plan.config);
        ASSERT_EQ(result.end, RunEnd::kFinished) << c.settings[1] << ": " << result.message;
        ASSERT_EQ(rig.recorder.shots.size(), c.angles.size()) << c.settings[1];
        for (std::size_t k = 0; k < c.angles.size(); ++k) {
            const TakenShot& shot = rig.recorder.shots[k];
            // The position and the planned angle must be taken from the same drive; the other one
            // is not what fires the images.
            const double at = c.axis == Axis::kPan ? shot.pan : shot.tilt;
            const double planned =
                c.axis == Axis::kPan ? shot.planned_pan.degrees : shot.planned_tilt.degrees;
            EXPECT_EQ(shot.number, k + 1);
            // The planned angle has to match exactly, while the angle reached below may lie up to
            // half a degree further on, because the drive does not stop.
            EXPECT_DOUBLE_EQ(planned, c.angles[k]) << c.settings[1];
            // Taken at the first poll past its angle: within one poll's travel beyond it.
            EXPECT_GE(at, c.angles[k] - kArrivalTolerance) << c.settings[1] << " image " << k;
            EXPECT_LE(at, c.angles[k] + 0.5 + kArrivalTolerance) << c.settings[1] << " image " << k;
        }
        // Each image is a press and a let-go of its own, the trigger time apart at least.
        EXPECT_EQ(std::count(rig.head.calls.begin(), rig.head.calls.end(), "Shutter on"),
                  static_cast<long>(c.angles.size()));
        // The images of a sweep follow each other without a step between them, so the progress is
        // told once for the sweep and not once per image.
        EXPECT_EQ(rig.recorder.progress.size(), 1u) << "one progress line a sweep";
    }
}

TEST(Executor, TwisterTakesEachRowRoundAFullCircleOfPanWhileTheTiltClimbs) {
    Plan plan({"twister=true", "h-angle=360", "h-stopover-cnt=4", "v-stopover-cnt=3",
               "v-l-angle=-30", "v-h-angle=30", "repetitions=0", "trigger-time=0.1"});
    // At 60 degrees a second the pan travels 1.5 degrees between two polls of 25 ms, which is the
    // slack allowed below.
    Rig rig(60);
    const RunResult result = rig.Run(plan.script, *plan.config);
    ASSERT_EQ(result.end, RunEnd::kFinished) << result.message;
    ASSERT_EQ(rig.recorder.shots.size(), 12u);
    // Three rows of 360 degrees are sent as a single move to 1080, so the pan never stops or turns
    // back between rows.
    EXPECT_THAT(rig.head.calls, ::testing::Contains("MoveTo pan 1080"));
    EXPECT_THAT(rig.head.calls, ::testing::Contains("MoveTo tilt 30"));
    for (std::size_t k = 0; k < 12; ++k) {
        const TakenShot& shot = rig.recorder.shots[k];
        // The pan angle counted on through the turns: image k = 5 is the second of the second row,
        // so 360 + 90 = 450. Its planned angle stays within one circle and is 90.
        const double unwound =
            360.0 * static_cast<double>(k / 4) + 90.0 * static_cast<double>(k % 4);
        EXPECT_GE(shot.pan, unwound - kArrivalTolerance) << k;
        EXPECT_LE(shot.pan, unwound + 1.5 + kArrivalTolerance) << k;
        EXPECT_DOUBLE_EQ(shot.planned_pan.degrees, 90.0 * static_cast<double>(k % 4));
        if (k > 0) {
            EXPECT_GE(shot.tilt, rig.recorder.shots[k - 1].tilt) << "the tilt climbs";
        }
        // At the image's own tilt, not ahead of it at the span's end.
        EXPECT_NEAR(shot.tilt, shot.planned_tilt.degrees, 1.5 + kArrivalTolerance) << k;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(Executor, AMoveThatDoesNotArriveWithinTwiceItsTimeFailsTheRun) {
    // A move, the speed the executor is told to expect and the time after which it has to give up.
    struct Case {
        double degrees, speed;
        long long timeout_ms;
    };
    // The limit is twice the angle over the speed: 90 / 10 is 9 s, so 18 s. A speed that is not a
    // number falls back on the assumed one, where 36 s for 90 degrees means 5 degrees a second.
    const std::vector<Case> cases = {
        {90, 10, 18000},                       // twice 9 s
        {1, 10, kShortestMoveTimeout.count()}, // 0.2 s is less than the shortest
        {90, std::nan(""), 36000},             // the assumed speed
    };
    for (const Case& c : cases) {
        Rig rig(10);
        // Stuck before the move is sent, so the pan stays at 0 and reports that it is moving until
        // the run stops it.
        rig.head.Stick(Axis::kPan);
        ExecutorOptions options;
        options.speeds.pan = c.speed;
        CTarvixConfig config;
        char line[32];
        std::snprintf(line, sizeof line, "op_h-angle=%g", c.degrees);
        const RunResult result =
            rig.Run(*ScriptOf({line, "op_wait=-1", "op_shoot"}), config, options);
        EXPECT_EQ(result.end, RunEnd::kFailed) << c.degrees;
        EXPECT_THAT(result.message, HasSubstr("did not arrive")) << c.degrees;
        // Neither early nor late: the time-out has to have passed, and the poll that notices it
        // comes at most one interval after.
        EXPECT_GT(rig.clock.now.count(), c.timeout_ms) << c.degrees;
        EXPECT_LE(rig.clock.now.count(), c.timeout_ms + kPollInterval.count()) << c.degrees;
        EXPECT_THAT(Tail(rig.head.calls, 3), ElementsAre("Stop pan", "Stop tilt", "Shutter off"));
        EXPECT_EQ(std::count(rig.head.calls.begin(), rig.head.calls.end(), "Shutter on"), 0);
    }
}

TEST(Executor, ADriveThatStopsAwayFromItsTargetFailsTheRun) {
    Rig rig(10);
    // The drive comes to rest at 89 and no longer reports that it moves, so only reading its
    // position after the wait can reveal the error.
    rig.head.shortfall = 1;
    const RunResult result = rig.Run(*ScriptOf({"op_h-angle=90", "op_wait=-1", "op_shoot"}));
    EXPECT_EQ(result.end, RunEnd::kFailed);
    EXPECT_THAT(result.message, HasSubstr("stopped at 89"));
    EXPECT_THAT(result.message, HasSubstr("instead of 90"));
    EXPECT_EQ(std::count(rig.head.calls.begin(), rig.head.calls.end(), "Shutter on"), 0);

    Rig near(10);
    // The opposite side of the limit: a drive that ends half the tolerance away must be accepted,
    // or small errors of real drives would end runs.
    near.head.shortfall = kArrivalTolerance / 2;
    EXPECT_EQ(near.Run(*ScriptOf({"op_h-angle=90", "op_wait=-1"})).end, RunEnd::kFinished)
        << "within the tolerance it has arrived";
}

TEST(Executor, HearsAStopRequestWithinAPollDuringWaitsAndMoves) {
    // A script whose last op waits far longer than the stop request takes to come, with the speed
    // of the drives where a move is involved.
    struct Case {
        std::vector<std::string> lines;
        double speed;
    };
    const std::vector<Case> cases = {
        {{"op_wait=10000"}, 0},
        {{"op_wait-recover=10000"}, 0},
        {{"op_h-angle=300", "op_wait=-1"}, 10},
    };
    for (const Case& c : cases) {
        Rig rig(c.speed);
        // 1234 is not a multiple of 50, so the request falls between round poll times and has to
        // be found by the next poll.
        rig.recorder.stop_after = milliseconds(1234);
        CTarvixConfig config;
        const RunResult result = rig.Run(*ScriptOf(c.lines), config);
        EXPECT_EQ(result.end, RunEnd::kInterrupted) << c.lines.back();
        EXPECT_GE(rig.clock.now.count(), 1234) << c.lines.back();
        EXPECT_LE(rig.clock.now.count(), 1234 + 50) << c.lines.back();
        // The gaps are checked over the whole run, since a long sleep early on would not show in
        // the time at which the stop was heard.
        for (std::size_t k = 1; k < rig.recorder.polls.size(); ++k)
            EXPECT_LE((rig.recorder.polls[k] - rig.recorder.polls[k - 1]).count(), 50)
                << c.lines.back();
        EXPECT_THAT(Tail(rig.head.calls, 3), ElementsAre("Stop pan", "Stop tilt", "Shutter off"));
    }
}

// ---------------------------------------------------------------------------------------------

// The head fails at a call of a bracketed run, which a clean run of the same plan locates.
struct FailureCase {
    // Names the call to break by its text and its count in the log of a clean run, so a case does
    // not depend on call numbers that shift with the plan.
    const char* where;
    std::string call;
    std::size_t nth;
    int offset; // calls after that one
    std::uint64_t resume;
};

TEST(Executor, AFailingHeadIsStoppedAndTheResumeStartsAtTheBrokenTile) {
    Plan clean_plan(kBracketed);
    Rig clean;
    ASSERT_EQ(clean.Run(clean_plan.script, *clean_plan.config).end, RunEnd::kFinished);
    // Both heads arrive at once and get the same plan, so up to the failure the broken run makes
    // exactly these calls and an index found here fits there.
    const Calls& log = clean.head.calls;

    // A failure inside a tile resumes at the tile's first shot: breaking at shot 5 gives 4. A tile
    // is finished with the let-go of its last shot, so a failure there still gives 4, and one at
    // the following move gives 7.
    const std::vector<FailureCase> cases = {
        {"the first move", "MoveTo pan 15", 1, 0, 1},
        {"the first release", "Shutter on", 1, 0, 1},
        {"shot 4's press", "Shutter on", 4, 0, 4},
        {"shot 5's press", "Shutter on", 5, 0, 4},
        {"shot 6's let-go", "Shutter on", 6, 1, 4},
        {"the move after shot 6", "MoveTo pan 75", 1, 0, 7},
        {"the last let-go", "Shutter on", 9, 1, 7},
    };
    for (const FailureCase& c : cases) {
        // First a head that fails once and answers the closing calls, then one that fails from
        // that call on.
        for (const bool dead : {false, true}) {
            Plan plan(kBracketed);
            Rig rig;
            // IndexOf counts from 0 and fail_at from 1, hence the added one.
            rig.head.fail_at = IndexOf(log, c.call, c.nth) + 1 + static_cast<std::size_t>(c.offset);
            rig.head.fail_after = dead;
            const RunResult result = rig.Run(plan.script, *plan.config);
            EXPECT_EQ(result.end, RunEnd::kFailed) << c.where;
            EXPECT_THAT(result.message, HasSubstr("did not answer")) << c.where;
            EXPECT_EQ(result.resume_shot, c.resume) << c.where << (dead ? ", dead" : "");
            // Every shot before the resume was taken, and none is told twice.
            std::vector<std::uint64_t> before;
            for (std::uint64_t s = 1; c.resume != 0 && s < c.resume; ++s) before.push_back(s);
            std::vector<std::uint64_t> numbers = rig.recorder.Numbers();
            // Shots of the broken tile may have been told before the failure, and they are cut off
            // here; the list must still begin with exactly the shots before the resume.
            numbers.resize(std::min(numbers.size(), before.size()));
            EXPECT_EQ(numbers, before) << c.where;
            // With a dead line each of these calls throws as well. That all three are there shows
            // that one failure does not keep the others from being tried.
            const Calls tail = Tail(rig.head.calls, 3);
            const std::string suffix = dead ? " (fails)" : "";
            EXPECT_THAT(tail, ElementsAre("Stop pan" + suffix, "Stop tilt" + suffix,
                                          "Shutter off" + suffix))
                << c.where;
        }
    }
}

TEST(Executor, AFailureAfterTheLastShotLeavesNothingToResume) {
    Plan plan(kBracketed);
    // A move with no shot after it, added behind the finished plan.
    plan.script.AddOpFromString(std::string("op_h-angle=0").data(), nullptr);
    Rig rig;
    rig.head.fail_at = 56; // the move home, after the 55 calls of the plan itself
    const RunResult result = rig.Run(plan.script, *plan.config);
    // Checks the number above: if the plan ever makes more or fewer calls, this fails and shows
    // that the failure hit another call than the move home.
    ASSERT_EQ(rig.head.calls.at(55), "MoveTo pan 0 (fails)");
    EXPECT_EQ(result.end, RunEnd::kFailed);
    EXPECT_EQ(result.shots_taken, 9u);
    // 0 stands for nothing left to take. The run has failed all the same, so the caller has to
    // look at both fields.
    EXPECT_EQ(result.resume_shot, 0u);
}

TEST(Executor, ASweepBrokenOffResumesAtItsFirstImage) {
    // Two rows of four images: the first sweep takes shots 1 to 4, the second 5 to 8.
    const std::vector<std::string> settings = {
        "quickshot=true", "h-angle=360",  "h-stopover-cnt=4", "v-stopover-cnt=2",
        "v-l-angle=-20",  "v-h-angle=20", "repetitions=0",    "trigger-time=0.1"};
    Plan clean_plan(settings);
    Rig clean(20);
    ASSERT_EQ(clean.Run(clean_plan.script, *clean_plan.config).end, RunEnd::kFinished);
    ASSERT_EQ(clean.recorder.shots.size(), 8u);

    // Broken off at image 3 of row 2 by the head, and by a stop request as it takes it.
    for (const bool stop : {false, true}) {
        Plan plan(settings);
        Rig rig(20);
        // Both ways aim at shot 7, found in the clean run: by the time it was taken, at index 6,
        // or by the seventh press.
        if (stop)
            rig.recorder.stop_after = clean.recorder.shots[6].at;
        else
            rig.head.fail_at = IndexOf(clean.head.calls, "Shutter on", 7) + 1;
        const RunResult result = rig.Run(plan.script, *plan.config);
        EXPECT_EQ(result.end, stop ? RunEnd::kInterrupted : RunEnd::kFailed);
        // A sweep cannot be entered halfway, so the resume goes back to 5 although 5 and 6 are
        // already taken.
        EXPECT_EQ(result.resume_shot, 5u) << stop;
        EXPECT_THAT(rig.recorder.Numbers(), ElementsAre(1, 2, 3, 4, 5, 6)) << stop;
        EXPECT_THAT(Tail(rig.head.calls, 3), ElementsAre("Stop pan", "Stop tilt", "Shutter off"));
    }
}

TEST(Executor, TheResumeAgreesWithThePlannersAtEveryShot) {
    Plan plan(kBracketed);
    const tarvix_planner::PlanView view = tarvix_planner::ViewPlan(plan.script);
    // ResumeStart works the first shot out from the view alone, while ResumeAtShot builds the
    // script to run. Should they differ, a user would be told one shot and the run would begin at
    // another.
    for (std::uint32_t shot = 1; shot <= view.shots; ++shot) {
        // A new script for each shot, as ResumeAtShot writes into it and what an earlier round
        // left must not mix in.
        CTarvixScript resumed;
        EXPECT_EQ(tarvix_planner::ResumeStart(view, shot),
                  tarvix_planner::ResumeAtShot(plan.script, shot, resumed));
    }
}

} // namespace
