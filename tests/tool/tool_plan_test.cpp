// Plans as the tarvix program shows them: the summary, the positions file, the picture and the
// notes of a resumed run, for stop-and-shoot and sweep plans.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <thread>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace {

using namespace tarvix_tool_test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kExample = kExamples + "panorama.cfg";

const std::string kCsvHead = "# pan and tilt in degrees (pan positive clockwise seen from above; "
                             "tilt positive up); exposure and hold in seconds\n"
                             "shot,kind,pan,tilt,exposure,hold,bracket\n";

std::vector<std::string> PlanOf(const std::vector<std::string>& settings,
                                const std::vector<std::string>& more) {
    std::vector<std::string> args = {"plan", kExample};
    for (const std::string& setting : settings) args.insert(args.end(), {"--set", setting});
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         from = end + 1, end = text.find('\n', from))
        lines.push_back(text.substr(from, end - from));
    return lines;
}

struct ModeCase {
    const char* name;
    std::vector<std::string> settings; // on the example's three rows of eight
    std::string totals;                // of the summary
    std::string subtitle;              // of the picture
    std::vector<std::string> csv;      // the first rows of the positions file
    std::string least;                 // the summary's least run time
    std::string err;                   // the notes on the example's settings the plan sets aside
};

const std::string kBracketingUnused =
    "tarvix: note: quickshot=true takes one image at each place: bracketing=3 is not used\n";

