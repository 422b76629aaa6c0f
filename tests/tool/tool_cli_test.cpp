// The tarvix program run as a user runs it, on the shipped examples and on bad input: what it
// prints on standard output and standard error, and its exit status.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/sanitizers.h"
#include "tool_runner.h"

namespace {

using namespace tarvix_tool_test;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// --- the conventions of every subcommand -----------------------------------------------------

TEST_F(Tool, HelpOnEveryLevelGoesToStandardOutputWithStatusZero) {
    const std::vector<std::vector<std::string>> commands = {{},
                                                            {"plan"},
                                                            {"fit"},
                                                            {"config"},
                                                            {"config", "defaults"},
                                                            {"config", "show"},
                                                            {"config", "set"},
                                                            {"script"},
                                                            {"script", "check"},
                                                            {"script", "eval"},
                                                            {"lens"},
                                                            {"assembly"}};
    for (std::vector<std::string> command : commands) {
        command.push_back("--help");
        const Result r = Run(command);
        SCOPED_TRACE(::testing::PrintToString(command));
        EXPECT_EQ(r.status, 0);
        EXPECT_THAT(r.out, HasSubstr("Usage:"));
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Tool, UsageErrorsSayWhatIsWrongAndExitWithTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{}, "A subcommand is required"},
        {{"frobnicate"}, "frobnicate"},
        {{"plan", "--bogus"}, "--bogus"},
        {{"plan", "--from-shot", "abc"}, "--from-shot"},
        {{"plan", "--from-shot", "0"}, "--from-shot"},
        {{"plan", "--set", "h-angle"}, "--set 'h-angle': give KEY=VALUE"},
        {{"fit", "--sensor", "36x24"}, "--focal is required"},
        {{"fit", "--focal", "24", "--sensor", "36by24"}, "--sensor: '36by24' is not WIDTHxHEIGHT"},
        {{"fit", "--focal", "-5", "--sensor", "36x24"},
         "--focal: the focal length must be from 1 to 5000 mm"},
        {{"fit", "--focal", "24", "--sensor", "36x24", "--overlap", "1.5"}, "--overlap"},
        {{"fit", "--focal", "24", "--sensor", "36x24", "--v-range=40:10"}, "--v-range"},
        {{"config"}, "A subcommand is required"},
        {{"script", "check", kExamples + "tour.script", "--var", "step"},
         "--var 'step': give NAME=VALUE"},
        {{"script", "check", kExamples + "tour.script", "--var", "step=ten"},
         "--var step: 'ten' is not a number"},
        {{"script", "check", kExamples + "tour.script", "--var", "a_very_long_name_x=1"},
         "at most 15"},
        {{"lens", kExamples + "zoom-24-70.lens", "--focal", "50", "--angle", "3"}, "excludes"},
        {{"assembly", kExamples + "head.asm", "--calibration", "40"}, "--calibration"},
        {{"assembly", kExamples + "head.asm", "--calibration", "9"},
         "device 9 has no calibration table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, AllOf(StartsWith("tarvix: "), HasSubstr(c.message)));
        EXPECT_EQ(r.out, "");
    }
}

// Errors name what is wrong in the words of the command's own options and point at its help.
TEST_F(Tool, ErrorsSpeakOfTheCommandTheyAreAbout) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"plan", "--sumary"},
         "unknown option '--sumary' (did you mean '--summary'?) (see tarvix plan --help)"},
        {{"plan", "--positons=x.csv"}, "unknown option '--positons' (did you mean '--positions'?)"},
        {{"config", "sett", "x.cfg"},
         "unknown command 'sett' (did you mean 'set'?) (commands: defaults, show, set, "
         "normalize) (see tarvix config --help)"},
        {{"fit", "--focal", "abc", "--sensor", "36x24"},
         "--focal: 'abc' is not a number (see tarvix fit --help)"},
        {{"fit", "--focal", "0x18", "--sensor", "36x24"},
         "--focal: '0x18' is not a number (hexadecimal; write decimal digits)"},
        {{"plan", "--from-shot", "0x10"},
         "--from-shot: '0x10' is not a whole number (hexadecimal; write decimal digits); give a "
         "whole number from 1 to 4294967295"},
        {{"plan", "--from-shot", "abc"},
         "--from-shot: 'abc' is not a whole number; give a whole number from 1 to 4294967295"},
        {{"assembly", kExamples + "head.asm", "--calibration", "99"},
         "--calibration: '99' is out of range; give a whole number from 0 to 31"},
        {{"lens", kExamples + "zoom-24-70.lens", "--angle", "1,5"},
         "--angle: '1,5' is not a number (a decimal comma; write a point) (see tarvix lens "
         "--help)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.message));
    }
}

