// The spherical preset through the program: `fit --preset-out` writes the preset the planner
// fits, as a preset file an XML parser reads, and refuses what it cannot write.
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/fit_request.h"
#include "planner/preset_fit.h"
#include "planner/render/preset_xml.h"
#include "tool_runner.h"

namespace {

using namespace tarvix_planner;
using tarvix_test::AskedFit;
using namespace tarvix_tool_test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#endif

// What xmllint prints for an XPath expression on the file, or "" when it fails.
std::string XPath(const std::string& expression, const std::string& file) {
    // The shell sees both arguments in single quotes, so an expression must quote its own strings
    // with double quotes, and neither it nor the path may hold a single quote.
    const std::string command =
        std::string(TARVIX_XMLLINT) + " --xpath '" + expression + "' '" + file + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        // pclose waits for the command and returns its status. On failure, whatever was already
        // read is dropped, so a caller never compares half an answer.
        if (pclose(pipe) != 0) return "";
    }
    return out;
}

TEST_F(Tool, FitWritesTheSphericalPresetItFits) {
    const std::string file = Path("presets.xml");
    // Old content in place makes the exact comparison below also prove that the file is replaced,
    // not appended to.
    WriteAll(file, "an older file\n");
    const Result r = Run({"fit", "--focal", "24", "--sensor", "36x24", "--preset-out", file,
                          "--preset-name", "Sphere & 24"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "") << "the preset, not the grid's lines";
    // The shots add up as 1 nadir + 4 rows of 7 + 1 zenith = 30. The name appears here with its
    // plain ampersand.
    EXPECT_EQ(r.err, "tarvix: " + file +
                         ": preset \"Sphere & 24\" written, 30 shots: nadir + 7@-51.7 + 7@-13.5 + "
                         "7@13.5 + 7@51.7 + zenith (overlap 25.6% or more along the rows, 25.7% "
                         "or more between them)\n");
    // The same fit is made in process and rendered, so this holds only while AskedFit(24)
    // describes the same lens and settings as the command line above.
    EXPECT_EQ(ReadAll(file), RenderPresetXml({FitPreset(AskedFit(24), "Sphere & 24").preset}));

    // GTEST_SKIP returns from the test, so the checks that need no parser have to stand above it.
    if (std::string(TARVIX_XMLLINT).empty()) GTEST_SKIP() << "xmllint is not installed";
    // The plain ampersand matches only if the file holds it escaped: a bare one is not well-formed
    // XML, xmllint would fail and XPath would return "".
    EXPECT_EQ(XPath("count(/papywizard/preset[@name=\"Sphere & 24\"]/shoot/pict)", file), "30\n");
    EXPECT_EQ(XPath("count(//pict[@pitch=\"90\"])", file), "1\n") << "one frame at the zenith";
    EXPECT_THAT(XPath("string(//preset/tooltip)", file), StartsWith("nadir + 7@-51.7"));
}

TEST_F(Tool, FitWritesOnlyOneRowForACircularFisheye) {
    const std::string file = Path("fisheye.xml");
    const Result r = Run({"fit", "--focal", "8", "--sensor", "36x24", "--projection", "equisolid",
                          "--circle", "23", "--preset-out", file});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr(": preset \"Sphere 8 mm equisolid 36x24, 25%\" written, 3 shots: "
                                 "3@0 (overlap 34.7% or more along the rows)\n"));
    // Three shots in the single row at pitch 0 stand 360 / 3 = 120 degrees apart, so one of them
    // is at yaw 120.
    EXPECT_THAT(ReadAll(file), HasSubstr("<pict yaw=\"120\" pitch=\"0\"/>"));
}

// The lens options go unchanged to both `fit` and `plan`; tiles is the count the plan must print,
// kept as text.
struct LensCase {
    std::vector<std::string> lens;
    const char* tiles;
};

// The preset written is the plan's: `plan --preset` of the file, with the lens it was fitted
// for, shoots every place and its check finds no hole, from fisheyes to a long lens.
TEST_F(Tool, APlanOfTheWrittenPresetLeavesNoGap) {
    const std::vector<LensCase> cases = {
        {{"--focal", "24", "--sensor", "36x24"}, "30"},
        {{"--focal", "14", "--sensor", "36x24"}, "17"},
        {{"--focal", "10.5", "--sensor", "23.5x15.6", "--projection", "equisolid"}, "10"},
        {{"--focal", "8", "--sensor", "36x24", "--projection", "equisolid", "--circle", "23"}, "3"},
        // A long lens: the grid with the reduction takes 1453.
        {{"--focal", "135", "--sensor", "23.5x15.6"}, "1255"},
    };
    for (const LensCase& c : cases) {
        // Names the failing case by its focal length, which requires the value of --focal to stay
        // second in each lens list.
        SCOPED_TRACE(c.lens[1]);
        const std::string file = Path("fitted.xml");
        std::vector<std::string> fit = {"fit", "--preset-out", file};
        fit.insert(fit.end(), c.lens.begin(), c.lens.end());
        const Result written = Run(fit);
        // Every case reuses one file name, so a failed fit must end the test here, before `plan`
        // could read the preset of the previous lens.
        ASSERT_EQ(written.status, 0) << written.err;
        std::vector<std::string> plan = {"plan", "--preset", file, "--check", "--summary"};
        plan.insert(plan.end(), c.lens.begin(), c.lens.end());
        const Result r = Run(plan);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("\ngaps            none\n"));
        // The newlines tie the match to a whole line: without the last one, an expected "3" would
        // also accept "30".
        EXPECT_THAT(r.out, HasSubstr(std::string("\ntiles           ") + c.tiles + "\n"));
    }
}

struct RefusedCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    std::vector<std::string> args; // after the lens; "FILE" is the preset file
    const char* says;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes,
// so it must stay in the namespace of RefusedCase.
void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

// Tool already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class PresetRefusals : public Tool, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PresetRefusals, LeaveThePresetFileAsItWas) {
    const RefusedCase& c = GetParam();
    const std::string file = Path("presets.xml");
    WriteAll(file, "kept\n");
    std::vector<std::string> args = {"fit", "--focal", "24", "--sensor", "36x24"};
    // The placeholders are replaced here because the cases are built outside any fixture, where
    // Path cannot be called. "MISSING" becomes a path inside a folder that the test does not
    // create.
    for (const std::string& arg : c.args)
        args.push_back(arg == "FILE" ? file : arg == "MISSING" ? Path("no/such.xml") : arg);
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr(c.says));
    EXPECT_EQ(ReadAll(file), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(
    Fit, PresetRefusals,
    ::testing::Values(
        RefusedCase{"band", {"--v-range=-30:30", "--preset-out", "FILE"}, "the whole sphere"},
        RefusedCase{"half_circle", {"--h-angle", "180", "--preset-out", "FILE"}, "whole sphere"},
        RefusedCase{"overlap", {"--overlap", "1", "--preset-out", "FILE"}, "--overlap"},
        RefusedCase{"with_apply", {"--preset-out", "FILE", "--apply", "c.cfg"}, "--apply"},
        RefusedCase{"name_alone", {"--preset-name", "x"}, "--preset-out"},
        RefusedCase{"missing_folder", {"--preset-out", "MISSING"}, "cannot write preset file"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

} // namespace
