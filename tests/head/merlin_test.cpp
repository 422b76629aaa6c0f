// The Merlin/Orion driver: the 24-bit encoding of positions, and the driver's reading of
// answers (echo, pieces, retries, refusals, time-outs, noise) over a scripted line.
#include "fake_line.h"
#include "head/merlin.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using tarvix_head::Axis;
using tarvix_head::HeadFailure;
using tarvix_head::MerlinHead;
using tarvix_head_test::FakeClock;
using tarvix_head_test::ScriptedLine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// 942803 counts a turn, which the head sends low byte first as D3620E.
constexpr std::uint32_t kCounts = 0xE62D3;

// A position is the angle in counts, rounded and added to 0x800000, then written low byte first.
// For 90 degrees: 235700.75 counts round to 0x398B5, the position is 0x8398B5 and the digits are
// B59883. 180 degrees falls on a half, 471401.5, and goes up to 471402.
TEST(MerlinEncoding, AnglesBecomeTheDigitsOpenDriversSend) {
    struct Case {
        double degrees;
        const char* digits;
    };
    for (const Case& c : {Case{0, "000080"}, Case{90, "B59883"}, Case{-90, "4B677C"},
                          Case{180, "6A3187"}, Case{12.345, "4A7E80"}}) {
        const std::uint32_t position = tarvix_head::MerlinPositionOf(c.degrees, kCounts);
        EXPECT_EQ(tarvix_head::EncodeMerlinValue(position), c.digits) << c.degrees;
        EXPECT_EQ(tarvix_head::DecodeMerlinValue(c.digits), position) << c.degrees;
        // Rounding loses at most half a count, so coming back from the position must land within
        // one count of the angle.
        EXPECT_NEAR(tarvix_head::MerlinDegreesOf(position, kCounts), c.degrees, 360.0 / kCounts);
    }
}

// The bytes are swapped but the two digits within a byte are not: A3 54 83 is 0x8354A3.
TEST(MerlinEncoding, DigitsAreLowByteFirstInEitherCase) {
    EXPECT_EQ(tarvix_head::DecodeMerlinValue("A35483"), 0x8354A3u);
    EXPECT_EQ(tarvix_head::DecodeMerlinValue("a35483"), 0x8354A3u);
    EXPECT_EQ(tarvix_head::DecodeMerlinValue("D3620E"), kCounts);
    EXPECT_EQ(tarvix_head::EncodeMerlinValue(0xFFFFFF), "FFFFFF");
    EXPECT_EQ(tarvix_head::EncodeMerlinValue(0), "000000");
}

TEST(MerlinEncoding, WhatDoesNotFitTwentyFourBitsIsAFailure) {
    // The first value that needs a 25th bit; without the check its top digit would be lost and it
    // would go out as position 0.
    EXPECT_THROW(tarvix_head::EncodeMerlinValue(0x1000000), HeadFailure);
    // Six hex digits exactly. The last two have the right length but start with a space or a sign,
    // which the C library's number parsers would accept.
    for (const char* digits : {"", "A3548", "A354831", "GG0000", " 35483", "-35483"})
        EXPECT_THROW(tarvix_head::DecodeMerlinValue(digits), HeadFailure) << digits;
    // With one count a degree the angle is the count: the reach ends at the 24 bits' ends.
    EXPECT_EQ(tarvix_head::MerlinPositionOf(-8388608, 360), 0u);
    // The range is lopsided because zero sits at 0x800000: 8388608 counts below it, but only
    // 8388607 above.
    EXPECT_EQ(tarvix_head::MerlinPositionOf(8388607, 360), 0xFFFFFFu);
    // The first two are one count past either end. The others must be caught before the conversion
    // to an integer, which is undefined for a double out of range; NaN also compares false with
    // both limits, so a plain "too low or too high" test would let it through.
    for (double degrees :
         {-8388609.0, 8388608.0, 1e7, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity()})
        EXPECT_THROW(tarvix_head::MerlinPositionOf(degrees, 360), HeadFailure) << degrees;
    // Ten turns are 9428030 counts, more than the 8388607 above zero; at these counts the reach is
    // about 3203 degrees.
    EXPECT_THROW(tarvix_head::MerlinPositionOf(3600, kCounts), HeadFailure);
    // Zero counts a turn is refused even for angle 0, where the product would look like a valid
    // position.
    EXPECT_THROW(tarvix_head::MerlinPositionOf(0, 0), HeadFailure);
}