TEST_F(Tool, SettingsTakeOneValueEachAndStandardInputReadsAsAFile) {
    Result r = Run({"plan", "--set", "h-angle=180", kExamples + "panorama.cfg", "--summary"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("plan            " + kExamples + "panorama.cfg"));

    r = Run({"script", "check", "--var", "step=90", "--var", "tilt=20", kExamples + "tour.script"});
    EXPECT_EQ(r.status, 0) << r.err;

    WriteAll(Path("in.cfg"), "h-stopover-cnt=5\n");
    r = Run({"plan", "-", "--summary"}, {Path("in.cfg"), {}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("tiles           5\n"));
}

// A lens file that the plan does not read is worth a warning, not a refusal.
TEST_F(Tool, AMissingLensFileIsAWarningForAPlan) {
    WriteAll(Path("c.cfg"), "edition=" + kExamples + "head.asm\nlens=gone.lens\n");
    Result r = Run({"plan", Path("c.cfg"), "--summary"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("warning: cannot read lens file '" + Path("gone.lens") +
                                 "': No such file or directory; the plan does not need it"));
    r = Run({"plan", Path("c.cfg"), "--lens", Path("gone.lens"), "--summary"});
    EXPECT_EQ(r.status, 2) << "a lens file named on the command line must be there";
}

TEST_F(Tool, FilesThatCannotBeReadExitWithTwoAndNameTheFile) {
    WriteAll(Path("missing-head.cfg"), "edition=nowhere.asm\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"plan", Path("absent.cfg")},
         "cannot read configuration '" + Path("absent.cfg") + "': No such file or directory"},
        {{"plan", dir_}, "cannot read configuration '" + dir_ + "': it is a directory"},
        {{"plan", Path("missing-head.cfg")},
         "cannot read assembly file '" + Path("nowhere.asm") + "'"},
        {{"plan", "--assembly", Path("x.asm")}, "cannot read assembly file"},
        {{"config", "show", Path("absent.cfg")}, "cannot read configuration"},
        {{"script", "check", Path("absent.script")}, "cannot read script file"},
        {{"script", "eval", Path("absent.script")}, "cannot read script file"},
        {{"lens", Path("absent.lens")}, "cannot read lens file"},
        {{"assembly", Path("absent.asm")}, "cannot read assembly file"},
        {{"plan", "-o", Path("no/such/folder/plan.script")}, "cannot write script"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, AllOf(StartsWith("tarvix: "), HasSubstr(c.message)));
    }
}

// Whatever a file holds, the tool ends with one of its own statuses, never by a signal.
TEST_F(Tool, NeverCrashesOnGarbage) {
    std::mt19937 random(7);
    const std::string pieces[] = {"=",
                                  "//",
                                  ",",
                                  "\r",
                                  "\n",
                                  "\"",
                                  "op_wait",
                                  "op_set_real=",
                                  "h-angle",
                                  "zoom_marker=",
                                  "iris_value=",
                                  "-1",
                                  "1e308",
                                  "nan",
                                  "bracketing=256",
                                  "repetitions=10000",
                                  "\x01\xff",
                                  std::string(3000, 'x'),
                                  "drive_calibration=99,1,2"};
    for (int round = 0; round < 12; ++round) {
        std::string junk;
        for (int i = 0; i < 200; ++i) junk += pieces[random() % std::size(pieces)];
        WriteAll(Path("junk"), junk);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"plan", Path("junk"), "--summary", "--svg", Path("j.svg"),
                                       "--positions", Path("j.csv")},
              {"config", "show", Path("junk")},
              {"script", "check", Path("junk")},
              {"script", "eval", Path("junk")},
              {"lens", Path("junk")},
              {"assembly", Path("junk"), "--value", "3"}}) {
            const Result r = Run(args);
            SCOPED_TRACE(::testing::PrintToString(args));
            EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 2) << r.status << r.err;
        }
    }
}

// --- plan --------------------------------------------------------------------------------------

