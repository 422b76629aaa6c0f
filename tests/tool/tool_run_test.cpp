// tarvix run against a simulated Merlin/Orion head served on a real pseudo-terminal: what the
// head really did (every press and release of the shutter, with where both axes stood, as the
// simulator records it) compared with the plan that `tarvix plan --positions` lists.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "head/merlin.h"
#include "head/steady_clock.h"
#include "head/transport.h"
#include "simulator_process.h"
#include "tool_runner.h"

namespace tarvix_tool_test {
namespace {

using tarvix_head_test::SimulatorProcess;
using ::testing::HasSubstr;

constexpr std::uint32_t kCountsPerTurn = 0xE62D3; // the simulator's, as a common head answers

// A plan of a few stops with short waits, as every test shoots it.
const std::vector<std::string> kSmallPlan = {
    "h-stopover-cnt=3",   "v-stopover-cnt=2", "v-l-angle=-20",   "v-h-angle=20",
    "exposure-time=0.02", "trigger-time=20",  "preshoot-time=0", "recover-time=0"};

struct ShutterEvent {
    long long ms = 0;
    bool pressed = false;
    double pan = 0, tilt = 0;
    std::uint32_t pan_counts = 0, tilt_counts = 0;
    bool pan_moving = false, tilt_moving = false;
};

std::vector<ShutterEvent> ReadRecord(const std::string& path) {
    std::vector<ShutterEvent> events;
    std::istringstream lines(ReadAll(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        ShutterEvent e;
        std::string what;
        int pan_moving = 0, tilt_moving = 0;
        fields >> e.ms >> what >> e.pan >> e.tilt >> e.pan_counts >> e.tilt_counts >> pan_moving >>
            tilt_moving;
        e.pressed = what == "press";
        e.pan_moving = pan_moving != 0;
        e.tilt_moving = tilt_moving != 0;
        events.push_back(e);
    }
    return events;
}

std::vector<ShutterEvent> Presses(const std::vector<ShutterEvent>& events) {
    std::vector<ShutterEvent> presses;
    for (const ShutterEvent& e : events)
        if (e.pressed) presses.push_back(e);
    return presses;
}

struct PlannedShot {
    unsigned number = 0;
    double pan = 0, tilt = 0, hold = 0;
};

std::uint32_t CountsOf(double degrees) {
    return static_cast<std::uint32_t>(0x800000 + std::lround(degrees * kCountsPerTurn / 360.0));
}

class ToolRun : public Tool {
  protected:
    // Starts a simulator with fast drives and `options` that records its shutter to
    // "record.txt".
    std::unique_ptr<SimulatorProcess> Simulator(const std::vector<std::string>& given = {}) {
        std::vector<std::string> options = {"--speed", "4000"};
        options.insert(options.end(), given.begin(), given.end());
        options.push_back("--record");
        options.push_back(Path("record.txt"));
        return std::make_unique<SimulatorProcess>(TARVIX_HEAD_SIM, options);
    }

    // A configuration file made by the tool with `settings`.
    std::string Config(const std::vector<std::string>& settings, const std::string& name) {
        std::vector<std::string> args = {"config", "set", Path(name)};
        args.insert(args.end(), settings.begin(), settings.end());
        const Result made = Run(args);
        EXPECT_EQ(made.status, 0) << made.err;
        return Path(name);
    }

    // The shots `tarvix plan` lists for `config` with `extra` options.
    std::vector<PlannedShot> Planned(const std::string& config,
                                     const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"plan",        config,          "-o", Path("plan.script"),
                                         "--positions", Path("plan.csv")};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result plan = Run(args);
        EXPECT_EQ(plan.status, 0) << plan.err;
        std::vector<PlannedShot> shots;
        std::istringstream lines(ReadAll(Path("plan.csv")));
        std::string line;
        std::getline(lines, line); // units
        std::getline(lines, line); // names
        while (std::getline(lines, line)) {
            std::vector<std::string> cells;
            std::stringstream row(line);
            for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
            if (cells.size() < 6) continue;
            PlannedShot shot;
            shot.number = static_cast<unsigned>(std::stoul(cells[0]));
            shot.pan = std::stod(cells[2]);
            shot.tilt = std::stod(cells[3]);
            shot.hold = cells[5].empty() ? 0 : std::stod(cells[5]);
            shots.push_back(shot);
        }
        return shots;
    }

    // The arguments of a run of `config` on the simulator's line, with fast drives. A head that
    // falls silent is found after three answers' time each; `answer_ms` keeps that short where
    // a test waits for it, long enough for a head under valgrind.
    std::vector<std::string> RunArgs(const std::string& config, const SimulatorProcess& sim,
                                     std::vector<std::string> extra = {},
                                     const char* answer_ms = "1000") {
        std::vector<std::string> args = {
            "run",  config,         "--head", sim.Line(),         "--pan-speed",
            "1000", "--tilt-speed", "4000",   "--answer-timeout", answer_ms};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Where a started tool's standard output or error goes, and how it is opened.
    struct Stream {
        std::string path;
        int flags;
    };

    // Starts the tool without waiting for it, its standard input the null device.
    static pid_t Spawn(const std::vector<std::string>& args, const Stream& out, const Stream& err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.path.c_str(), out.flags, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.path.c_str(), err.flags, 0600);
        std::vector<std::string> words = {TARVIX_TOOL};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, TARVIX_TOOL, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Starts the tool without waiting for it, its output in files of the test's folder.
    pid_t Start(const std::vector<std::string>& args) {
        constexpr int kNewFile = O_WRONLY | O_CREAT | O_TRUNC;
        return Spawn(args, {OutPath(), kNewFile}, {Path(".stderr"), kNewFile});
    }

    static int Wait(pid_t pid) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits up to 20 s for the record to hold `count` releases.
    bool WaitForReleases(std::size_t count) {
        for (int i = 0; i < 2000; ++i) {
            std::size_t releases = 0;
            for (const ShutterEvent& e : ReadRecord(Path("record.txt"))) releases += !e.pressed;
            if (releases >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static std::string LastLine(const std::string& text) {
        std::string trimmed = text;
        while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
        return trimmed.substr(trimmed.rfind('\n') + 1);
    }

    // "resume-shot=N" of the hibernation data beside the configuration.
    std::string HibernatedShot() {
        std::istringstream lines(ReadAll(Path("tarvix.hib")));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("resume-shot=", 0) == 0) return line.substr(12);
        return "";
    }
};

// Every planned shot once, in order, at its place within one count, both axes still, the
// shutter held at least as the plan holds it and let go before the head moves on.
void ExpectShotAsPlanned(const std::vector<ShutterEvent>& events,
                         const std::vector<PlannedShot>& planned) {
    ASSERT_EQ(events.size(), 2 * planned.size());
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const ShutterEvent& press = events[2 * i];
        const ShutterEvent& release = events[2 * i + 1];
        SCOPED_TRACE("shot " + std::to_string(planned[i].number));
        ASSERT_TRUE(press.pressed);
        ASSERT_FALSE(release.pressed);
        EXPECT_LE(std::abs(static_cast<long long>(press.pan_counts) -
                           static_cast<long long>(CountsOf(planned[i].pan))),
                  1);
        EXPECT_LE(std::abs(static_cast<long long>(press.tilt_counts) -
                           static_cast<long long>(CountsOf(planned[i].tilt))),
                  1);
        EXPECT_FALSE(press.pan_moving || press.tilt_moving);
        EXPECT_FALSE(release.pan_moving || release.tilt_moving);
        EXPECT_EQ(release.pan_counts, press.pan_counts);
        EXPECT_EQ(release.tilt_counts, press.tilt_counts);
        EXPECT_GE(release.ms - press.ms, std::llround(planned[i].hold * 1000) - 5);
    }
}

struct PlanCase {
    const char* name;
    std::vector<std::string> settings;    // over kSmallPlan
    std::vector<std::string> sim_options; // of the simulator
};

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class EveryShot : public ToolRun, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(EveryShot, IsTakenOnceAtItsPlannedPlaceWithTheAxesStill) {
    std::vector<std::string> settings = kSmallPlan;
    settings.insert(settings.end(), GetParam().settings.begin(), GetParam().settings.end());
    const std::string config = Config(settings, "shoot.cfg");
    const std::vector<PlannedShot> planned = Planned(config);
    ASSERT_FALSE(planned.empty());
    auto sim = Simulator(GetParam().sim_options);
    const Result run = Run(RunArgs(config, *sim, {"--as-shot", Path("as-shot.xml")}));
    ASSERT_EQ(run.status, 0) << run.err;
    sim->Finish();
    ExpectShotAsPlanned(ReadRecord(Path("record.txt")), planned);
    EXPECT_THAT(run.err, HasSubstr(std::to_string(planned.size()) + " shots taken"));
    // A finished run leaves nothing to resume from.
    EXPECT_TRUE(ReadAll(Path("tarvix.hib")).empty());
    // The as-shot file lists every image with the position read back.
    const std::string as_shot = ReadAll(Path("as-shot.xml"));
    EXPECT_EQ(Count(as_shot, "<pict "), planned.size());
    for (const PlannedShot& shot : planned)
        EXPECT_THAT(as_shot, HasSubstr("<pict id=\"" + std::to_string(shot.number) + "\""));
}

INSTANTIATE_TEST_SUITE_P(
    Plans, EveryShot,
    ::testing::Values(PlanCase{"Stops", {}, {}}, PlanCase{"WithEcho", {}, {"--echo"}},
                      PlanCase{"Bracketed", {"bracketing=2", "h-stopover-cnt=2"}, {}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

TEST_F(ToolRun, TheAsShotFileParsesAndGivesEachImageWhereTheHeadStood) {
    if (std::string(TARVIX_XMLLINT).empty()) GTEST_SKIP() << "xmllint not found";
    const std::string config = Config(kSmallPlan, "shoot.cfg");
    auto sim = Simulator();
    const Result run = Run(RunArgs(config, *sim, {"--as-shot", Path("as-shot.xml")}));
    ASSERT_EQ(run.status, 0) << run.err;
    sim->Finish();
    const std::string check = std::string(TARVIX_XMLLINT) + " --noout '" + Path("as-shot.xml") +
                              "' 2>'" + Path("xmllint.err") + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << ReadAll(Path("xmllint.err"));
    const std::vector<ShutterEvent> presses = Presses(ReadRecord(Path("record.txt")));
    const std::string xml = ReadAll(Path("as-shot.xml"));
    std::size_t at = 0;
    for (const ShutterEvent& press : presses) {
        at = xml.find("<position yaw=\"", at);
        ASSERT_NE(at, std::string::npos);
        const double yaw = std::stod(xml.substr(at + 15));
        const double pitch = std::stod(xml.substr(xml.find("pitch=\"", at) + 7));
        EXPECT_NEAR(yaw, press.pan, 1e-3);
        EXPECT_NEAR(pitch, press.tilt, 1e-3);
        EXPECT_NE(xml.rfind("<time>", at), std::string::npos);
        ++at;
    }
}

struct FailureCase {
    const char* name;
    std::vector<std::string> sim_options;
    const char* said;        // in the error
    const char* resume_shot; // in the resume line and the hibernation data
    std::size_t presses;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class FailedHead : public ToolRun, public ::testing::WithParamInterface<FailureCase> {};

// A head that fails ends the run with exit 3, the resume named last and kept in the
// hibernation data.
TEST_P(FailedHead, EndsTheRunWithExit3AndNamesTheResume) {
    const std::string config = Config(kSmallPlan, "shoot.cfg");
    auto sim = Simulator(GetParam().sim_options);
    const Result run = Run(RunArgs(config, *sim, {}, "300"));
    sim->Finish();
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_THAT(run.err, HasSubstr(GetParam().said));
    EXPECT_THAT(LastLine(run.err),
                MatchesRegex(std::string("resume with: tarvix run .* --from-shot ") +
                             GetParam().resume_shot));
    EXPECT_EQ(HibernatedShot(), GetParam().resume_shot);
    EXPECT_EQ(Presses(ReadRecord(Path("record.txt"))).size(), GetParam().presses);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, FailedHead,
    ::testing::Values(
        FailureCase{"SilentAtTheFourthShot", {"--silent-at-shot", "4"}, "the head failed", "4", 3},
        FailureCase{
            "RefusingToStartTheTilt", {"--refuse", ":J2=5"}, "refused :J2 with !5", "1", 0}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

struct SignalCase {
    const char* name;
    int number;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class Interrupt : public ToolRun, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Interrupt, StopsBothAxesLetsGoAndTheResumeTakesExactlyTheShotsLeft) {
    const std::string config = Config(kSmallPlan, "shoot.cfg");
    const std::vector<PlannedShot> planned = Planned(config);
    // Slow drives, so that the signal comes while the head turns to the second stop.
    auto sim = Simulator({"--speed", "60"});
    const pid_t tool = Start({"run", config, "--head", sim->Line(), "--pan-speed", "60",
                              "--tilt-speed", "60", "--as-shot", Path("as-shot.xml")});
    ASSERT_GT(tool, 0);
    ASSERT_TRUE(WaitForReleases(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(tool, GetParam().number);
    EXPECT_EQ(Wait(tool), 128 + GetParam().number) << ReadAll(Path(".stderr"));
    const std::string err = ReadAll(Path(".stderr"));
    EXPECT_THAT(LastLine(err), MatchesRegex("resume with: tarvix run .* --from-shot 2"));
    EXPECT_EQ(HibernatedShot(), "2");
    const std::vector<ShutterEvent> first = ReadRecord(Path("record.txt"));
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(first.back().pressed) << "the release is let go";
    {
        // The head stands where the stop left it, short of the second stop.
        tarvix_head::SteadyClock clock;
        const auto line = tarvix_head::OpenTransport(sim->Line());
        tarvix_head::MerlinHead head(*line, clock);
        EXPECT_FALSE(head.IsMoving(tarvix_head::Axis::kPan));
        EXPECT_FALSE(head.IsMoving(tarvix_head::Axis::kTilt));
        EXPECT_LT(head.PositionOf(tarvix_head::Axis::kPan), planned[1].pan - 1);
    }
    sim->Finish();

    // The resume, from the hibernation data, on a fresh head: the shots left and no other.
    auto resumed_sim = Simulator();
    const Result resumed =
        Run(RunArgs(config, *resumed_sim, {"--resume", "--as-shot", Path("as-shot.xml")}));
    resumed_sim->Finish();
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_THAT(resumed.err, ::testing::Not(HasSubstr("warning")));
    ExpectShotAsPlanned(ReadRecord(Path("record.txt")),
                        std::vector<PlannedShot>(planned.begin() + 1, planned.end()));
    EXPECT_TRUE(ReadAll(Path("tarvix.hib")).empty());
    // The as-shot file goes on from the broken-off run's: every image once, in order.
    const std::string as_shot = ReadAll(Path("as-shot.xml"));
    std::size_t at = 0;
    for (const PlannedShot& shot : planned) {
        at = as_shot.find("<pict id=\"" + std::to_string(shot.number) + "\"", at);
        EXPECT_NE(at, std::string::npos) << "shot " << shot.number;
    }
    EXPECT_EQ(Count(as_shot, "<pict "), planned.size());
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT},
                                           SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return info.param.name;
                         });

// A pause (op_break) waits for the user's line: Enter goes on, q stops as an interrupt does.
TEST_F(ToolRun, APauseGoesOnAtEnterAndStopsAtQ) {
    WriteAll(Path("pause.script"), "--Tarvix Operation Script--\n"
                                   "op_h-angle=10\n"
                                   "op_wait=-1\n"
                                   "op_shoot\n"
                                   "op_wait=100\n"
                                   "op_release\n"
                                   "op_break\n"
                                   "op_h-angle=20\n"
                                   "op_wait=-1\n"
                                   "op_shoot\n"
                                   "op_wait=100\n"
                                   "op_release\n");
    const struct {
        const char* answer;
        int status;
        std::size_t presses;
    } cases[] = {{"\n", 0, 2}, {"q\n", 130, 1}, {"", 130, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("answer '") + c.answer + "'");
        WriteAll(Path("answer.txt"), c.answer);
        auto sim = Simulator();
        RunOptions options;
        options.input = Path("answer.txt");
        const Result run = Run({"run", "--script", Path("pause.script"), "--head", sim->Line(),
                                "--pan-speed", "4000", "--tilt-speed", "1000"},
                               options);
        sim->Finish();
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_THAT(run.err, HasSubstr("press Enter to go on"));
        EXPECT_EQ(Presses(ReadRecord(Path("record.txt"))).size(), c.presses);
    }
}

// On a terminal the progress is one line rewritten in place.
TEST_F(ToolRun, OnATerminalTheProgressLineIsRewrittenInPlace) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const std::string config = Config(kSmallPlan, "shoot.cfg");
    auto sim = Simulator();
    const pid_t pid =
        Spawn(RunArgs(config, *sim), {"/dev/null", O_WRONLY}, {terminal, O_RDWR | O_NOCTTY});
    ASSERT_GT(pid, 0);
    // The terminal is read while the tool writes, so that it never waits on a full buffer;
    // once it has ended, what it left is read to the end.
    std::string seen;
    auto read_some = [&seen, master](int wait_ms) {
        pollfd entry{master, POLLIN, 0};
        if (poll(&entry, 1, wait_ms) <= 0 || (entry.revents & POLLIN) == 0) return false;
        char chunk[4096];
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0) return false;
        seen.append(chunk, static_cast<std::size_t>(got));
        return true;
    };
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) read_some(50);
    while (read_some(0)) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    close(master);
    sim->Finish();
    for (int shot = 1; shot <= 6; ++shot)
        EXPECT_THAT(seen, HasSubstr("\r\033[Kshot " + std::to_string(shot) + " of 6, tile"));
    EXPECT_THAT(seen, ::testing::Not(HasSubstr("tarvix: shot ")));
    EXPECT_THAT(seen, HasSubstr("6 shots taken"));
}

TEST_F(ToolRun, OpsTheHeadCannotDoAreNamedByLineBeforeAnyPortIsOpened) {
    WriteAll(Path("zoom.script"), "--Tarvix Operation Script--\n"
                                  "op_h-angle=10\n"
                                  "op_zoom-angle=20\n"
                                  "op_wait=-1\n"
                                  "op_focus-pos=3\n"
                                  "op_shoot\n");
    const Result run =
        Run({"run", "--script", Path("zoom.script"), "--head", Path("no-such-port")});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("zoom.script:3: op_zoom-angle"));
    EXPECT_THAT(run.err, HasSubstr("zoom.script:5: op_focus-pos"));
    EXPECT_THAT(run.err, HasSubstr("nothing was moved"));
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("no-such-port")));
}

TEST_F(ToolRun, ADryRunTellsWhatTheRunWouldTakeAndWritesNoHibernation) {
    const std::string config = Config(kSmallPlan, "shoot.cfg");
    const Result run = Run({"run", config, "--dry-run", "--pan-speed", "30", "--tilt-speed", "30"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(
        run.err,
        MatchesRegex(
            "(.|\n)*dry run: the run would take [0-9:]+ \\([0-9.]+ s\\) for 6 shots(.|\n)*"));
    EXPECT_TRUE(ReadAll(Path("tarvix.hib")).empty());
}

// A resumed run's progress numbers its tiles as the whole plan does, a sweep's images each a
// tile as the summary counts them.
TEST_F(ToolRun, AResumedRunsProgressKeepsTheWholePlansTileNumbers) {
    struct Case {
        const char* setting;
        const char* from_shot;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"bracketing=2",
         "8",
         {"shot 7 of 12, tile 4 of 6 (", "shot 8 of 12, tile 4 of 6 (",
          "shot 9 of 12, tile 5 of 6 (", "shot 12 of 12, tile 6 of 6 ("}},
        {"quickshot=true", "5", {"shot 4 of 6, tile 4 of 6 ("}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        std::vector<std::string> settings = kSmallPlan;
        settings.push_back(c.setting);
        const Result run =
            Run({"run", Config(settings, "shoot.cfg"), "--dry-run", "--from-shot", c.from_shot});
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& line : c.lines) EXPECT_THAT(run.err, HasSubstr("tarvix: " + line));
        EXPECT_THAT(run.err, ::testing::Not(HasSubstr("tile 1 of")));
    }
}

// With the lens, given by its options or stored in the configuration, the as-shot file's
// header is the plan's own Papywizard header.
TEST_F(ToolRun, WithTheLensTheAsShotHeaderIsThePlans) {
    const struct {
        const char* name;
        std::vector<std::string> stored;  // lens lines of the configuration
        std::vector<std::string> options; // of both plan and run
    } cases[] = {
        {"options", {}, {"--focal", "24", "--sensor", "36x24"}},
        {"stored", {"focal=24", "sensor=36x24", "orientation=portrait"}, {}},
        {"stored under an option", {"focal=50", "sensor=36x24"}, {"--focal", "24"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> settings = kSmallPlan;
        settings.insert(settings.end(), c.stored.begin(), c.stored.end());
        const std::string config = Config(settings, "shoot.cfg");
        std::vector<std::string> plan = {"plan",         config,          "-o", Path("plan.script"),
                                         "--papywizard", Path("plan.xml")};
        plan.insert(plan.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(plan).status, 0);
        std::vector<std::string> run = {"run", config, "--dry-run", "--as-shot",
                                        Path("as-shot.xml")};
        run.insert(run.end(), c.options.begin(), c.options.end());
        const Result shot = Run(run);
        ASSERT_EQ(shot.status, 0) << shot.err;
        const std::string planned = ReadAll(Path("plan.xml"));
        const std::string taken = ReadAll(Path("as-shot.xml"));
        for (const char* element : {"<camera>", "<lens ", "<mosaic>", "<cameraOrientation>"}) {
            const std::size_t from = planned.find(element);
            ASSERT_NE(from, std::string::npos) << element;
            const std::string part = planned.substr(from, planned.find("</", from) - from);
            EXPECT_THAT(taken, HasSubstr(part));
        }
        EXPECT_THAT(taken, HasSubstr("<focal>24</focal>"));
        EXPECT_EQ(Count(taken, "<pict "), 6u);
    }
}

// The as-shot file is written by the safe-file rules: it never replaces a file the run reads,
// and a resume refuses to go on from a file it did not write, before anything moves.
TEST_F(ToolRun, TheAsShotFileReplacesNoInputAndAResumeGoesOnOnlyFromItsOwn) {
    const std::string config = Config(kSmallPlan, "shoot.cfg");
    const std::string before = ReadAll(config);
    const Result over = Run({"run", config, "--dry-run", "--as-shot", config});
    EXPECT_EQ(over.status, 0) << over.err;
    EXPECT_THAT(over.err, HasSubstr("would replace the configuration"));
    EXPECT_EQ(ReadAll(config), before);

    WriteAll(Path("notes.xml"), "<notes>keep me</notes>\n");
    const Result resumed =
        Run({"run", config, "--dry-run", "--from-shot", "3", "--as-shot", Path("notes.xml")});
    EXPECT_EQ(resumed.status, 2);
    EXPECT_THAT(resumed.err, HasSubstr("no shooting file that tarvix run wrote"));
    EXPECT_EQ(ReadAll(Path("notes.xml")), "<notes>keep me</notes>\n");
}

// Without a configuration the run is that of a new one, as `config defaults` writes it: its
// trigger time of 0.2 s lets go of the release well before the default 1 s exposure ends,
// where the library's own default would hold it for the whole exposure.
TEST_F(ToolRun, WithoutAConfigurationTheReleaseIsHeldForTheNewConfigurationsTriggerTime) {
    auto sim = Simulator();
    const Result run =
        Run({"run", "--head", sim->Line(), "--pan-speed", "1000", "--tilt-speed", "4000", "--set",
             "h-stopover-cnt=2", "--set", "v-stopover-cnt=1", "--set", "preshoot-time=0", "--set",
             "recover-time=0", "--set", "hibernatefile="});
    sim->Finish();
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<ShutterEvent> events = ReadRecord(Path("record.txt"));
    ASSERT_EQ(Presses(events).size(), 2u);
    for (std::size_t i = 0; i + 1 < events.size(); i += 2) {
        ASSERT_TRUE(events[i].pressed && !events[i + 1].pressed);
        const long long held = events[i + 1].ms - events[i].ms;
        EXPECT_GE(held, 150) << "shot " << i / 2 + 1;
        EXPECT_LT(held, 700) << "shot " << i / 2 + 1;
    }
}

TEST_F(ToolRun, WithoutAHeadOrAPortTheRunIsAUsageError) {
    const Result run = Run({"run"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("--head"));
}

// A negative debuglevel would have the library empty the log first: the run appends instead,
// for the file is one the configuration chose, not the user.
TEST_F(ToolRun, TheRunsEventsAreAppendedToTheConfigurationsLogFileBesideIt) {
    std::vector<std::string> settings = kSmallPlan;
    settings.push_back("debuglevel=-1");
    settings.push_back("logfile=run.log");
    const std::string config = Config(settings, "shoot.cfg");
    WriteAll(Path("run.log"), "an earlier run\n");
    auto sim = Simulator();
    const Result run = Run(RunArgs(config, *sim));
    sim->Finish();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("appended to the log file '" + Path("run.log") + "'"));
    const std::string log = ReadAll(Path("run.log"));
    EXPECT_EQ(log.rfind("an earlier run\n", 0), 0u) << log;
    EXPECT_THAT(log, HasSubstr("tarvix run: start"));
    EXPECT_EQ(Count(log, " taken at pan "), 6u);
    EXPECT_THAT(log, HasSubstr("tarvix run: finished: 6 shots"));
}

// A configuration from someone else must not choose which of the user's files a run writes.
TEST_F(ToolRun, AFileTheConfigurationNamesOutsideItsFolderIsRefusedBeforeAnythingMoves) {
    struct Case {
        const char* setting;
        const char* key;
    };
    const Case cases[] = {
        {"logfile=../run.log", "logfile"},
        {"logfile=/tmp/run.log", "logfile"},
        {"logfile=.bashrc", "logfile"},
        {"hibernatefile=sub/x.hib", "hibernatefile"},
        {"hibernatefile=.profile", "hibernatefile"},
        {"hibernatefile=C:x.hib", "hibernatefile"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> settings = kSmallPlan;
        settings.push_back(c.setting);
        const std::string config = Config(settings, "shoot.cfg");
        auto sim = Simulator();
        const Result run = Run(RunArgs(config, *sim));
        sim->Finish();
        EXPECT_EQ(run.status, 2) << c.setting;
        EXPECT_THAT(run.err, HasSubstr(std::string(c.key) + " '")) << c.setting;
        EXPECT_THAT(run.err, HasSubstr("only a plain file name beside the configuration"));
        EXPECT_TRUE(Presses(ReadRecord(Path("record.txt"))).empty()) << c.setting;
    }
}

TEST_F(ToolRun, AResumeOfAChangedConfigurationIsRefused) {
    const std::string config = Config(kSmallPlan, "shoot.cfg");
    auto sim = Simulator({"--silent-at-shot", "2"});
    EXPECT_EQ(Run(RunArgs(config, *sim, {}, "300")).status, 3);
    sim->Finish();
    Config({"h-stopover-cnt=5"}, "shoot.cfg");
    auto again = Simulator();
    const Result resumed = Run(RunArgs(config, *again, {"--resume"}));
    again->Finish();
    EXPECT_EQ(resumed.status, 2);
    EXPECT_THAT(resumed.err, HasSubstr("the configuration was changed since"));
    EXPECT_TRUE(Presses(ReadRecord(Path("record.txt"))).empty());
}

// Quickshot rows resumed on a head freshly started: each image taken as the pan passes its
// planned place in its row's direction (polled, so at most a poll's travel beyond it), each
// row begun where the whole plan begins it.
TEST_F(ToolRun, ResumedQuickshotRowsAreShotWhereThePlanHasThem) {
    std::vector<std::string> settings = kSmallPlan;
    settings.insert(settings.end(), {"quickshot=true", "trigger-time=0.01", "v-stopover-cnt=3"});
    const std::string config = Config(settings, "shoot.cfg");
    const std::vector<PlannedShot> planned = Planned(config);
    ASSERT_EQ(planned.size(), 9u);
    auto sim = Simulator({"--speed", "360"});
    const Result run = Run({"run", config, "--head", sim->Line(), "--pan-speed", "360",
                            "--tilt-speed", "360", "--from-shot", "5"});
    sim->Finish();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("resuming at shot 4"));
    const std::vector<ShutterEvent> presses = Presses(ReadRecord(Path("record.txt")));
    ASSERT_EQ(presses.size(), 6u);
    for (std::size_t i = 0; i < presses.size(); ++i) {
        const PlannedShot& shot = planned[3 + i];
        SCOPED_TRACE("shot " + std::to_string(shot.number));
        // The plan's second row sweeps back from 360, its third forth from 0.
        const double beyond = i < 3 ? shot.pan - presses[i].pan : presses[i].pan - shot.pan;
        EXPECT_GE(beyond, -0.05) << "at pan " << presses[i].pan << ", planned " << shot.pan;
        EXPECT_LE(beyond, 40) << "at pan " << presses[i].pan << ", planned " << shot.pan;
        EXPECT_NEAR(presses[i].tilt, shot.tilt, 0.01);
    }
}

// A preset of the shipped file is shot at the places `plan --preset` lists; a run broken off
// goes on from its hibernation data only with that preset as it was.
TEST_F(ToolRun, APresetIsShotWholeAndResumedOnlyWithTheSamePreset) {
    const std::string config = Config(kSmallPlan, "shoot.cfg");
    const std::string presets = Path("presets.xml");
    const std::string original = ReadAll(kExamples + "presets.xml");
    WriteAll(presets, original);
    const std::vector<std::string> preset = {"--preset", presets, "--preset-name",
                                             "Fisheye 4@0 + Z + N"};
    const std::vector<PlannedShot> planned = Planned(config, preset);
    ASSERT_EQ(planned.size(), 6u);
    // A script runs as it is: a preset beside it is refused before any port is opened.
    const Result both = Run({"run", "--script", Path("plan.script"), "--preset", presets, "--head",
                             Path("no-such-port")});
    EXPECT_EQ(both.status, 2);
    EXPECT_THAT(both.err, HasSubstr("--preset: give it or --script, not both"));
    {
        auto sim = Simulator();
        const Result run = Run(RunArgs(config, *sim, preset));
        sim->Finish();
        ASSERT_EQ(run.status, 0) << run.err;
        ExpectShotAsPlanned(ReadRecord(Path("record.txt")), planned);
    }
    // Broken off at the third shot.
    std::vector<std::string> with_as_shot = preset;
    with_as_shot.insert(with_as_shot.end(), {"--as-shot", Path("as-shot.xml")});
    {
        auto sim = Simulator({"--silent-at-shot", "3"});
        const Result run = Run(RunArgs(config, *sim, with_as_shot, "300"));
        sim->Finish();
        ASSERT_EQ(run.status, 3) << run.err;
        EXPECT_THAT(LastLine(run.err),
                    MatchesRegex(".* --preset .*presets.xml --preset-name 'Fisheye 4@0 \\+ Z "
                                 "\\+ N' .*--from-shot 3"));
        EXPECT_EQ(HibernatedShot(), "3");
    }
    // The file with the first `what` after `after` turned into `with`.
    const auto edited = [&original](const char* after, const std::string& what, const char* with) {
        std::string text = original;
        const std::size_t at = text.find(what, text.find(after));
        EXPECT_NE(at, std::string::npos) << what;
        return at == std::string::npos ? text : text.replace(at, what.size(), with);
    };
    // Resumed with another preset, a changed one, or none: each refused before anything moves.
    const struct {
        const char* name;
        std::string file; // what the preset file holds for the resume
        std::vector<std::string> options;
        const char* said;
    } refusals[] = {
        {"another preset",
         original,
         {"--preset", presets, "--preset-name", "6@0 + Z + N"},
         "are not of this run: it is of the preset 'Fisheye 4@0 + Z + N'"},
        {"the preset changed", edited("Fisheye 4@0", "yaw=\"90.\"", "yaw=\"95.\""), preset,
         "are not of this run: the preset 'Fisheye 4@0 + Z + N' of '"},
        {"no preset", original, {}, "it is of the preset file '"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        WriteAll(presets, c.file);
        std::vector<std::string> options = c.options;
        options.push_back("--resume");
        auto again = Simulator();
        const Result resumed = Run(RunArgs(config, *again, options));
        again->Finish();
        EXPECT_EQ(resumed.status, 2) << resumed.err;
        EXPECT_THAT(resumed.err, HasSubstr(c.said));
        EXPECT_TRUE(Presses(ReadRecord(Path("record.txt"))).empty());
        EXPECT_EQ(HibernatedShot(), "3");
    }
    // A change to another preset of the file leaves this one's plan, and its resume, as it was:
    // the shots left, and one as-shot file of the whole preset.
    WriteAll(presets, edited("Fisheye 3@0", "yaw=\"120.\"", "yaw=\"125.\""));
    with_as_shot.push_back("--resume");
    auto again = Simulator();
    const Result resumed = Run(RunArgs(config, *again, with_as_shot));
    again->Finish();
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    ExpectShotAsPlanned(ReadRecord(Path("record.txt")),
                        std::vector<PlannedShot>(planned.begin() + 2, planned.end()));
    EXPECT_TRUE(ReadAll(Path("tarvix.hib")).empty());
    const std::string as_shot = ReadAll(Path("as-shot.xml"));
    EXPECT_EQ(Count(as_shot, "<pict "), 6u);
    EXPECT_THAT(as_shot, HasSubstr("<shooting mode=\"preset\">"));
    EXPECT_THAT(as_shot, HasSubstr("<preset name=\"Fisheye 4@0 + Z + N\"/>"));
}

} // namespace
} // namespace tarvix_tool_test