TEST(MerlinEncoding, RefusalCodesHaveTheirMeanings) {
    EXPECT_EQ(tarvix_head::MerlinErrorMeaning(0), "unknown command");
    EXPECT_EQ(tarvix_head::MerlinErrorMeaning(2), "motor not stopped");
    // A code without a meaning of its own still gets a text, so a refusal message can always be
    // built.
    EXPECT_EQ(tarvix_head::MerlinErrorMeaning(6), "unknown error");
}

// A head as the driver sees it on opening: firmware 030300, the common counts per turn, and
// "=" to everything else.
std::vector<std::string> CommonHead(const std::string& command) {
    // rfind with position 0 is a prefix test, so both axes, and any digits after them, get the
    // same answer.
    if (command.rfind(":e", 0) == 0) return {"=030300\r"};
    if (command.rfind(":a", 0) == 0) return {"=D3620E\r"};
    // The status of a standing axis.
    if (command.rfind(":f", 0) == 0) return {"=101\r"};
    // Position 0x800000, which is angle zero.
    if (command.rfind(":j", 0) == 0) return {"=000080\r"};
    return {"=\r"};
}

// A head that answers the n-th try of `command` from `tries` (the common head otherwise and
// once the tries run out).
ScriptedLine::Responder Tries(std::string command, std::vector<std::vector<std::string>> tries) {
    // The responder is kept in a std::function, which may be copied, and its captures are const
    // when it runs. Holding the script and the counter by shared pointer lets every copy advance
    // the same count.
    auto left = std::make_shared<std::vector<std::vector<std::string>>>(std::move(tries));
    auto next = std::make_shared<std::size_t>(0);
    return [command, left, next](const std::string& written) {
        // Only an exact match uses up a try, so the opening commands do not disturb the script as
        // long as `command` is not one of them.
        if (written != command || *next >= left->size()) return CommonHead(written);
        // An empty list here means silence: nothing is queued, and the driver's Read runs into its
        // time-out.
        return (*left)[(*next)++];
    };
}

TEST(MerlinHead, OpeningAsksFirmwareAndCountsOfBothAxes) {
    FakeClock clock;
    ScriptedLine line(clock, CommonHead);
    MerlinHead head(line, clock);
    // Pan is axis 1 and tilt axis 2. Tests that look at later commands clear `written` first
    // because of these four.
    EXPECT_THAT(line.written, ElementsAre(":e1", ":a1", ":e2", ":a2"));
    EXPECT_EQ(head.Firmware(Axis::kPan), "030300");
    EXPECT_EQ(head.CountsPerTurn(Axis::kTilt), kCounts);
}

TEST(MerlinHead, CountsGivenByTheUserAreNotAsked) {
    FakeClock clock;
    ScriptedLine line(clock, CommonHead);
    // The given count stands for both axes, so neither :a1 nor :a2 is sent; the firmware is still
    // asked.
    MerlinHead head(line, clock, 1000000u);
    EXPECT_THAT(line.written, ElementsAre(":e1", ":e2"));
    EXPECT_EQ(head.CountsPerTurn(Axis::kPan), 1000000u);
}

TEST(MerlinHead, AHeadOfNoCountsPerTurnIsAFailure) {
    FakeClock clock;
    ScriptedLine line(clock, [](const std::string& command) -> std::vector<std::string> {
        // Only the tilt axis answers zero, so checking the pan axis alone would not be enough. The
        // count is a divisor when positions are turned into degrees, hence the failure on opening.
        if (command == ":a2") return {"=000000\r"};
        return CommonHead(command);
    });
    EXPECT_THROW(MerlinHead(line, clock), HeadFailure);
}