TEST_F(Tool, PlanWithoutConfigurationIsTheDefaultPlanOnAPanTiltHead) {
    const Result r = Run({"plan"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, StartsWith("\r\n--Tarvix Operation Script--\r\n"
                                  "op_message=\"Automatic generated script for TARVIXcompact\"\r\n"
                                  "op_wait=-1\r\nop_v-angle=0.000000\r\nop_h-angle=0.000000\r\n"));
    EXPECT_EQ(Count(r.out, "op_shoot\r\n"), 8u);
    EXPECT_THAT(r.out, HasSubstr("op_message=\"8/8\""));
}

TEST_F(Tool, PlanSummaryOfTheExample) {
    const Result r = Run({"plan", kExamples + "panorama.cfg", "--summary"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, HasSubstr("rows            3\n"
                                 "    row       tilt  columns\n"
                                 "      1        -30        8\n"
                                 "      2          0        8\n"
                                 "      3         30        8\n"
                                 "tiles           24\n"
                                 "shots           72\n"
                                 "passes          1\n"));
    EXPECT_THAT(r.out, HasSubstr("least run time  0:"));
    EXPECT_THAT(r.out, Not(HasSubstr("op_")));
}

TEST_F(Tool, PlanScriptGoesToAFileAndLoadsBack) {
    const Result r =
        Run({"plan", kExamples + "panorama.cfg", "-o", Path("plan.script"), "--summary"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string script = ReadAll(Path("plan.script"));
    EXPECT_THAT(script, StartsWith("\r\n--Tarvix Operation Script--\r\n"));
    EXPECT_EQ(Count(script, "op_shoot\r\n"), 72u);
    EXPECT_THAT(script, HasSubstr("op_message=\"72/72\""));
    const Result check = Run({"script", "check", Path("plan.script")});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const Result eval = Run({"script", "eval", Path("plan.script")});
    EXPECT_EQ(eval.out, script) << "a generated plan holds no expressions";
}

TEST_F(Tool, PositionsListEveryShotWithItsExposureAndBracket) {
    const Result r = Run(
        {"plan", kExamples + "panorama.cfg", "--positions", Path("p.csv"), "-o", Path("p.script")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const std::string csv = ReadAll(Path("p.csv"));
    // Bracketing order 3 shoots 0, -, +: 1 s, then half, then double.
    EXPECT_THAT(csv, StartsWith("# pan and tilt in degrees (pan positive clockwise seen from "
                                "above; tilt positive up); exposure and hold in seconds\n"
                                "shot,kind,pan,tilt,exposure,hold,bracket\n"
                                "1,stop,0,-30,1,1,1\n2,stop,0,-30,0.5,0.5,2\n3,stop,0,-30,2,2,3\n"
                                "4,stop,45,-30,1,1,1\n"));
    EXPECT_THAT(csv, HasSubstr("\n72,stop,315,30,2,2,3\n"));
    EXPECT_EQ(Count(csv, "\n"), 74u);
}

TEST_F(Tool, PictureIsValidSvgWithOneMarkPerShot) {
    const Result r =
        Run({"plan", kExamples + "panorama.cfg", "--svg", Path("plan.svg"), "--summary"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = ReadAll(Path("plan.svg"));
    EXPECT_EQ(Count(svg, "<circle class=\"shot\""), 72u);
    EXPECT_EQ(Count(svg, "<g class=\"tile\""), 24u);
    EXPECT_THAT(svg, HasSubstr("<polyline class=\"path\""));
    if (std::string(TARVIX_XMLLINT).empty()) GTEST_SKIP() << "xmllint is not installed";
    const std::string command = std::string(TARVIX_XMLLINT) + " --noout '" + Path("plan.svg") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(Tool, QuickshotPlanPictureDrawsSweepsAsBands) {
    const Result r = Run({"plan", kExamples + "panorama.cfg", "--set", "quickshot=true", "--svg",
                          Path("q.svg"), "--summary"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("shots           24\nsweeps          3\n"));
    const std::string svg = ReadAll(Path("q.svg"));
    EXPECT_EQ(Count(svg, "<rect class=\"sweep\""), 3u);
    EXPECT_EQ(Count(svg, "<circle class=\"shot sweep\""), 24u);
}

TEST_F(Tool, ResumedPlanBringsTheHeadToTheShotAndKeepsTheNumbers) {
    ASSERT_EQ(Run({"plan", kExamples + "panorama.cfg", "-o", Path("full.script")}).status, 0);
    const Result r = Run({"plan", kExamples + "panorama.cfg", "--from-shot", "41", "-o",
                          Path("resumed.script"), "--positions", Path("resumed.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string full = ReadAll(Path("full.script"));
    const std::string resumed = ReadAll(Path("resumed.script"));
    // Shot 41 is the second exposure of tile 14: row 2 (tilt 0), column 6 (pan 225).
    EXPECT_THAT(resumed,
                StartsWith("\r\n--Tarvix Operation Script--\r\n"
                           "op_message=\"Automatic generated script for TARVIXcompact\"\r\n"
                           "op_wait=-1\r\nop_v-angle=0.000000\r\nop_h-angle=225.000000\r\n"
                           "op_wait=-1\r\nop_save_state\r\n"));
    const std::string from_tile = "op_h-angle=225.000000\r\nop_wait=-1\r\nop_save_state\r\n";
    const std::size_t in_full = full.find("op_v-angle=0.000000");
    ASSERT_NE(in_full, std::string::npos);
    const std::size_t tile = full.find(from_tile, in_full);
    ASSERT_NE(tile, std::string::npos);
    EXPECT_TRUE(resumed.size() > 0 &&
                resumed.substr(resumed.size() - (full.size() - tile)) == full.substr(tile))
        << "from the tile on, the resumed plan is the full plan";
    EXPECT_THAT(ReadAll(Path("resumed.csv")),
                HasSubstr("shot,kind,pan,tilt,exposure,hold,bracket\n40,stop,225,0,1,1,1\n"));

    const Result beyond = Run({"plan", kExamples + "panorama.cfg", "--from-shot", "73"});
    EXPECT_EQ(beyond.status, 2);
    EXPECT_THAT(beyond.err, HasSubstr("tarvix: --from-shot 73: the plan has shots 1 to 72"));
}

TEST_F(Tool, UnknownKeysAreWarnedAboutWithTheirLine) {
    WriteAll(Path("typo.cfg"), "h-angle=180\nh-stopover-count=4\nbracketting=3\nversion= 1.00\n");
    Result r = Run({"plan", Path("typo.cfg"), "--summary"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err,
                HasSubstr("tarvix: warning: " + Path("typo.cfg") +
                          ":2: unknown key 'h-stopover-count' (did you mean 'h-stopover-cnt'?)"));
    EXPECT_THAT(r.err, HasSubstr(":3: unknown key 'bracketting' (did you mean 'bracketing'?)"));
    EXPECT_THAT(r.err, Not(HasSubstr("version")));
    EXPECT_THAT(r.err, HasSubstr("names no assembly file"));

    // A key typed on the command line is refused, as config set refuses it.
    r = Run({"plan", Path("typo.cfg"), "--set", "exposure_time=2", "--summary"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("--set 'exposure_time=2': unknown key 'exposure_time' (did you "
                                 "mean 'exposure-time'?)"));
    EXPECT_EQ(r.out, "");
}

TEST_F(Tool, SetChangesThePlan) {
    const Result r = Run({"plan", kExamples + "panorama.cfg", "--set", "bracketing=1", "--set",
                          "v-stopover-cnt=2", "--summary"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("shots           16\n"));
}

TEST_F(Tool, APlanTooLargeForTheMachineIsRefusedWithItsSize) {
    struct Case {
        std::vector<std::string> settings;
        const char* size;   // the plan's own count: two of the rows are poles of one column
        const char* memory; // what it takes and what is left, where memory refuses it
    };
    // The first two have more ops than a script can count; the others fit the count but not the
    // memory of any machine that runs these tests (about 300 GB). The release is held for the
    // whole exposure (trigger-time=600, where the library's default reads), which takes no
    // wait of its own.
    const char* const kLeft = " [0-9]+ MiB of memory left for it";
    const std::vector<Case> cases = {
        {{"repetitions=10000", "h-stopover-cnt=360", "v-stopover-cnt=3", "bracketing=256"},
         "5083028253 ops: 10001 passes x 362 tiles x 256 exposures a tile",
         nullptr},
        {{"repetitions=10000", "h-stopover-cnt=360", "v-stopover-cnt=360", "bracketing=256"},
         "1809687840690 ops: 10001 passes x 128882 tiles x 256 exposures a tile",
         nullptr},
        {{"repetitions=2700", "h-stopover-cnt=360", "v-stopover-cnt=360"},
         "3482077882 ops: 2701 passes x 128882 tiles x 1 exposure a tile",
         "531271 MiB with tarvix's views of it"},
        // A manual tile takes one image whatever the bracketing.
        {{"repetitions=10000", "h-stopover-cnt=360", "v-stopover-cnt=360", "exposure-time=-1",
          "bracketing=8"},
         "7737303654 ops: 10001 passes x 128882 tiles x 1 exposure a tile",
         nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"plan", "--summary", "--set", "trigger-time=600"};
        for (const std::string& setting : c.settings) args.insert(args.end(), {"--set", setting});
        const Result r = Run(args);
        SCOPED_TRACE(c.size);
        EXPECT_EQ(r.status, 2);
        const std::string refusal = "tarvix: the plan is too large for this machine (";
        if (c.memory == nullptr) {
            EXPECT_EQ(r.err, refusal + c.size + ")\n");
        } else {
            EXPECT_THAT(r.err, MatchesRegex("tarvix: the plan is too large for this machine \\(" +
                                            std::string(c.size) + "; " + c.memory + "," + kLeft +
                                            "\\)\n"));
        }
        EXPECT_EQ(r.out, "");
    }
}

// Under an address-space limit of 1300 MiB the program holds a plan of 470 MiB with its views
// of it (about 760 MiB at the most). The plan of 899 MiB, with views that would take it past
// the limit, is refused before it is built, as is the smaller plan resumed, which holds a view
// of its resume too. The release is held for the whole exposure, as above.
TEST_F(Tool, APlanIsRefusedBeforeItIsBuiltWhereItsViewsWouldNotFit) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows has no address-space limit to give a child";
#elif defined(TARVIX_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space for itself";
#else
    if (std::getenv("TARVIX_MEMCHECK") != nullptr)
        GTEST_SKIP() << "valgrind, which runs the tool too, needs more than the limit leaves";
    const auto run = [this](const std::vector<std::string>& extra) {
        std::vector<std::string> words = {"plan", "--summary"};
        for (const char* setting : {"h-stopover-cnt=360", "v-stopover-cnt=360", "trigger-time=600"})
            words.insert(words.end(), {"--set", setting});
        words.insert(words.end(), extra.begin(), extra.end());
        return RunUnderAddressLimit(words, rlim_t{1300} << 20);
    };
    const Result fits = run({"--set", "bracketing=8"});
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_THAT(fits.out, HasSubstr("ops             5800052\n"));
    const struct {
        std::vector<std::string> extra;
        const char* size;
    } refused[] = {
        {{"--set", "bracketing=16"},
         "10955332 ops: 1 pass x 128882 tiles x 16 exposures a tile; 1702 MiB"},
        {{"--set", "bracketing=8", "--from-shot", "2"},
         "5800052 ops: 1 pass x 128882 tiles x 8 exposures a tile; 1324 MiB"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.size);
        const Result r = run(c.extra);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, MatchesRegex("tarvix: the plan is too large for this machine \\(" +
                                        std::string(c.size) +
                                        " with tarvix's views of it, [0-9]+ MiB of memory left "
                                        "for it\\)\n"));
        EXPECT_EQ(r.out, "");
    }
#endif
}

// A row count from a file that no plan can have is named, not counted for minutes.
TEST_F(Tool, ARowCountNoPlanCanHaveIsRefusedAtOnce) {
    WriteAll(Path("wrapped.cfg"), "v-stopover-cnt=-3\n");
    const Result r = Run({"plan", Path("wrapped.cfg"), "--summary"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("v-stopover-cnt '-3' reads as 4294967293"));
    EXPECT_THAT(r.err, HasSubstr("the plan would have 4294967293 rows (v-stopover-cnt)"));
}

// --- fit ---------------------------------------------------------------------------------------

TEST_F(Tool, FitPrintsParameterLines) {
    const Result r = Run({"fit", "--focal", "24", "--sensor", "36x24"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("h-angle=360\nh-stopover-cnt=8\ntilecount-reduction=false\n"
                                 "v-l-angle=-90\nv-h-angle=90\nv-stopover-cnt=6\n"));
    EXPECT_THAT(r.out,
                StartsWith("// 24 mm on 36x24 mm (landscape): each image 73.7 x 53.1 degrees"));
    const Result band =
        Run({"fit", "--focal", "50", "--sensor", "36x24", "--v-range=-30:30", "--h-angle", "180"});
    EXPECT_EQ(band.status, 0) << band.err;
    EXPECT_THAT(band.out, HasSubstr("h-angle=180\n"));
    EXPECT_THAT(band.out, HasSubstr("v-stopover-cnt=3\n"));
}

TEST_F(Tool, FitAppliesItsLinesThroughTheLibrary) {
    WriteAll(Path("run.cfg"), ReadAll(kExamples + "panorama.cfg"));
    const Result r = Run({"fit", "--focal", "24", "--sensor", "36x24", "--apply", Path("run.cfg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Result show = Run({"config", "show", Path("run.cfg")});
    // Searched line by line: a pattern over the whole text overflows the stack of Windows'
    // std::regex, whose recursion takes a frame a character.
    for (const char* line : {"\nh-stopover-cnt +8 +// line [0-9]+\n",
                             "\nv-stopover-cnt +6 +// line [0-9]+\n", "\nbracketing +3 +// line"})
        EXPECT_TRUE(std::regex_search(show.out, std::regex(line))) << line << " in " << show.out;
}

// --- config ------------------------------------------------------------------------------------

TEST_F(Tool, ConfigDefaultsIsTheCommentedFileOfANewRecord) {
    const Result r = Run({"config", "defaults"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, StartsWith("TARVIXcompact Configuration File\r\n\r\nversion= 1.00\r\n"
                                  "port=-1 //Outgoing COM-port"));
    // The library's default trigger time reads back as its limit; the tool writes its own.
    EXPECT_THAT(r.out, HasSubstr("\r\n// trigger-time: tarvix writes 0.2 s, not the library's "
                                 "default 1200, which reads back as its\r\n// limit 600 and "));
    EXPECT_THAT(r.out, HasSubstr(" exposure time.\r\ntrigger-time=0.200000 //"));
    ASSERT_EQ(Run({"config", "defaults", "-o", Path("new.cfg")}).status, 0);
    EXPECT_EQ(ReadAll(Path("new.cfg")), r.out);
}

// A file the tool writes from the defaults reads back as written by every command that reads a
// configuration, so that none of them warns about it.
TEST_F(Tool, FilesMadeFromTheDefaultsReadBackWithoutAWarning) {
    ASSERT_EQ(Run({"config", "defaults", "-o", Path("defaults.cfg")}).status, 0);
    const Result set = Run({"config", "set", Path("set.cfg"), "h-angle=180"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_THAT(set.err, HasSubstr("made from the defaults, with trigger-time 0.2"));
    const Result fit =
        Run({"fit", "--focal", "24", "--sensor", "36x24", "--apply", Path("fit.cfg")});
    ASSERT_EQ(fit.status, 0) << fit.err;
    for (const char* name : {"defaults.cfg", "set.cfg", "fit.cfg"}) {
        const std::string file = Path(name);
        const std::vector<std::vector<std::string>> readers = {
            {"config", "show", file},
            {"plan", file, "--summary", "--focal", "24", "--sensor", "36x24"},
            {"plan", file, "-o", Path("out.script")},
            {"config", "set", file, "bracketing=3"},
            {"fit", "--focal", "35", "--sensor", "36x24", "--apply", file},
            {"config", "normalize", file},
            {"config", "show", file}};
        for (const std::vector<std::string>& args : readers) {
            SCOPED_TRACE(::testing::PrintToString(args));
            const Result r = Run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_THAT(r.err, Not(HasSubstr("warning")));
        }
        const Result show = Run({"config", "show", file});
        EXPECT_THAT(show.out, HasSubstr("trigger-time         0.2 "));
        const std::string script = ReadAll(Path("out.script"));
        EXPECT_THAT(script, HasSubstr("op_wait=200\r\nop_release\r\nop_wait=800\r\n"))
            << "the release is let go after 0.2 s of the 1 s exposure";
    }
}

// A plan without a configuration is the plan of the file the tool makes from the defaults with
// the same settings, byte for byte: a new configuration is the same everywhere, and a fitted
// angle keeps every digit given in the file, where the library's writer would keep six.
TEST_F(Tool, APlanWithoutAConfigurationIsThePlanOfTheDefaultsFile) {
    const std::vector<std::string> settings = {"bracketing=3", "h-stopover-cnt=6",
                                               "v-stopover-cnt=3", "v-l-angle=-17.254267",
                                               "v-h-angle=17.254267"};
    std::vector<std::string> bare = {"plan", "-o", Path("bare.script")};
    for (const std::string& setting : settings) bare.insert(bare.end(), {"--set", setting});
    ASSERT_EQ(Run(bare).status, 0);
    std::vector<std::string> set = {"config", "set", Path("new.cfg")};
    set.insert(set.end(), settings.begin(), settings.end());
    ASSERT_EQ(Run(set).status, 0);
    ASSERT_EQ(Run({"plan", Path("new.cfg"), "-o", Path("file.script")}).status, 0);
    const std::string script = ReadAll(Path("bare.script"));
    EXPECT_EQ(script, ReadAll(Path("file.script")));
    EXPECT_THAT(script, HasSubstr("op_wait=200\r\nop_release\r\n"));
    EXPECT_THAT(script, HasSubstr("op_v-angle=-17.254267\r\n"));
    // A key the file lacks is appended with the library's line and every digit.
    WriteAll(Path("short.cfg"), "h-stopover-cnt=6\n");
    ASSERT_EQ(Run({"config", "set", Path("short.cfg"), "v-l-angle=-17.254267"}).status, 0);
    EXPECT_THAT(ReadAll(Path("short.cfg")),
                HasSubstr("\nv-l-angle=-17.254267 //vertical lower angle limit"));
}

TEST_F(Tool, ConfigShowTellsWhereEachValueComesFrom) {
    WriteAll(Path("odd.cfg"), "h-angle=400\nquickshot=yes\nbracketing=3\nv-stopover-cnt=0\n");
    const Result r = Run({"config", "show", Path("odd.cfg")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("h-angle              360                    // line 1: '400' "
                                 "reads as 360: the limits are 0 to 360\n"));
    EXPECT_THAT(
        r.out,
        HasSubstr("quickshot            false                  // line 2: 'yes' reads as false"));
    EXPECT_THAT(r.out, HasSubstr("bracketing           3                      // line 3\n"));
    EXPECT_THAT(r.out, HasSubstr("trigger-time         600                    // not in the file; "
                                 "the default 1200 was changed by the limits"));
    EXPECT_THAT(r.out, HasSubstr("port                 -1                     // default\n"));
    EXPECT_EQ(Count(r.out, "\n"), 40u);

    const Result example = Run({"config", "show", kExamples + "panorama.cfg"});
    EXPECT_THAT(example.out, HasSubstr("edition              \"head.asm\""));
    EXPECT_THAT(example.out, HasSubstr("v-l-angle            -30 "));
}

TEST_F(Tool, ConfigSetChangesKeysAndRefusesUnknownOnes) {
    WriteAll(Path("run.cfg"), ReadAll(kExamples + "panorama.cfg"));
    const Result r = Run({"config", "set", Path("run.cfg"), "h-angle=180", "Bracketing = 5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string saved = ReadAll(Path("run.cfg"));
    EXPECT_THAT(saved, HasSubstr("\r\nh-angle=180 //"));
    EXPECT_THAT(saved, HasSubstr("\r\nbracketing=5 //"));
    EXPECT_THAT(saved, HasSubstr("\r\nedition=\"head.asm\" //"));

    const Result typo = Run({"config", "set", Path("run.cfg"), "h-angel=90"});
    EXPECT_EQ(typo.status, 2);
    EXPECT_THAT(typo.err,
                HasSubstr("unknown key 'h-angel' (did you mean 'h-angle'?); nothing was written"));
    EXPECT_EQ(ReadAll(Path("run.cfg")), saved);

    // The library's writer would drop this line; an edit in place keeps it.
    WriteAll(Path("mac.cfg"), "bluetooth_mac=00:11:22:33:44:55\n");
    const Result mac = Run({"config", "set", Path("mac.cfg"), "port=3"});
    EXPECT_EQ(mac.status, 0) << mac.err;
    EXPECT_EQ(ReadAll(Path("mac.cfg")),
              "bluetooth_mac=00:11:22:33:44:55\nport=3 //Outgoing COM-port connected with the "
              "Bluetooth device. Set to -1 for automatic searching.\n");
    const Result normalize = Run({"config", "normalize", Path("mac.cfg")});
    EXPECT_EQ(normalize.status, 0);
    EXPECT_THAT(normalize.err, HasSubstr("mac.cfg:1: the library does not write bluetooth_mac"));
    EXPECT_THAT(ReadAll(Path("mac.cfg")), HasSubstr("\r\nport=3 //"));
}

// The same fact gets the same words from every command: a table's end, the library's rounding,
// a decimal comma, a time written as a fraction, comments a rewrite drops.
TEST_F(Tool, EveryCommandSaysWhatTheOthersSayOfTheSameThing) {
    WriteAll(Path("iris.asm"), "iris_unit=4\niris_value=10,5.6\niris_value=20,8\n"
                               "iris_value=30,11\n");
    WriteAll(Path("zoom.lens"), "zoom_marker=24,0\nzoom_marker=70,92\n");
    WriteAll(Path("mine.cfg"), "// my head\nh-angle=180 // half\n// done\nbracketing=3\n");
    const std::string iris = Path("iris.asm"), zoom = Path("zoom.lens");
    const std::string comma = "'3,5' is not a number (a decimal comma; write a point)";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err; // a part of standard error; "" for none at all
    };
    const std::vector<Case> cases = {
        // The conversions clamp at the table's ends; each command says so.
        {{"assembly", iris, "--fstop", "1.4"},
         0,
         "10\n",
         "warning: f-stop 1.4 lies outside the table (5.6 to 11); the nearest end is used\n"},
        {{"assembly", iris, "--value", "100"},
         0,
         "11\n",
         "warning: device value 100 lies outside the table (10 to 30); the nearest end is used\n"},
        {{"lens", zoom, "--focal", "200"},
         0,
         "92\n",
         "warning: focal length 200 lies outside the table (24 to 70); the nearest end is used\n"},
        // Between two entries the library gives a whole number.
        {{"assembly", iris, "--value", "15"},
         0,
         "7\n",
         "note: the library gives an f-stop between two entries of the table as a whole number: "
         "6.8 is given as 7\n"},
        {{"assembly", iris, "--fstop", "6.8"}, 0, "15\n", ""},
        {{"assembly", iris, "--value", "10"}, 0, "5.6\n", ""},
        // A decimal comma is named as such, in an option as in a file.
        {{"fit", "--focal", "3,5", "--sensor", "36x24"}, 2, "", "--focal: " + comma},
        {{"lens", zoom, "--focal", "3,5"}, 2, "", "--focal: " + comma},
        {{"assembly", iris, "--fstop", "3,5"}, 2, "", "--fstop: " + comma},
        {{"plan", "--set", "exposure-time=3,5"},
         2,
         "",
         "exposure-time '3,5' reads as 3: a decimal comma; write a point"},
        // A time as the camera shows it.
        {{"config", "set", Path("new.cfg"), "exposure-time=1/30"},
         2,
         "",
         "exposure-time '1/30' reads as 1: characters follow the number (write 0.0333 for "
         "1/30); nothing was written"},
        // A rewrite in the library's layout says how many of the file's own comments go.
        {{"config", "normalize", Path("mine.cfg")},
         0,
         "",
         "note: " + Path("mine.cfg") +
             ": 3 comments of the file are not kept; the library writes its own\n"},
        {{"config", "normalize", Path("mine.cfg")}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_THAT(r.err, HasSubstr(c.err));
        }
    }
}

// Only the lines of the keys set change; everything the user wrote stays as it was.
TEST_F(Tool, ConfigSetEditsInPlace) {
    const std::string mine = "// my head, my rules\n"
                             "hostname=\n"
                             "  H-Angle = 360   // all round\n"
                             "trigger-time=1200\n"
                             "speed=0.5\n"
                             "h-angle=200\n"
                             "\n"
                             "// done";
    WriteAll(Path("mine.cfg"), mine);
    Result r = Run({"config", "set", Path("mine.cfg"), "h-angle=180", "bracketing=3",
                    "hostname=cam", "h-angle=90"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(Path("mine.cfg")),
              "// my head, my rules\n"
              "hostname=\"cam\"\n"
              "  H-Angle = 360   // all round\n"
              "trigger-time=1200\n"
              "speed=0.5\n"
              "h-angle=90\n"
              "\n"
              "// done\n"
              "bracketing=3 //count of images taken at one position consecutively\n");

    // A new file starts as the defaults; fit writes its values as the file then holds them.
    r = Run({"config", "set", Path("new.cfg"), "h-angle=120"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("does not exist; it is made from the defaults"));
    EXPECT_THAT(ReadAll(Path("new.cfg")),
                AllOf(StartsWith("TARVIXcompact Configuration File\r\n"),
                      HasSubstr("\r\nh-angle=120 //horizontal field of vision in degrees\r\n")));
    r = Run({"fit", "--focal", "8", "--sensor", "36x24", "--v-range=-50:50", "--apply",
             Path("fit.cfg")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string fitted = ReadAll(Path("fit.cfg"));
    const std::smatch low = [&] {
        std::smatch m;
        std::regex_search(fitted, m, std::regex("\r\nv-l-angle=([-0-9.]+) "));
        return m;
    }();
    ASSERT_FALSE(low.empty());
    EXPECT_THAT(r.err, HasSubstr("rows from " + low[1].str() + " to "));
}

// An option's number is the number that its text reads as: blanks around it dropped as around a
// setting's value, and leading zeros no octal.
TEST_F(Tool, OptionsHoldTheNumberTheirTextReadsAs) {
    const Result fit = Run({"fit", "--focal", "24", "--sensor", "36x24"});
    ASSERT_EQ(fit.status, 0) << fit.err;
    for (const char* focal : {" 24", "24\t", "+24.0", "024", "2.4e1"}) {
        SCOPED_TRACE(focal);
        const Result r = Run({"fit", "--focal", focal, "--sensor", "36x24"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, fit.out);
    }
    const Result r = Run({"plan", "--from-shot", " 010 ", "--summary"});
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("--from-shot 10: the plan has shots 1 to 8"));
}

// Every value is read back: one that the library would store otherwise than written is
// refused from the command line and warned about, with its line, from a file.
TEST_F(Tool, ValuesThatDoNotReadAsWrittenAreNamed) {
    struct Case {
        const char* setting;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"h-angle=abc", "h-angle 'abc' reads as 0: not a number"},
        {"exposure-time=1,5", "exposure-time '1,5' reads as 1: a decimal comma; write a point"},
        {"h-angle=18O", "h-angle '18O' reads as 18: characters follow the number"},
        {"h-angle=0x10", "h-angle '0x10' reads as 16: hexadecimal; write decimal digits"},
        {"quickshot=yes", "quickshot 'yes' reads as false: only true is true"},
        {"v-stopover-cnt=-3",
         "v-stopover-cnt '-3' reads as 4294967293: a count cannot be negative"},
        {"bracketing=2.5", "bracketing '2.5' reads as 2: a whole number is expected"},
        {"h-angle=400", "h-angle '400' reads as 360: the limits are 0 to 360"},
        {"v-l-angle=-120", "v-l-angle '-120': outside -90 to 90, which no plan can use"},
        {"v-stopover-cnt=0", "v-stopover-cnt '0': outside 1 to 360, which no plan can use"},
        {"bluetooth_mac=00:11:22", "bluetooth_mac '00:11:22' reads as 00:00:00:00:00:00: an "
                                   "address has 17 characters"},
    };
    WriteAll(Path("c.cfg"), "h-angle=90\n");
    const std::string before = ReadAll(Path("c.cfg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        Result r = Run({"plan", "--set", c.setting, "--summary"});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("--set '" + std::string(c.setting) + "': " + c.message));
        EXPECT_EQ(r.out, "");
        r = Run({"config", "set", Path("c.cfg"), c.setting});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, AllOf(HasSubstr(c.message), HasSubstr("nothing was written")));
        EXPECT_EQ(ReadAll(Path("c.cfg")), before);

        WriteAll(Path("file.cfg"), "// a value to check\n" + std::string(c.setting) + "\n");
        r = Run({"plan", Path("file.cfg"), "--summary"});
        EXPECT_THAT(r.err, HasSubstr("warning: " + Path("file.cfg") + ":2: " + c.message));
    }
}

// --- script ------------------------------------------------------------------------------------

TEST_F(Tool, ScriptCheckPassesTheExampleWithItsVariables) {
    const Result r =
        Run({"script", "check", kExamples + "tour.script", "--var", "step=90", "--var", "tilt=20"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("tour.script: 47 ops, 0 problems"));
    const Result bare = Run({"script", "check", kExamples + "tour.script"});
    EXPECT_EQ(bare.status, 1);
    EXPECT_THAT(bare.out, HasSubstr("tour.script:10: unknown name 'tilt': neither a variable given "
                                    "with --var nor a function"));
}

TEST_F(Tool, ScriptCheckListsEveryLineThatAddsNoOp) {
    WriteAll(Path("bad.script"), "\r\n--Tarvix Operation Script--\r\n"
                                 "op_shoot\r\n"
                                 "op_shot\r\n"
                                 "// a comment\r\n"
                                 "op_wait\r\n"
                                 "op_set_real=h_speed\r\n"
                                 "   \r\n"
                                 "op_h-angle=90\r\n" +
                                     std::string(2100, 'x') + "\r\nop_shoot\r\n");
    const Result r = Run({"script", "check", Path("bad.script")});
    EXPECT_EQ(r.status, 1);
    const std::string f = Path("bad.script");
    EXPECT_THAT(
        r.out,
        HasSubstr(f + ":4: unknown op kind 'op_shot' (did you mean 'op_shoot'?): op_shot\n"));
    EXPECT_THAT(r.out, HasSubstr(f + ":6: op_wait needs '=' and its arguments: op_wait\n"));
    EXPECT_THAT(
        r.out,
        HasSubstr(
            f +
            ":7: op_set_real needs a parameter name, a comma and a value: op_set_real=h_speed\n"));
    EXPECT_THAT(r.out, HasSubstr(f + ":10: line of 2048 characters or more: loading stops here"));
    EXPECT_EQ(Count(r.out, "\n"), 4u);
    EXPECT_THAT(r.err, HasSubstr("2 ops, 4 problems"));
}

TEST_F(Tool, ScriptEvalWritesEveryExpressionAsItsValue) {
    const Result r =
        Run({"script", "eval", kExamples + "tour.script", "--var", "step=90", "--var", "tilt=20"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("op_v-angle=20.000000\r\nop_h-angle=0.000000\r\n"));
    EXPECT_THAT(r.out, HasSubstr("op_h-angle=270.000000\r\n"));
    EXPECT_THAT(r.out, HasSubstr("op_v-angle=-20.000000\r\n"));
    EXPECT_THAT(r.out, HasSubstr("op_h-angle=180.000000\r\n"));
    EXPECT_EQ(Count(r.out, "\r\n"), 49u) << "header, title line and 47 ops";
}

// --- lens and assembly -------------------------------------------------------------------------

TEST_F(Tool, LensSummaryAndConversions) {
    const std::string lens = kExamples + "zoom-24-70.lens";
    const Result summary = Run({"lens", lens});
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_THAT(summary.out, HasSubstr("name         \"Zoom 24-70 mm f/2.8\"\n"));
    EXPECT_THAT(summary.out, HasSubstr("markers      5\n"));
    EXPECT_THAT(summary.out, HasSubstr("focal length 24 to 70\n"));
    EXPECT_EQ(Run({"lens", lens, "--focal", "50"}).out, "55.5\n");
    EXPECT_EQ(Run({"lens", lens, "--angle", "29"}).out, "35\n");
    const Result beyond = Run({"lens", lens, "--focal", "100"});
    EXPECT_EQ(beyond.out, "92\n");
    EXPECT_THAT(beyond.err,
                HasSubstr("warning: focal length 100 lies outside the table (24 to 70)"));
}

TEST_F(Tool, AssemblySummaryAndConversions) {
    const std::string head = kExamples + "head.asm";
    const Result summary = Run({"assembly", head});
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_THAT(summary.out,
                HasSubstr("description  \"Two-axis head, pan/tilt with motorised zoom\"\n"));
    EXPECT_THAT(summary.out, HasSubstr("  horizontal_drive   1\n"));
    EXPECT_THAT(summary.out, HasSubstr("  vertical_drive     2\n"));
    EXPECT_THAT(summary.out, HasSubstr("  x_slide            none\n"));
    EXPECT_THAT(summary.out, HasSubstr("  shot_trigger       6 (param 2)\n"));
    EXPECT_THAT(summary.out, HasSubstr("calibration 5 entries"));
    EXPECT_THAT(summary.out, HasSubstr("         120         8\n"));
    EXPECT_EQ(Run({"assembly", head, "--fstop", "8"}).out, "120\n");
    EXPECT_EQ(Run({"assembly", head, "--value", "60"}).out, "5\n");
    EXPECT_EQ(Run({"assembly", head, "--calibration", "1"}).out,
              "0,0\n4096,900\n8192,1800\n12288,2700\n16384,3600\n");
}

TEST_F(Tool, HardwareFilesWarnAboutLinesTheLibraryIgnores) {
    WriteAll(Path("typo.asm"), "horizontal_drive=1\nvertical_dirve=2\njust words\n");
    const Result r = Run({"assembly", Path("typo.asm")});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(
        r.err,
        HasSubstr("typo.asm:2: unknown key 'vertical_dirve' (did you mean 'vertical_drive'?)"));
    EXPECT_THAT(r.err, HasSubstr("typo.asm:3: no '=' in this line; it is ignored"));
}

} // namespace
