// The driver and the byte lines against the simulated head served by its own program, on a
// real pseudo-terminal and over TCP; and lines that cannot be opened or that close.
#include "head/merlin.h"
#include "head/steady_clock.h"
#include "head/transport.h"
#include "simulator_process.h"
#include "temp_folder.h"

#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using tarvix_head::Axis;
using tarvix_head::HeadFailure;
using tarvix_head_test::SimulatorProcess;
using ::testing::HasSubstr;

// One count in degrees: 0xE62D3 is 942803 counts a turn, so a count is about 0.00038 degrees.
// Positions are whole counts, so a reading may miss the angle asked for by part of one: 90 degrees
// is 235700.75 counts and goes out as 235701.
constexpr double kCount = 360.0 / 0xE62D3;

struct LineCase {
    const char* name;
    bool tcp;
    bool echo;
};

// GoogleTest would print the case's bytes, padding and all.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

// Over TCP the simulator's Line() is only the port, so the scheme and loopback address go in
// front; otherwise it is already the name to open.
std::string NameOf(const LineCase& c, const SimulatorProcess& simulator) {
    return c.tcp ? "tcp:127.0.0.1:" + simulator.Line() : simulator.Line();
}

// Adds the flags that make the simulator serve the kind of line the case names. `more` is a copy,
// so the caller's own options come first and stay as they were.
std::vector<std::string> Options(const LineCase& c, std::vector<std::string> more) {
    if (c.tcp) more.push_back("--tcp");
    if (c.echo) more.push_back("--echo");
    return more;
}

class HeadLine : public ::testing::TestWithParam<LineCase> {
  protected:
    void SetUp() override { folder_ = tarvix_test::MakeTempFolder("tarvix-head-line-"); }
    void TearDown() override { tarvix_test::RemoveFolder(folder_); }
    std::string folder_;
};

TEST_P(HeadLine, TheDriverMovesAndShootsTheServedHead) {
    const std::string record = folder_ + "/shots.txt";
    SimulatorProcess simulator(TARVIX_HEAD_SIM,
                               Options(GetParam(), {"--time-scale", "20", "--record", record}));
    tarvix_head::SteadyClock clock;
    const auto line = tarvix_head::OpenTransport(NameOf(GetParam(), simulator));
    // Locals are destroyed in reverse order, so the head goes before the line and the clock it was
    // given, and the simulator goes last.
    tarvix_head::MerlinHead head(*line, clock);
    EXPECT_EQ(head.Firmware(Axis::kTilt), "030300");
    EXPECT_EQ(head.CountsPerTurn(Axis::kPan), 0xE62D3u);
    head.MoveTo(Axis::kPan, 90);
    head.MoveTo(Axis::kTilt, -12.345);
    // Real time bounds the wait: if an axis never reports standing, the loop ends after 10 s and
    // the position checks fail instead of the test hanging.
    const auto deadline = clock.Now() + 10s;
    while ((head.IsMoving(Axis::kPan) || head.IsMoving(Axis::kTilt)) && clock.Now() < deadline)
        clock.SleepUntil(clock.Now() + 20ms);
    head.Shutter(true);
    head.Shutter(false);
    EXPECT_NEAR(head.PositionOf(Axis::kPan), 90, kCount);
    EXPECT_NEAR(head.PositionOf(Axis::kTilt), -12.345, kCount);
    EXPECT_EQ(simulator.Finish(), 0);

    // The record is opened only after Finish() has returned, when both shutter events have been
    // sent and answered.
    std::ifstream in(record);
    std::string header, event;
    long long time = 0;
    double pan = 0, tilt = 0;
    unsigned pan_counts = 0, tilt_counts = 0;
    // These start at 1 so that a record cut short cannot pass for standing axes: once one
    // extraction fails, the later ones leave their variables untouched.
    int pan_moving = 1, tilt_moving = 1;
    std::getline(in, header);
    EXPECT_EQ(header.rfind("# time_ms event", 0), 0u);
    in >> time >> event >> pan >> tilt >> pan_counts >> tilt_counts >> pan_moving >> tilt_moving;
    EXPECT_EQ(event, "press");
    EXPECT_NEAR(pan, 90, kCount);
    // The counts are read as decimal numbers. 90 degrees is 235701 = 0x398B5 counts above the zero
    // position 0x800000; -12.345 degrees is 32330 = 0x7E4A counts below it, which gives 0x7F81B6.
    EXPECT_EQ(pan_counts, 0x8398B5u);
    EXPECT_EQ(tilt_counts, 0x7F81B6u);
    EXPECT_EQ(pan_moving, 0);
    EXPECT_EQ(tilt_moving, 0);
    in >> time >> event;
    // The press line must have exactly the eight fields read above, or the second event would be
    // taken from the wrong column.
    EXPECT_EQ(event, "release");
}