TEST(MerlinHead, EachCallSendsItsCommands) {
    FakeClock clock;
    // Both statuses mean moving. Together with the standing ones in the next test they pin the
    // rule to the lowest bit of the middle digit: 1 and 3 move, 0 and 2 stand.
    std::map<std::string, std::string> answers{
        {":f1", "=111\r"}, {":f2", "=131\r"}, {":j2", "=4B677C\r"}};
    ScriptedLine line(clock, [&answers](const std::string& command) -> std::vector<std::string> {
        const auto found = answers.find(command);
        return found != answers.end() ? std::vector<std::string>{found->second}
                                      : CommonHead(command);
    });
    MerlinHead head(line, clock);
    line.written.clear();
    head.MoveTo(Axis::kPan, 90);
    head.MoveTo(Axis::kTilt, -90);
    EXPECT_TRUE(head.IsMoving(Axis::kPan));
    EXPECT_TRUE(head.IsMoving(Axis::kTilt));
    EXPECT_NEAR(head.PositionOf(Axis::kTilt), -90, 360.0 / kCounts);
    head.Shutter(true);
    head.Shutter(false);
    head.Stop(Axis::kTilt);
    // A move is four commands in a fixed order: stop the axis (:L), set the mode (:G), give the
    // target (:S with six digits), start (:J). The shutter is :O on axis 1 whichever axis moved,
    // with 1 to press and 0 to release.
    EXPECT_THAT(line.written,
                ElementsAre(":L1", ":G100", ":S1B59883", ":J1", ":L2", ":G200", ":S24B677C", ":J2",
                            ":f1", ":f2", ":j2", ":O11", ":O10", ":L2"));
}

TEST(MerlinHead, StandingAxesReportSo) {
    // 121 has a middle digit that is not zero and still stands; F0F has every bit set in the outer
    // digits, so neither of those may be read as movement.
    for (const char* status : {"=101\r", "=121\r", "=000\r", "=F0F\r"}) {
        FakeClock clock;
        ScriptedLine line(clock, [status](const std::string& command) {
            return command == ":f1" ? std::vector<std::string>{status} : CommonHead(command);
        });
        MerlinHead head(line, clock);
        EXPECT_FALSE(head.IsMoving(Axis::kPan)) << status;
    }
}

TEST(MerlinHead, AnAngleBeyondReachMovesNothing) {
    FakeClock clock;
    ScriptedLine line(clock, CommonHead);
    MerlinHead head(line, clock);
    line.written.clear();
    EXPECT_THROW(head.MoveTo(Axis::kPan, 1e6), HeadFailure);
    EXPECT_THROW(head.MoveTo(Axis::kPan, std::numeric_limits<double>::quiet_NaN()), HeadFailure);
    // The angle is turned into a position before the first write, so a bad one does not even send
    // the :L that would stop a move under way.
    EXPECT_TRUE(line.written.empty());
}

// One command's answers, try by try, as the line delivers them; the driver's result; how
// many times it sent the command.
struct AnswerCase {
    const char* name;
    // The outer list has one entry a try, the inner one an entry for each Read; an empty inner
    // list is a try without an answer.
    std::vector<std::vector<std::string>> tries;
    const char* data;  // the good answer's data, or nullptr when the command fails
    const char* error; // what the failure's message says
    std::size_t sent;
};

// The parameter says whether the line echoes. With echo the driver first reads its own command,
// ending in '\r' like an answer, and must pass over it.
class MerlinAnswers : public ::testing::TestWithParam<bool> {};