// Each sweep counts the images it takes, and lists them where it takes them.
TEST_F(Tool, EveryViewCountsTheImagesOfTheSweeps) {
    const std::vector<ModeCase> cases = {
        {"stop and shoot",
         {},
         "tiles           24\nshots           72\npasses          1\n",
         "24 tiles, 72 shots, 1 pass",
         {"1,stop,0,-30,1,1,1", "2,stop,0,-30,0.5,0.5,2", "3,stop,0,-30,2,2,3"},
         "0:03:24 (204 s)",
         ""},
        {"quickshot rows",
         {"quickshot=true"},
         "tiles           24\nshots           24\nsweeps          3\npasses          1\n",
         "24 tiles, 24 shots, 3 sweeps, 1 pass",
         {"1,sweep,0,-30,1,,1", "2,sweep,45,-30,1,,1"},
         "the sweeps' time needs --pan-speed",
         kBracketingUnused},
        {"quickshot rows, half circle",
         {"quickshot=true", "h-angle=180", "h-stopover-cnt=4"},
         "tiles           12\nshots           12\nsweeps          3\n",
         "12 tiles, 12 shots, 3 sweeps",
         {"1,sweep,22.5,-30,1,,1", "2,sweep,67.5,-30,1,,1", "3,sweep,112.5,-30,1,,1",
          "4,sweep,157.5,-30,1,,1", "5,sweep,157.5,0,1,,1"},
         "the sweeps' time needs --pan-speed",
         kBracketingUnused},
        {"quickshot columns",
         {"quickshot=true", "columnwise=true"},
         "tiles           24\nshots           24\nsweeps          8\n",
         "24 tiles, 24 shots, 8 sweeps",
         {"1,sweep,0,-30,1,,1", "2,sweep,0,0,1,,1", "3,sweep,0,30,1,,1", "4,sweep,45,30,1,,1"},
         "the sweeps' time needs --tilt-speed",
         kBracketingUnused},
        {"twister, twice",
         {"twister=true", "repetitions=1"},
         "tiles           48\nshots           48\nsweeps          2\npasses          2\n",
         "48 tiles, 48 shots, 2 sweeps, 2 passes",
         {"1,sweep,0,-30,1,,1", "2,sweep,45,-30,1,,1"},
         "the sweeps' time needs --pan-speed and --tilt-speed",
         "tarvix: note: twister=true takes one image at each place: bracketing=3 is not used\n"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run(PlanOf(
            c.settings, {"--summary", "--positions", Path("p.csv"), "--svg", Path("p.svg")}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_THAT(r.out, HasSubstr(c.totals));
        EXPECT_THAT(r.out, HasSubstr("least run time  " + c.least + "\n"));
        EXPECT_THAT(r.out, HasSubstr(c.err.empty() ? "" : "\nnote            " + c.err.substr(14)));
        const std::string csv = ReadAll(Path("p.csv"));
        EXPECT_THAT(csv, StartsWith(kCsvHead));
        const std::vector<std::string> rows = Lines(csv);
        ASSERT_GE(rows.size(), 2 + c.csv.size());
        EXPECT_EQ(std::vector<std::string>(rows.begin() + 2, rows.begin() + 2 + c.csv.size()),
                  c.csv);
        const std::string svg = ReadAll(Path("p.svg"));
        EXPECT_THAT(svg, HasSubstr(c.subtitle));
        EXPECT_THAT(svg, HasSubstr("least run time " + c.least.substr(0, c.least.find(" ("))));
        const std::size_t shots = rows.size() - 2;
        EXPECT_EQ(Count(svg, "<circle class=\"shot"), shots) << "a mark a shot";
        if (std::string(TARVIX_XMLLINT).empty()) continue;
        const std::string lint = std::string(TARVIX_XMLLINT) + " --noout '" + Path("p.svg") + "'";
        EXPECT_EQ(std::system(lint.c_str()), 0);
    }
}

// The nominal exposure is exposure-time times a power of two, exactly; the hold is what the
// release timing makes of it (whole milliseconds, at least 0.1 s).
TEST_F(Tool, PositionsGiveTheNominalExposureAndTheHoldApart) {
    const Result r =
        Run(PlanOf({"bracketing=5", "bracketing_order=1", "bracketing_step=3", "exposure-time=0.25",
                    "trigger-time=0.2", "h-stopover-cnt=2", "v-stopover-cnt=1"},
                   {"--positions", Path("p.csv"), "-o", Path("p.script")}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(Path("p.csv")), kCsvHead + "1,stop,0,0,0.0625,0.1,1\n"
                                                 "2,stop,0,0,0.125,0.125,2\n"
                                                 "3,stop,0,0,0.25,0.249,3\n"
                                                 "4,stop,0,0,0.5,0.5,4\n"
                                                 "5,stop,0,0,1,1,5\n"
                                                 "6,stop,180,0,0.0625,0.1,1\n"
                                                 "7,stop,180,0,0.125,0.125,2\n"
                                                 "8,stop,180,0,0.25,0.249,3\n"
                                                 "9,stop,180,0,0.5,0.5,4\n"
                                                 "10,stop,180,0,1,1,5\n");
}

struct ResumeCase {
    const char* name;
    std::vector<std::string> settings;
    std::string from;
    std::string note;     // on standard error, whole; empty for none
    std::string first;    // row of the positions file
    std::size_t shots;    // rows of the positions file
    std::string moves_to; // the resumed script's first moves
};

// A resume starts at the first shot of what takes the shot asked for, and says so when that
// is an earlier shot; the positions keep the full plan's numbers.
TEST_F(Tool, AResumeStartsWhereTheShotCanBeTakenAndSaysWhy) {
    const std::string sweep_note = ": a sweep cannot start in its middle\n";
    const std::vector<ResumeCase> cases = {
        {"bracketed tile",
         {},
         "41",
         "tarvix: note: resuming at shot 40, the first exposure of the tile that holds shot 41: "
         "a tile's bracketed series is shot again from its start\n",
         "40,stop,225,0,1,1,1",
         33,
         "op_v-angle=0.000000\r\nop_h-angle=225.000000\r\n"},
        {"first exposure", {}, "40", "", "40,stop,225,0,1,1,1", 33, ""},
        {"quickshot row",
         {"quickshot=true", "bracketing=1"},
         "12",
         "tarvix: note: resuming at shot 9, the first image of the quickshot row that holds "
         "shot 12" +
             sweep_note,
         "9,sweep,360,0,1,,1",
         16,
         "op_v-angle=0.000000\r\nop_h-angle=360.000000\r\n"},
        {"quickshot column",
         {"quickshot=true", "columnwise=true", "bracketing=1"},
         "5",
         "tarvix: note: resuming at shot 4, the first image of the quickshot column that holds "
         "shot 5" +
             sweep_note,
         "4,sweep,45,30,1,,1",
         21,
         "op_v-angle=30.000000\r\nop_h-angle=45.000000\r\n"},
        {"twister",
         {"twister=true", "repetitions=1", "bracketing=1"},
         "30",
         "tarvix: note: resuming at shot 25, the first image of the twister sweep that holds "
         "shot 30" +
             sweep_note,
         "25,sweep,0,-30,1,,1",
         24,
         "op_v-angle=-30.000000\r\nop_h-angle=0.000000\r\n"},
    };
    for (const ResumeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run(PlanOf(c.settings, {"--from-shot", c.from, "--positions",
                                                 Path("p.csv"), "-o", Path("p.script")}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.note);
        const std::vector<std::string> rows = Lines(ReadAll(Path("p.csv")));
        ASSERT_EQ(rows.size(), 2 + c.shots);
        EXPECT_EQ(rows[2], c.first);
        EXPECT_THAT(ReadAll(Path("p.script")), HasSubstr("op_wait=-1\r\n" + c.moves_to));
    }

    const Result beyond = Run(PlanOf({"twister=true", "bracketing=1"}, {"--from-shot", "25"}));
    EXPECT_EQ(beyond.status, 2);
    EXPECT_EQ(beyond.err, "tarvix: --from-shot 25: the plan has shots 1 to 24\n");
    EXPECT_EQ(beyond.out, "");
}

// The grid fit gives for 24 mm on 36 x 24 over the sphere, and the lens options.
const std::vector<std::string> kSphere24 = {"h-angle=360",      "h-stopover-cnt=8",
                                            "v-l-angle=-90",    "v-h-angle=90",
                                            "v-stopover-cnt=6", "tilecount-reduction=false"};
const std::vector<std::string> kLens24 = {"--focal", "24", "--sensor", "36x24"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With the drives' speeds the least run time of a sweep plan is its waits (1.5 s here) and what
// its sweeps' angles take at the drive's speed times its factor; a pan sweep of the full circle
// is 360 degrees.
TEST_F(Tool, TheLeastRunTimeOfASweepPlanComesFromTheSweepsAngles) {
    struct Case {
        std::vector<std::string> settings, speeds;
        std::string least;
    };
    const std::vector<Case> cases = {
        {{"quickshot=true"}, {"--pan-speed", "30"}, "0:00:13 (13.5 s)"},
        {{"quickshot=true"}, {"--pan-speed", "60"}, "0:00:07 (7.5 s)"},
        {{"quickshot=true", "h_speed=0.5"}, {"--pan-speed", "30"}, "0:00:25 (25.5 s)"},
        {{"quickshot=true", "h-angle=180"}, {"--pan-speed", "30"}, "0:00:07 (7.5 s)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"plan", "--summary"};
        for (const std::string& setting : c.settings) args.insert(args.end(), {"--set", setting});
        args.insert(args.end(), c.speeds.begin(), c.speeds.end());
        const Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("least run time  " + c.least +
                                     " with the sweeps at the drives' speeds\n"));
    }
}

// A setting that the plan sets aside is named, in the summary and on standard error alike; the
// plan is the one the library makes of it.
TEST_F(Tool, SettingsThePlanDoesNotUseAreNamed) {
    WriteAll(Path("pan-only.asm"), "horizontal_drive = 1\n");
    WriteAll(Path("tilt-only.asm"), "vertical_drive = 1\n");
    struct Case {
        const char* name;
        std::vector<std::string> settings, more;
        std::vector<std::string> notes;
        std::string shots;
    };
    const std::string twister_wins = "twister=true wins over quickshot=true: the plan sweeps "
                                     "each pass as one twister, and quickshot is not used";
    const std::vector<Case> cases = {
        {"all used", {}, {}, {}, "72"},
        {"quickshot drops the bracketing",
         {"quickshot=true"},
         {},
         {"quickshot=true takes one image at each place: bracketing=3 is not used"},
         "24"},
        {"twister wins",
         {"quickshot=true", "twister=true", "bracketing=1"},
         {},
         {twister_wins},
         "24"},
        {"twister wins and drops the bracketing",
         {"quickshot=true", "twister=true"},
         {},
         {twister_wins, "twister=true takes one image at each place: bracketing=3 is not used"},
         "24"},
        {"no tilt drive",
         {"bracketing=1"},
         {"--assembly", Path("pan-only.asm")},
         {"the assembly has no tilt drive (vertical_drive): the rows of v-stopover-cnt=3 "
          "collapse to one"},
         "8"},
        {"one row on a head without a tilt drive",
         {"bracketing=1", "v-stopover-cnt=1"},
         {"--assembly", Path("pan-only.asm")},
         {},
         "8"},
        {"no pan drive",
         {"bracketing=1"},
         {"--assembly", Path("tilt-only.asm")},
         {"the assembly has no pan drive (horizontal_drive): the columns of h-stopover-cnt=8 "
          "collapse to one"},
         "3"},
        {"twister on one row is a quickshot",
         {"twister=true", "v-stopover-cnt=1"},
         {},
         {"with one row, twister=true becomes quickshot=true, which sweeps the row",
          "quickshot=true takes one image at each place: bracketing=3 is not used"},
         "8"},
        {"twister on rows of one tilt is a quickshot",
         {"twister=true", "bracketing=1", "v-l-angle=20", "v-h-angle=20"},
         {},
         {"with one row, twister=true becomes quickshot=true, which sweeps the row"},
         "8"},
        {"twister with a twisting limit",
         {"twister=true", "bracketing=1", "h-limit=90"},
         {},
         {"h-limit=90 limits the twisting: twister=true is not used"},
         "24"},
        {"twister without a pan drive",
         {"twister=true", "bracketing=1"},
         {"--assembly", Path("tilt-only.asm")},
         {"the assembly has no pan drive (horizontal_drive): twister=true is not used",
          "the assembly has no pan drive (horizontal_drive): the columns of h-stopover-cnt=8 "
          "collapse to one"},
         "3"},
        {"twister without a tilt drive",
         {"twister=true", "bracketing=1"},
         {"--assembly", Path("pan-only.asm")},
         {"the assembly has no tilt drive (vertical_drive): twister=true is not used",
          "the assembly has no tilt drive (vertical_drive): the rows of v-stopover-cnt=3 "
          "collapse to one"},
         "8"},
        {"twister with a twisting limit and without a pan drive",
         {"twister=true", "bracketing=1", "h-limit=90"},
         {"--assembly", Path("tilt-only.asm")},
         {"h-limit=90 limits the twisting and the assembly has no pan drive (horizontal_drive): "
          "twister=true is not used",
          "the assembly has no pan drive (horizontal_drive): the columns of h-stopover-cnt=8 "
          "collapse to one"},
         "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run(PlanOf(c.settings, Joined(c.more, {"--summary"})));
        ASSERT_EQ(r.status, 0) << r.err;
        std::string err, summary;
        for (const std::string& note : c.notes) {
            err += "tarvix: note: " + note + "\n";
            summary += "note            " + note + "\n";
        }
        EXPECT_EQ(r.err, err);
        EXPECT_THAT(r.out, HasSubstr("\nshots           " + c.shots + "\n"));
        const std::string tail = r.out.substr(r.out.find("least run time"));
        EXPECT_EQ(tail.substr(tail.find('\n') + 1), summary);
    }
}

// A resumed run is judged, drawn and projected as the whole panorama: the shots before the
// resume count as taken, the picture and the summary keep the whole plan's numbers and mark what
// is left, and the project names every image as the card numbers it.
TEST_F(Tool, AResumedRunShowsTheWholePanoramaAndWhatIsLeft) {
    struct Case {
        const char* name;
        std::vector<std::string> settings, more;
        std::string left;   // of the summary
        std::size_t taken;  // tiles greyed in the picture
        std::string number; // in the picture, of the first tile left (a sweep is one)
        std::vector<std::pair<std::size_t, std::string>> names; // of the project's images
    };
    const std::vector<Case> cases = {
        {"within a row",
         Joined(kSphere24, {"bracketing=1"}),
         {"--from-shot", "5"},
         "tiles 5 to 34, shots 5 to 34",
         4,
         "5",
         {{0, "IMG_0001.JPG"}, {4, "IMG_0005.JPG"}, {33, "IMG_0034.JPG"}}},
        {"the counter moved on",
         Joined(kSphere24, {"bracketing=1"}),
         {"--from-shot", "5", "--first-image", "120", "--resume-image", "7001"},
         "tiles 5 to 34, shots 5 to 34",
         4,
         "5",
         {{0, "IMG_0120.JPG"}, {3, "IMG_0123.JPG"}, {4, "IMG_7001.JPG"}, {33, "IMG_7030.JPG"}}},
        {"the card's numbers wrap past 9999 to 1",
         Joined(kSphere24, {"bracketing=1"}),
         {"--from-shot", "5", "--first-image", "9990"},
         "tiles 5 to 34, shots 5 to 34",
         4,
         "5",
         {{0, "IMG_9990.JPG"}, {9, "IMG_9999.JPG"}, {10, "IMG_0001.JPG"}, {33, "IMG_0024.JPG"}}},
        {"the counter moved on and wraps",
         Joined(kSphere24, {"bracketing=1"}),
         {"--from-shot", "5", "--resume-image", "9999"},
         "tiles 5 to 34, shots 5 to 34",
         4,
         "5",
         {{3, "IMG_0004.JPG"}, {4, "IMG_9999.JPG"}, {5, "IMG_0001.JPG"}, {33, "IMG_0029.JPG"}}},
        {"within a bracketed tile",
         Joined(kSphere24, {"bracketing=3"}),
         {"--from-shot", "5"},
         "tiles 2 to 34, shots 4 to 102",
         1,
         "2",
         {{2, "IMG_0003.JPG"}, {3, "IMG_0004.JPG"}, {101, "IMG_0102.JPG"}}},
        {"within a quickshot row",
         Joined(kSphere24, {"quickshot=true", "bracketing=1"}),
         {"--from-shot", "12"},
         "tiles 10 to 34, shots 10 to 34",
         2,
         "3",
         {{9, "IMG_0010.JPG"}, {33, "IMG_0034.JPG"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Run(PlanOf(
            c.settings,
            Joined(kLens24, Joined(c.more, {"--summary", "--check", "--svg", Path("p.svg"), "--pto",
                                            Path("p.pto"), "-o", Path("p.script")}))));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find("gap"), std::string::npos) << r.err;
        EXPECT_THAT(r.out, HasSubstr("rows            6\n"));
        EXPECT_THAT(r.out, HasSubstr("gaps            none\n"));
        EXPECT_THAT(r.out, HasSubstr("\nleft            " + c.left + "\n"));
        const std::string svg = ReadAll(Path("p.svg"));
        EXPECT_EQ(Count(svg, "<g class=\"tile taken\">"), c.taken);
        EXPECT_THAT(svg, HasSubstr("grey: tiles shot before the resume"));
        // The first tile left keeps its number in the whole plan.
        const std::string first_tile = c.left.substr(6, c.left.find(' ', 6) - 6);
        const std::size_t shots_at = c.left.find("shots ") + 6;
        const std::string first_shot = c.left.substr(shots_at, c.left.rfind(" to ") - shots_at);
        EXPECT_THAT(svg, HasSubstr("; left from shot " + first_shot + ": tiles " + first_tile));
        const std::size_t first_left = svg.find("<g class=\"tile\"><title>");
        ASSERT_NE(first_left, std::string::npos);
        EXPECT_THAT(svg.substr(first_left + 23, 16), StartsWith("tile " + c.number + ":"));
        std::vector<std::string> names;
        for (const std::string& line : Lines(ReadAll(Path("p.pto"))))
            if (line.rfind("i ", 0) == 0) names.push_back(line.substr(line.rfind("n\"") + 2));
        const std::size_t shots = std::stoul(c.left.substr(c.left.rfind(' ') + 1));
        ASSERT_EQ(names.size(), shots) << "every image of the whole panorama";
        for (const auto& name : c.names) EXPECT_EQ(names[name.first], name.second + "\"");
    }

    const Result alone =
        Run(PlanOf(kSphere24, Joined(kLens24, {"--resume-image", "9", "--pto", Path("q.pto")})));
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "tarvix: --resume-image: give it with --from-shot, for the images after "
                         "a resume\n");
    EXPECT_FALSE(std::ifstream(Path("q.pto")).good());
}

// --check passes fit's grid, fails (1) where columns are too few and naming each gap, and
// needs the lens (2); the outputs are written either way.
TEST_F(Tool, CheckExitsOneWhereTheFramesLeaveAGap) {
    const Result fit = Run(PlanOf(kSphere24, Joined(kLens24, {"--check", "-o", Path("p.script")})));
    EXPECT_EQ(fit.status, 0) << fit.err;
    EXPECT_EQ(fit.err, "");

    std::vector<std::string> sparse = kSphere24;
    sparse[1] = "h-stopover-cnt=4"; // 90 degrees apart, the frames 73.7 across
    const Result gaps =
        Run(PlanOf(sparse, Joined(kLens24, {"--check", "--summary", "-o", Path("p.script")})));
    EXPECT_EQ(gaps.status, 1);
    EXPECT_THAT(gaps.err, StartsWith("tarvix: warning: gap "));
    EXPECT_THAT(gaps.err, HasSubstr(": pan "));
    EXPECT_EQ(Count(gaps.err, "tarvix: warning: gap "), Count(gaps.out, "\ngap             "));
    EXPECT_TRUE(std::ifstream(Path("p.script")).good());

    const Result no_lens = Run(PlanOf(sparse, {"--check", "-o", Path("q.script")}));
    EXPECT_EQ(no_lens.status, 2);
    EXPECT_EQ(no_lens.err, "tarvix: --check: give the lens with --focal and --sensor (and "
                           "--projection unless it is rectilinear)\n");
    EXPECT_FALSE(std::ifstream(Path("q.script")).good());
}

TEST_F(Tool, TheSummaryWithTheLensGivesOverlapsAndWithSpeedsTheRunTime) {
    const Result plain = Run(PlanOf(kSphere24, {"--summary"}));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_THAT(plain.out, HasSubstr("      2        -54        8\n"));
    EXPECT_EQ(plain.out.find("overlap"), std::string::npos);
    EXPECT_EQ(plain.out.find("run time        "), std::string::npos);

    const Result lens = Run(PlanOf(
        kSphere24, Joined(kLens24, {"--summary", "--pan-speed", "30", "--tilt-speed", "15"})));
    ASSERT_EQ(lens.status, 0) << lens.err;
    EXPECT_EQ(lens.err, "");
    EXPECT_THAT(lens.out, HasSubstr("    row       tilt  columns    overlap      above\n"));
    // Fit's columns: 34.1% at the rows of 18 degrees; the pole rows have no neighbours.
    EXPECT_THAT(lens.out, HasSubstr("      1        -90        1          -"));
    EXPECT_THAT(lens.out, HasSubstr("      3        -18        8      34.1%"));
    EXPECT_THAT(lens.out, HasSubstr("gaps            none\n"));
    EXPECT_THAT(lens.out, MatchesRegex("(.|\n)*least run time  [0-9:]+ \\([0-9.]+ s\\)\n"
                                       "run time        [0-9:]+ \\([0-9.]+ s\\) with the moves\n"));
    // The rest of the summary is as without the lens.
    const std::string totals = plain.out.substr(plain.out.find("tiles "));
    EXPECT_THAT(lens.out, HasSubstr(totals.substr(0, totals.find("least run time"))));

    const Result tilt_missing =
        Run(PlanOf(kSphere24, {"--summary", "--pan-speed", "30", "-o", Path("p.script")}));
    EXPECT_EQ(tilt_missing.status, 2);
    EXPECT_THAT(tilt_missing.err, StartsWith("tarvix: --tilt-speed: the plan moves this drive"));
    const Result negative = Run(PlanOf(kSphere24, {"--summary", "--pan-speed=-3"}));
    EXPECT_EQ(negative.status, 2);
    EXPECT_THAT(negative.err, HasSubstr("--pan-speed: give the drive's speed as a positive"));
}

TEST_F(Tool, ThePictureWithTheLensDrawsAFootprintATileFramedToTheField) {
    const Result r =
        Run({"plan", "--set", "h-angle=120", "--set", "h-stopover-cnt=6", "--set", "v-l-angle=0",
             "--set", "v-h-angle=0", "--set", "v-stopover-cnt=1", "--focal", "50", "--sensor",
             "36x24", "--svg", Path("p.svg"), "-o", Path("p.script")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = ReadAll(Path("p.svg"));
    EXPECT_EQ(Count(svg, "<path class=\"footprint\""), 6u);
    EXPECT_EQ(Count(svg, ">360°</text>"), 0u) << "framed to the field, not the sphere";
    if (std::string(TARVIX_XMLLINT).empty()) return;
    EXPECT_EQ(
        std::system((std::string(TARVIX_XMLLINT) + " --noout '" + Path("p.svg") + "'").c_str()), 0);
}

// The memory that this machine has left, as /proc/meminfo tells it; 0 when it does not.
unsigned long long MemoryAvailable() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    unsigned long long kib = 0;
    while (meminfo >> key >> kib >> unit)
        if (key == "MemAvailable:") return kib * 1024;
    return 0;
}

// A few ops can sweep a billion images: the summary counts them, a list of them that this
// machine could not hold is refused before anything is written.
TEST_F(Tool, ASweepPlanTooLargeToListIsSummedAndRefusedAsAList) {
    const std::vector<std::string> giant = {"twister=true", "h-stopover-cnt=360",
                                            "v-stopover-cnt=360", "repetitions=10000",
                                            "bracketing=1"};
    const Result summary = Run(PlanOf(giant, {"--summary"}));
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_THAT(summary.out, HasSubstr("shots           1296129600\nsweeps          10001\n"));

    const unsigned long long available = MemoryAvailable();
    if (available == 0 || available / 64 >= 1296129600ull)
        GTEST_SKIP() << "this machine could hold it";
    const Result list = Run(PlanOf(giant, {"--positions", Path("p.csv"), "-o", Path("p.script")}));
    EXPECT_EQ(list.status, 2);
    EXPECT_EQ(list.err, "tarvix: the positions file would be too large for this machine "
                        "(1296129600 shots)\n");
    EXPECT_FALSE(std::ifstream(Path("p.csv")).good());
    EXPECT_FALSE(std::ifstream(Path("p.script")).good());
}

#if defined(_WIN32)
TEST_F(Tool, TheLogReachesTheReaderOfAFifo) {
    GTEST_SKIP() << "Windows has no FIFO in a folder";
}

TEST_F(Tool, ALogThatCannotBeWrittenSaysWhy) {
    GTEST_SKIP() << "Windows has no device node that refuses every byte";
}
#else
// Reads a FIFO as `cat` does: the open waits for a writer, the reads go on until every writer
// has closed it. The constructor returns once the reader waits in the open (its thread asleep),
// so that no writer can come and go before it.
class FifoReader {
  public:
    explicit FifoReader(const std::string& path) : path_(path), thread_([this] { Read(); }) {
        while (tid_ == 0) std::this_thread::yield();
        for (char state = StateOf(tid_); state != 'S' && state != '?'; state = StateOf(tid_))
            std::this_thread::yield();
    }
    ~FifoReader() {
        if (thread_.joinable()) Finish();
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    // What it read; a reader that still waits for a writer is let go first, with nothing.
    std::string Finish() {
        const int release = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (release >= 0) ::close(release);
        thread_.join();
        return received_;
    }

  private:
    // The scheduler's state of a thread of this process, '?' where the system does not tell.
    static char StateOf(long tid) {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)),
                               std::istreambuf_iterator<char>());
        const std::size_t name_end = text.rfind(") ");
        return name_end != std::string::npos && name_end + 2 < text.size() ? text[name_end + 2]
                                                                           : '?';
    }
    void Read() {
        tid_ = ::syscall(SYS_gettid);
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        char piece[4096];
        for (ssize_t n; fd >= 0 && (n = ::read(fd, piece, sizeof piece)) > 0;)
            received_.append(piece, static_cast<std::size_t>(n));
        if (fd >= 0) ::close(fd);
    }

    std::string path_, received_;
    std::atomic<long> tid_{0};
    std::thread thread_; // last: it starts reading once everything else is ready
};

// The log reaches a reader of a FIFO as it reaches a file, whether the library empties it first
// (a negative debuglevel) or appends to it.
TEST_F(Tool, TheLogReachesTheReaderOfAFifo) {
    for (const char* level : {"debuglevel=2", "debuglevel=-2"}) {
        SCOPED_TRACE(level);
        const std::string fifo = Path(std::string("log") + level), file = fifo + ".txt";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const Result to_file = Run(PlanOf({level}, {"-o", Path("a.script"), "--log", file}));
        ASSERT_EQ(to_file.status, 0) << to_file.err;

        FifoReader reader(fifo);
        const Result r = Run(PlanOf({level}, {"-o", Path("b.script"), "--log", fifo}));
        const std::string received = reader.Finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(received, ReadAll(file));
        EXPECT_THAT(received, StartsWith("tarvix plan "));
        EXPECT_EQ(ReadAll(Path("b.script")), ReadAll(Path("a.script")));
    }
}

TEST_F(Tool, ALogThatCannotBeWrittenSaysWhy) {
    const std::string full = Path("full");
    if (::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make a device node here (needs root): " << std::strerror(errno);
    const Result r = Run(PlanOf({}, {"-o", Path("p.script"), "--log", full}));
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr("cannot write log file '" + full + "': " + std::strerror(ENOSPC)));
}
#endif

// Whatever a configuration's name holds, the picture and the Papywizard file that show it are
// well-formed XML 1.0: a character that XML forbids or discourages is shown as U+FFFD, a control
// byte or one outside UTF-8 as \xNN, as the tool shows names everywhere.
#if defined(_WIN32)
TEST_F(Tool, AnyNameInThePictureAndThePapywizardFileIsLegalXml) {
    GTEST_SKIP() << "file names of any bytes are POSIX ones";
}
#else
TEST_F(Tool, AnyNameInThePictureAndThePapywizardFileIsLegalXml) {
    if (std::string(TARVIX_XMLLINT).empty()) GTEST_SKIP() << "xmllint is not installed";
    const std::string r = "\xef\xbf\xbd"; // U+FFFD
    const struct {
        std::string name, shown;
    } cases[] = {
        {"a\xef\xbf\xbe", "a" + r}, // U+FFFE
        {"\xef\xbf\xbf"
         "b",
         r + "b"},                                          // U+FFFF
        {"\xef\xb7\x90\xef\xb7\xaf", r + r},                // U+FDD0, U+FDEF
        {"\xf0\x9f\xbf\xbe-\xf4\x8f\xbf\xbf", r + "-" + r}, // U+1FFFE, U+10FFFF
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                // an encoded surrogate
        {"c\x01\x1b", "c\\x01\\x1b"},
        {"nel\xc2\x85", "nel\\xc2\\x85"},
        {"latin\xe9", "latin\\xe9"},
        {"<&>\"", "&lt;&amp;&gt;&quot;"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
    };
    const std::string example = ReadAll(kExample);
    for (const char* beside : {"head.asm", "zoom-24-70.lens"})
        WriteAll(Path(beside), ReadAll(kExamples + beside));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string config = Path(c.name + ".cfg");
        WriteAll(config, example);
        const Result run = Run(Joined({"plan", config, "--svg", Path("p.svg"), "--papywizard",
                                       Path("p.xml"), "-o", Path("p.script")},
                                      kLens24));
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& file : {Path("p.svg"), Path("p.xml")}) {
            const std::string lint = std::string(TARVIX_XMLLINT) + " --noout '" + file + "'";
            EXPECT_EQ(std::system(lint.c_str()), 0) << ReadAll(file).substr(0, 400);
            EXPECT_THAT(ReadAll(file), HasSubstr(c.shown + ".cfg"));
        }
        std::remove(config.c_str());
    }
}
#endif

} // namespace