TEST_P(HeadLine, AHeadThatFallsSilentFailsWithinTheTries) {
    // Opening the driver uses up the four answers (firmware and counts for each axis), so the
    // first command after it, :f1, meets silence.
    SimulatorProcess simulator(TARVIX_HEAD_SIM, Options(GetParam(), {"--answer-commands", "4"}));
    tarvix_head::SteadyClock clock;
    const auto line = tarvix_head::OpenTransport(NameOf(GetParam(), simulator));
    tarvix_head::MerlinHead head(*line, clock, std::nullopt, {100ms, 3, 20ms});
    const auto start = clock.Now();
    try {
        head.IsMoving(Axis::kPan);
        ADD_FAILURE() << "no failure";
    } catch (const HeadFailure& failure) {
        EXPECT_THAT(failure.what(), HasSubstr(":f1 in 3 tries; the last: no answer within 100 ms"));
    }
    // Three tries of 100 ms each must really have been waited out; a driver that gave up early
    // would fail here.
    EXPECT_GE(clock.Now() - start, 300ms);
}

TEST_P(HeadLine, ALineThatClosesIsAFailureNotAHang) {
    auto simulator = std::make_unique<SimulatorProcess>(TARVIX_HEAD_SIM, Options(GetParam(), {}));
    tarvix_head::SteadyClock clock;
    const auto line = tarvix_head::OpenTransport(NameOf(GetParam(), *simulator));
    tarvix_head::MerlinHead head(*line, clock);
    simulator->Kill();
    const auto start = clock.Now();
    // Either call may be the one that throws; the test only asks that the closed line has surfaced
    // as a HeadFailure by the second.
    EXPECT_THROW(
        {
            head.PositionOf(Axis::kPan);
            head.PositionOf(Axis::kPan); // a socket may take one write after its end
        },
        HeadFailure);
    // Leaves room for three tries of one second, the driver's usual limit, but not for a read that
    // never returns.
    EXPECT_LT(clock.Now() - start, 5s);
}

// All four pairings of line and echo, so each test above runs four times.
INSTANTIATE_TEST_SUITE_P(Lines, HeadLine,
                         ::testing::Values(LineCase{"PseudoTerminal", false, false},
                                           LineCase{"PseudoTerminalEchoed", false, true},
                                           LineCase{"Tcp", true, false},
                                           LineCase{"TcpEchoed", true, true}),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, hence no spaces or dashes.
                             return info.param.name;
                         });

TEST(HeadLines, ThatCannotBeOpenedSayWhy) {
    const std::string folder = tarvix_test::MakeTempFolder("tarvix-head-open-");
    const std::string plain = folder + "/not-a-port";
    // The temporary stream closes at the end of the statement, so an ordinary file exists before
    // it is offered as a line.
    std::ofstream(plain) << "x";
    struct Case {
        std::string name;
        const char* says;
    };
    // The cases fail at different stages: a missing path, a file that is no terminal, an address
    // without a port, a port that is not a number, and a well-formed address where nothing is
    // expected to listen on port 1.
    for (const Case& c :
         {Case{folder + "/missing", "cannot be opened"}, Case{plain, "is not a serial line"},
          Case{"tcp:127.0.0.1", "not a TCP address"},
          Case{"tcp:127.0.0.1:port", "not a TCP address"},
          Case{"tcp:127.0.0.1:1", "no connection to tcp:127.0.0.1:1"}}) {
        try {
            tarvix_head::OpenTransport(c.name);
            ADD_FAILURE() << c.name << " opened";
        } catch (const HeadFailure& failure) {
            EXPECT_THAT(failure.what(), HasSubstr(c.says)) << c.name;
        }
    }
    tarvix_test::RemoveFolder(folder);
}

TEST(HeadLines, TcpAddressesAreSplitAtTheirLastColon) {
    // The host itself holds colons, so only the last one can separate the port; the brackets are
    // dropped from the host.
    const tarvix_head::TcpAddress v6 = tarvix_head::ParseTcpAddress("tcp:[::1]:4000");
    EXPECT_TRUE(v6.valid);
    EXPECT_EQ(v6.host, "::1");
    EXPECT_EQ(v6.port, "4000");
    const tarvix_head::TcpAddress named = tarvix_head::ParseTcpAddress("tcp:head.local:23");
    EXPECT_EQ(named.host, "head.local");
    // In turn: an empty host, an empty port, a port of six digits (65535 is the highest), and two
    // names without the tcp: prefix.
    for (const char* name : {"tcp::23", "tcp:host:", "tcp:host:123456", "/dev/ttyUSB0", "COM3"})
        EXPECT_FALSE(tarvix_head::ParseTcpAddress(name).valid) << name;
}

TEST(HeadLines, TheProbeProgramReadsTheServedHead) {
    SimulatorProcess simulator(TARVIX_HEAD_SIM, {"--time-scale", "50", "--echo"});
    const std::string command = std::string(TARVIX_HEAD_PROBE) + " " + simulator.Line() + " -90";
    std::FILE* probe = ::popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, probe) != nullptr) out += buffer;
    EXPECT_EQ(::pclose(probe), 0);
    // 942803 is 0xE62D3 in decimal. The pan reads -90.0001 because -90 degrees rounds to -235701
    // counts, which is -90.000095 degrees.
    EXPECT_EQ(out, "firmware 030300 030300\ncounts 942803 942803\npan -90.0001\n");
}

} // namespace