TEST_P(MerlinAnswers, AreReadThroughEchoPiecesRetriesAndRefusals) {
    // The cases separate what is worth asking again from what is final. Silence, a garbled or
    // short answer, !1 and !3 may come from a damaged transfer and are retried up to three tries;
    // !0, !2, !5 and !6 are the head's decision and fail after one. In "cut short" the '\r' never
    // comes, so the time-out ends the try and the message quotes what did arrive.
    const std::vector<AnswerCase> cases{
        {"whole", {{"=A35483\r"}}, "A35483", nullptr, 1},
        {"in pieces", {{"=A3", "54", "83", "\r"}}, "A35483", nullptr, 1},
        {"after noise", {{"\x01\xFF", "=A35483\r"}}, "A35483", nullptr, 1},
        {"with a line feed after", {{"=A35483\r\n"}}, "A35483", nullptr, 1},
        {"after a time-out", {{}, {"=A35483\r"}}, "A35483", nullptr, 2},
        {"after two time-outs", {{}, {}, {"=A35483\r"}}, "A35483", nullptr, 3},
        {"never",
         {{}, {}, {}},
         nullptr,
         "no good answer to :j1 in 3 tries; the last: no answer",
         3},
        {"cut short", {{"=A35"}, {"=A35"}, {"=A35"}}, nullptr, "not the protocol's, '=A35'", 3},
        {"garbled once", {{"=A3G483\r"}, {"=A35483\r"}}, "A35483", nullptr, 2},
        {"garbled always",
         {{"=A3G483\r"}, {"=A3G483\r"}, {"=A3G483\r"}},
         nullptr,
         "not the protocol's, '=A3G483'",
         3},
        {"too short once", {{"=A354\r"}, {"=A35483\r"}}, "A35483", nullptr, 2},
        {"endless noise", {{std::string(200, 'x')}, {}, {}}, nullptr, "no good answer to :j1", 3},
        {"length error once", {{"!1\r"}, {"=A35483\r"}}, "A35483", nullptr, 2},
        {"invalid character once", {{"!3\r"}, {"=A35483\r"}}, "A35483", nullptr, 2},
        {"length error always",
         {{"!1\r"}, {"!1\r"}, {"!1\r"}},
         nullptr,
         "the last: !1 (command length error)",
         3},
        {"unknown command", {{"!0\r"}}, nullptr, "refused :j1 with !0 (unknown command)", 1},
        {"driver sleeping", {{"!5\r"}}, nullptr, "refused :j1 with !5 (motor driver sleeping)", 1},
        {"unnamed refusal", {{"!6\r"}}, nullptr, "refused :j1 with !6 (unknown error)", 1},
        {"motor not stopped", {{"!2\r"}}, nullptr, "refused :j1 with !2 (motor not stopped)", 1},
    };
    const bool echo = GetParam();
    for (const AnswerCase& c : cases) {
        // A new clock for each case, so that the time checked at the end belongs to this case
        // alone.
        FakeClock clock;
        ScriptedLine line(clock, Tries(":j1", c.tries), echo);
        MerlinHead head(line, clock);
        // Drops the opening commands, so that the size checked below counts only the tries of :j1.
        line.written.clear();
        if (c.data != nullptr) {
            EXPECT_EQ(head.Command('j', Axis::kPan), c.data) << c.name;
        } else {
            try {
                head.Command('j', Axis::kPan);
                ADD_FAILURE() << c.name << ": no failure";
            } catch (const HeadFailure& failure) {
                // For failed cases the text matters too: it has to name the command and the last
                // thing that went wrong.
                EXPECT_THAT(failure.what(), HasSubstr(c.error)) << c.name;
            }
        }
        EXPECT_EQ(line.written.size(), c.sent) << c.name;
        // Each try waits a second at most.
        EXPECT_LE(clock.Now().count(), 1000 * static_cast<long long>(c.sent)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Echo, MerlinAnswers, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Echoed" : "Plain";
                         });

TEST(MerlinHead, AStaleAnswerOnTheLineIsNotTakenForTheNext) {
    FakeClock clock;
    ScriptedLine line(clock, CommonHead);
    MerlinHead head(line, clock);
    // Queued after the opening, so it lies ahead of the real answer. It is a well-formed position
    // and cannot be told from a good one by its form; the driver has to discard what is waiting
    // before it writes.
    line.Preload("=FFFFFF\r");
    EXPECT_EQ(head.Command('j', Axis::kPan), "000080");
}

TEST(MerlinHead, AGotoRefusedForARunningAxisWaitsForItToStand) {
    FakeClock clock;
    int polls = 0;
    bool refused = false;
    ScriptedLine line(clock, [&](const std::string& command) -> std::vector<std::string> {
        // Refuses the target once, as a head does whose axis is still running down after :L1.
        if (command == ":S1B59883" && !refused) {
            refused = true;
            return {"!2\r"};
        }
        // The third poll is the first to report a standing axis, which gives the three :f1 in the
        // expected list.
        if (command == ":f1") return {++polls < 3 ? "=111\r" : "=101\r"};
        return CommonHead(command);
    });
    MerlinHead head(line, clock);
    line.written.clear();
    head.MoveTo(Axis::kPan, 90);
    // After the wait only the refused :S is sent again, not the stop and the mode, and :J follows
    // once the target is accepted.
    EXPECT_THAT(line.written,
                ElementsAre(":L1", ":G100", ":S1B59883", ":f1", ":f1", ":f1", ":S1B59883", ":J1"));
}

// Command() on its own gives up at the first !2; MoveTo waits for the axis and repeats, but not
// for ever, and in the end reports the head's own refusal.
TEST(MerlinHead, AGotoRefusedUntilTheTriesRunOutIsAFailure) {
    FakeClock clock;
    ScriptedLine line(clock, [](const std::string& command) -> std::vector<std::string> {
        if (command.rfind(":S1", 0) == 0) return {"!2\r"};
        if (command == ":f1") return {"=111\r"};
        return CommonHead(command);
    });
    MerlinHead head(line, clock);
    try {
        head.MoveTo(Axis::kPan, 90);
        ADD_FAILURE() << "no failure";
    } catch (const HeadFailure& failure) {
        EXPECT_THAT(failure.what(), HasSubstr(":S1B59883 with !2 (motor not stopped)"));
    }
    // Waiting for the axis is bounded even while it never stands.
    EXPECT_LT(clock.Now().count(), 20000);
}

TEST(MerlinHead, AnAxisNotInitialisedIsInitialisedOnce) {
    FakeClock clock;
    // One !4, then the script has run out and the common head answers, so the resent :j1 succeeds.
    ScriptedLine ready(clock, Tries(":j1", {{"!4\r"}}));
    MerlinHead head(ready, clock);
    ready.written.clear();
    EXPECT_EQ(head.Command('j', Axis::kPan), "000080");
    // The initialising :F1 goes to the refusing axis only, and the same command is then repeated
    // for the caller.
    EXPECT_THAT(ready.written, ElementsAre(":j1", ":F1", ":j1"));

    // Three refusals in a row: initialising has not helped, so the driver must fail instead of
    // going on. A fourth :j1 would get a good answer and no exception.
    ScriptedLine stubborn(clock, Tries(":j1", {{"!4\r"}, {"!4\r"}, {"!4\r"}}));
    MerlinHead again(stubborn, clock);
    EXPECT_THROW(again.Command('j', Axis::kPan), HeadFailure);
}

// A head that fell silent costs one answer's time a command, not three, so that the stops after
// a failure end a run on a dead line within a few seconds; one that answers again has the
// protocol's tries again.
TEST(MerlinHead, AfterASilentCommandEachCommandHasOneTryUntilTheHeadAnswers) {
    FakeClock clock;
    // A switch shared between the test and the responder's copy of the pointer, so the head can be
    // silenced and revived between commands.
    auto silent = std::make_shared<bool>(false);
    ScriptedLine line(clock, [silent](const std::string& command) -> std::vector<std::string> {
        if (*silent) return {};
        return CommonHead(command);
    });
    MerlinHead head(line, clock);
    line.written.clear();
    *silent = true;
    EXPECT_THROW(head.Shutter(true), HeadFailure);
    // Three tries of one second. Opening the driver took no time on this clock, because each
    // answer was already waiting.
    EXPECT_EQ(clock.Now().count(), 3000);
    // Each call is checked on its own: a failed stop must not bring the three tries back for the
    // next one.
    for (const auto& stop : {std::function<void()>([&] { head.Stop(Axis::kPan); }),
                             std::function<void()>([&] { head.Stop(Axis::kTilt); }),
                             std::function<void()>([&] { head.Shutter(false); })}) {
        try {
            stop();
            ADD_FAILURE() << "no failure";
        } catch (const HeadFailure& failure) {
            EXPECT_THAT(failure.what(), HasSubstr("in 1 try; the last: no answer within 1000 ms"));
        }
    }
    EXPECT_THAT(line.written, ElementsAre(":O11", ":O11", ":O11", ":L1", ":L2", ":O10"));
    // 3000 ms for the first command and 1000 ms for each of the three that followed.
    EXPECT_EQ(clock.Now().count(), 6000);

    // Back: one good answer, and the next silence has its three tries again.
    *silent = false;
    // Any good answer restores the tries, not just one to the command that failed.
    EXPECT_EQ(head.Command('j', Axis::kPan), "000080");
    *silent = true;
    line.written.clear();
    EXPECT_THROW(head.Command('j', Axis::kPan), HeadFailure);
    EXPECT_THAT(line.written, ElementsAre(":j1", ":j1", ":j1"));
}

} // namespace
