// The simulated head: its answers, its motion by the clock, the ways it can be told to fail,
// its record of the shutter, and the driver running it through a line in memory.
#include "fake_line.h"
#include "head/merlin.h"
#include "head/simulated_head.h"
#include "head/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tarvix_head::Axis;
using tarvix_head::HeadFailure;
using tarvix_head::SimulatedHead;
using tarvix_head::SimulatedHeadOptions;
using tarvix_head_test::FakeClock;

// Six-digit values go low byte first: =D3620E is 0x0E62D3, or 942803 counts per turn, and =000080
// is 0x800000, the origin.
TEST(SimulatedHead, AnswersAsAHeadAtPowerOn) {
    FakeClock clock;
    SimulatedHead head(clock);
    struct Case {
        const char* command;
        const char* answer;
    };
    // The refusals tell apart an unknown command (!0), an unknown axis (!3) and a malformed
    // command (!1): no leading colon, too few digits, a shutter value of 2, missing parameters or
    // an overlong command.
    for (const Case& c :
         {Case{":e1", "=030300\r"}, Case{":a2", "=D3620E\r"}, Case{":j1", "=000080\r"},
          Case{":f2", "=101\r"}, Case{":F1", "=\r"}, Case{":x1", "!0\r"}, Case{":j3", "!3\r"},
          Case{"j1", "!1\r"}, Case{":S1B598", "!1\r"}, Case{":O12", "!1\r"}, Case{":G1", "!1\r"},
          Case{":j1AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "!1\r"}})
        EXPECT_EQ(head.Answer(c.command), c.answer) << c.command;
}

// Motion follows the fake clock alone, so each position is exact arithmetic. The target B59883 is
// 0x8398B5, 235701 counts above the origin, which is a quarter turn (942803 / 4 = 235700.75)
// rounded up.
TEST(SimulatedHead, AnAxisMovesAtItsSpeedAndStopsOnItsTarget) {
    FakeClock clock;
    SimulatedHeadOptions options;
    options.pan_degrees_per_second = 30;
    SimulatedHead head(clock, options);
    for (const char* command : {":L1", ":G100", ":S1B59883", ":J1"})
        EXPECT_EQ(head.Answer(command), "=\r") << command;
    // The middle digit of the status is 1 while the axis runs and 0 once it stands.
    EXPECT_EQ(head.Answer(":f1"), "=111\r");
    // A new target or a new position is refused with !2 until the axis stands.
    EXPECT_EQ(head.Answer(":S1000080"), "!2\r");
    EXPECT_EQ(head.Answer(":E1000080"), "!2\r");
    clock.Advance(1000ms);
    EXPECT_NEAR(head.DegreesOf(head.PositionOf(Axis::kPan)), 30, 0.001);
    EXPECT_EQ(head.PositionOf(Axis::kTilt), tarvix_head::kMerlinOrigin);
    // One millisecond beyond the 3 s that 90 degrees take at 30 degrees per second: the rounded-up
    // target lies a quarter count further, so at exactly 3000 ms the axis would still be short of
    // it.
    clock.Advance(2001ms);
    EXPECT_EQ(head.Answer(":f1"), "=101\r");
    EXPECT_EQ(head.Answer(":j1"), "=B59883\r");
    // Back the other way, stopped half-way.
    head.Answer(":S1000080");
    head.Answer(":J1");
    clock.Advance(1500ms);
    // After 1.5 s of the way back the axis is at 90 - 45 = 45 degrees. The stop takes effect at
    // once, and the further second shows that it stays there.
    EXPECT_EQ(head.Answer(":L1"), "=\r");
    EXPECT_FALSE(head.IsMoving(Axis::kPan));
    clock.Advance(1000ms);
    EXPECT_NEAR(head.DegreesOf(head.PositionOf(Axis::kPan)), 45, 0.001);
}

TEST(SimulatedHead, TimeScaleRunsTheHeadFaster) {
    FakeClock clock;
    SimulatedHeadOptions options;
    options.tilt_degrees_per_second = 10;
    options.time_scale = 10;
    SimulatedHead head(clock, options);
    head.Answer(":S2B59883");
    head.Answer(":J2");
    // Half a second at 10 degrees per second, ten times faster, gives 50 degrees, still short of
    // the 90 degree target.
    clock.Advance(500ms);
    EXPECT_NEAR(head.DegreesOf(head.PositionOf(Axis::kTilt)), 50, 0.001);
}

TEST(SimulatedHead, RecordsTheShutterWithBothAxes) {
    FakeClock clock;
    SimulatedHead head(clock);
    head.Answer(":S24B677C");
    head.Answer(":J2");
    // The press falls 1 s into a 3 s move to -90 degrees, so it is recorded at -30 with the tilt
    // moving; the release 5 s later finds the tilt on its target.
    clock.Advance(1000ms);
    head.Answer(":O11");
    clock.Advance(5000ms);
    head.Answer(":O10");
    ASSERT_EQ(head.ShutterEvents().size(), 2u);
    const tarvix_head::ShutterEvent& press = head.ShutterEvents()[0];
    EXPECT_TRUE(press.pressed);
    EXPECT_EQ(press.time, 1000ms);
    EXPECT_FALSE(press.pan_moving);
    EXPECT_TRUE(press.tilt_moving);
    EXPECT_EQ(press.pan_position, tarvix_head::kMerlinOrigin);
    EXPECT_NEAR(press.tilt_degrees, -30, 0.001);
    const tarvix_head::ShutterEvent& release = head.ShutterEvents()[1];
    EXPECT_FALSE(release.pressed);
    EXPECT_FALSE(release.tilt_moving);
    EXPECT_EQ(release.tilt_position, 0x7C674Bu);
    // Only presses count as shots, while both press and release are events.
    EXPECT_EQ(head.Shots(), 1u);
}

TEST(SimulatedHead, ReceivesCommandsInPiecesAndEchoesThem) {
    FakeClock clock;
    SimulatedHeadOptions options;
    options.echo = true;
    SimulatedHead head(clock, options);
    EXPECT_EQ(head.Receive(":e"), ":e");
    // Echo and answer keep the order of the bytes: the answer comes straight after the echoed
    // carriage return, ahead of the echo of the next command's start.
    EXPECT_EQ(head.Receive("1\r:j"), "1\r=030300\r:j");
    // The stray line feed is echoed but draws no answer.
    EXPECT_EQ(head.Receive("2\r\n"), "2\r=000080\r\n");
}

TEST(SimulatedHead, FallsSilentAsTold) {
    FakeClock clock;
    SimulatedHeadOptions after_two;
    after_two.answer_commands = 2;
    after_two.echo = true;
    SimulatedHead counted(clock, after_two);
    EXPECT_EQ(counted.Receive(":e1\r:e2\r"), ":e1\r=030300\r:e2\r=030300\r");
    EXPECT_EQ(counted.Receive(":j1\r"), ":j1\r"); // the wire still echoes
    EXPECT_TRUE(counted.Silent());

    SimulatedHeadOptions at_second_shot;
    at_second_shot.silent_at_shot = 2;
    SimulatedHead shots(clock, at_second_shot);
    EXPECT_EQ(shots.Answer(":O11"), "=\r");
    EXPECT_EQ(shots.Answer(":O10"), "=\r");
    // The second press itself goes unanswered and is not counted as a shot, and every later
    // command is met with silence too.
    EXPECT_EQ(shots.Answer(":O11"), "");
    EXPECT_EQ(shots.Answer(":j1"), "");
    EXPECT_EQ(shots.Shots(), 1u);
}

TEST(SimulatedHead, RefusesAsTold) {
    FakeClock clock;
    SimulatedHeadOptions options;
    // Each refusal holds the start of a command, the error code and how many times to refuse; 0
    // times means without limit. So :S1 is refused once whatever its target, and :S2 is not
    // affected.
    options.refusals = {{":S1", 2, 1}, {":e", 5, 0}};
    SimulatedHead head(clock, options);
    EXPECT_EQ(head.Answer(":S1B59883"), "!2\r");
    EXPECT_EQ(head.Answer(":S1B59883"), "=\r");
    EXPECT_EQ(head.Answer(":S2B59883"), "=\r");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(head.Answer(":e2"), "!5\r");
}

// The driver on the simulated head through the line in memory, the way a dry run drives it.
class DriverOnSimulator : public ::testing::TestWithParam<bool> {};

TEST_P(DriverOnSimulator, MovesAndShoots) {
    FakeClock clock;
    SimulatedHeadOptions options;
    options.echo = GetParam();
    options.refusals = {{":S2", 2, 1}}; // a goto refused once is waited out
    SimulatedHead simulated(clock, options);
    tarvix_head::SimulatedLink link(simulated, clock);
    tarvix_head::MerlinHead head(link, clock);
    // The fake clock stands still unless advanced, so the loop below steps it by 20 ms until both
    // axes stand; only then is the shutter worked.
    head.MoveTo(Axis::kPan, 12.345);
    head.MoveTo(Axis::kTilt, -45);
    while (head.IsMoving(Axis::kPan) || head.IsMoving(Axis::kTilt)) clock.Advance(20ms);
    head.Shutter(true);
    head.Shutter(false);
    // The tolerance is one count, about 0.0004 degrees, since an angle can only be reached to the
    // nearest count.
    EXPECT_NEAR(head.PositionOf(Axis::kPan), 12.345, 360.0 / 0xE62D3);
    EXPECT_NEAR(head.PositionOf(Axis::kTilt), -45, 360.0 / 0xE62D3);
    ASSERT_EQ(simulated.ShutterEvents().size(), 2u);
    // 12.345 degrees is 12.345 / 360 * 942803 = 32330.29 counts; rounded to 32330 (0x7E4A) and
    // added to the origin 0x800000, that gives 0x807E4A.
    EXPECT_EQ(simulated.ShutterEvents()[0].pan_position, 0x807E4Au);
    EXPECT_FALSE(simulated.ShutterEvents()[0].tilt_moving);
}

TEST_P(DriverOnSimulator, ASilentHeadFailsWithinTheTries) {
    FakeClock clock;
    SimulatedHeadOptions options;
    options.echo = GetParam();
    // The driver's constructor uses up all four answers, so the position query is the first
    // command to meet silence. With echo on, its own bytes still come back and must not pass for
    // an answer.
    options.answer_commands = 4; // opening only
    SimulatedHead simulated(clock, options);
    tarvix_head::SimulatedLink link(simulated, clock);
    tarvix_head::MerlinHead head(link, clock);
    try {
        head.PositionOf(Axis::kPan);
        ADD_FAILURE() << "no failure";
    } catch (const HeadFailure& failure) {
        EXPECT_THAT(failure.what(), ::testing::HasSubstr(":j1 in 3 tries; the last: no answer"));
    }
    // Three tries take 3000 ms of fake time in all, 1000 ms per try, and the opening takes none.
    EXPECT_EQ(clock.Now(), 3000ms);
}

// Each driver test runs twice, on a line without echo and on one with it.
INSTANTIATE_TEST_SUITE_P(Echo, DriverOnSimulator, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Echoed" : "Plain";
                         });

} // namespace
