// The lens kept with a plan, through the program: written by fit --apply and config set into
// comment lines of the configuration, read by plan where no lens option replaces them, passed
// over by the library and by the tool's own warnings.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "inputs/stored_lens.h"
#include "tool_runner.h"

namespace {

using namespace tarvix_tool_test;
using ::testing::HasSubstr;
using ::testing::Not;

// The stored lines a configuration holds, in order.
std::vector<std::string> StoredLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("//tarvix ", 0) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string Renamed(std::string text) {
    for (std::size_t at; (at = text.find("stored.cfg")) != std::string::npos;)
        text.replace(at, 10, "plain.cfg");
    return text;
}

// What plan writes of a configuration beside the script, with the arguments given.
struct PlanFiles {
    Result run;
    std::string pto, positions, papywizard;
};

class StoredLens : public Tool {
  protected:
    PlanFiles Plan(const std::string& config, const std::vector<std::string>& more) const {
        std::vector<std::string> args = {"plan",        config,         "--summary",
                                         "--pto",       Path("p.pto"),  "--positions",
                                         Path("p.csv"), "--papywizard", Path("p.xml")};
        args.insert(args.end(), more.begin(), more.end());
        PlanFiles files;
        files.run = Run(args);
        files.pto = ReadAll(Path("p.pto"));
        files.positions = ReadAll(Path("p.csv"));
        files.papywizard = ReadAll(Path("p.xml"));
        return files;
    }

    // The configuration that fit --apply makes for `lens`, and the same without the stored
    // lines (made by the same fit, printed and applied by config set).
    void Fitted(const std::vector<std::string>& lens) const {
        std::vector<std::string> fit = {"fit"};
        fit.insert(fit.end(), lens.begin(), lens.end());
        std::vector<std::string> apply = fit;
        apply.insert(apply.end(), {"--apply", Path("stored.cfg")});
        ASSERT_EQ(Run(apply).status, 0);
        const Result lines = Run(fit);
        ASSERT_EQ(lines.status, 0);
        std::vector<std::string> set = {"config", "set", Path("plain.cfg")};
        std::size_t start = 0;
        for (std::size_t end; (end = lines.out.find('\n', start)) != std::string::npos;
             start = end + 1)
            if (lines.out.compare(start, 2, "//") != 0 && end > start)
                set.push_back(lines.out.substr(start, end - start));
        ASSERT_EQ(Run(set).status, 0);
    }
};

struct LensCase {
    const char* name;
    std::vector<std::string> lens; // options of fit, and of plan for the same plan
};

const LensCase kLensCases[] = {
    {"rectilinear", {"--focal", "24", "--sensor", "36x24", "--v-range=-30:60"}},
    {"portrait fisheye with pixels",
     {"--focal", "8", "--sensor", "23.5x15.6", "--projection", "equisolid", "--portrait",
      "--pixels", "6000x4000", "--v-range=-45:45"}},
    {"long lens part of the circle",
     {"--focal", "85.5", "--sensor", "36x24", "--h-angle", "90", "--v-range=-10:20"}},
    {"circular fisheye held to its widest field",
     {"--focal", "8", "--sensor", "36x24", "--projection", "equisolid", "--circle", "23",
      "--max-angle", "180"}},
};

// Fit's own options that are no lens options, which plan does not take.
std::vector<std::string> LensOnly(const std::vector<std::string>& options) {
    std::vector<std::string> lens;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--h-angle") {
            ++i;
            continue;
        }
        if (options[i].rfind("--v-range", 0) == 0) continue;
        lens.push_back(options[i]);
    }
    return lens;
}

TEST_F(StoredLens, PlanOfAFittedFileNeedsNoLensOptionsAndMakesWhatTheOptionsMake) {
    for (const LensCase& c : kLensCases) {
        SCOPED_TRACE(c.name);
        Fitted(c.lens);
        const PlanFiles stored = Plan(Path("stored.cfg"), {});
        ASSERT_EQ(stored.run.status, 0) << stored.run.err;
        const PlanFiles given = Plan(Path("plain.cfg"), LensOnly(c.lens));
        ASSERT_EQ(given.run.status, 0) << given.run.err;
        EXPECT_FALSE(stored.pto.empty());
        // Each names its configuration in its title.
        EXPECT_EQ(Renamed(stored.pto), given.pto);
        EXPECT_EQ(Renamed(stored.papywizard), given.papywizard);
        EXPECT_EQ(stored.positions, given.positions);
        // The summary's title names the file; the rest, overlaps included, is the same.
        EXPECT_EQ(stored.run.out.substr(stored.run.out.find('\n')),
                  given.run.out.substr(given.run.out.find('\n')));
        EXPECT_THAT(stored.run.out, HasSubstr("overlap"));
        // Neither the library's warnings nor the tool's fire on the tool's own lines.
        EXPECT_THAT(stored.run.err, Not(HasSubstr("warning")));
    }
}

TEST_F(StoredLens, TheLibraryReadsTheFileAsIfTheLinesWereNotThere) {
    Fitted(kLensCases[1].lens);
    ASSERT_EQ(StoredLines(ReadAll(Path("stored.cfg"))).size(), 5u);
    const Result stored = Run({"config", "show", Path("stored.cfg")});
    const Result plain = Run({"config", "show", Path("plain.cfg")});
    ASSERT_EQ(stored.status, 0);
    EXPECT_EQ(stored.err, "");
    // Every library setting reads alike; the stored keys follow, with their lines.
    EXPECT_EQ(stored.out.substr(0, plain.out.size()), plain.out);
    EXPECT_THAT(stored.out.substr(plain.out.size()), HasSubstr("orientation          portrait"));
    const Result script_stored = Run({"plan", Path("stored.cfg")});
    const Result script_plain = Run({"plan", Path("plain.cfg")});
    EXPECT_EQ(script_stored.out, script_plain.out);
}

TEST_F(StoredLens, AnOptionReplacesItsStoredValueOnlyAndANoteSaysSo) {
    Fitted(kLensCases[0].lens);
    const PlanFiles over = Plan(Path("stored.cfg"), {"--focal", "35"});
    ASSERT_EQ(over.run.status, 0) << over.run.err;
    const PlanFiles given = Plan(Path("plain.cfg"), {"--focal", "35", "--sensor", "36x24"});
    EXPECT_EQ(Renamed(over.pto), given.pto);
    EXPECT_THAT(over.run.err,
                HasSubstr("stored.cfg:52: --focal 35 is used instead of the stored focal=24\n"));
    // The same value as stored is no news.
    const PlanFiles same = Plan(Path("stored.cfg"), {"--focal", "24", "--portrait"});
    EXPECT_THAT(same.run.err, Not(HasSubstr("--focal")));
    EXPECT_THAT(same.run.err, HasSubstr("--portrait portrait is used instead of the stored "
                                        "orientation=landscape"));
}

TEST_F(StoredLens, ConfigSetChangesTheStoredLinesInPlaceAndKeepsEveryOtherByte) {
    WriteAll(Path("c.cfg"), "// mine\r\nh-stopover-cnt=8 // my columns\r\nv-stopover-cnt=2\r\n");
    ASSERT_EQ(
        Run({"config", "set", Path("c.cfg"), "focal=50", "sensor=36x24", "h-angle=180"}).status, 0);
    const std::string once = ReadAll(Path("c.cfg"));
    EXPECT_EQ(StoredLines(once),
              (std::vector<std::string>{"//tarvix focal=50", "//tarvix sensor=36x24"}));
    EXPECT_THAT(once, HasSubstr("// mine\r\nh-stopover-cnt=8 // my columns\r\n"));
    EXPECT_THAT(once, HasSubstr("h-angle=180"));
    EXPECT_EQ(Count(once, "\n"), Count(once, "\r\n"));

    ASSERT_EQ(Run({"config", "set", Path("c.cfg"), "FOCAL=85", "pixels=6000x4000"}).status, 0);
    const std::string twice = ReadAll(Path("c.cfg"));
    EXPECT_EQ(StoredLines(twice),
              (std::vector<std::string>{"//tarvix focal=85", "//tarvix sensor=36x24",
                                        "//tarvix pixels=6000x4000"}));
    // An empty value removes the line; every other byte stays.
    ASSERT_EQ(Run({"config", "set", Path("c.cfg"), "pixels="}).status, 0);
    std::string expected = twice;
    expected.erase(expected.find("//tarvix pixels=6000x4000\r\n"), 27);
    EXPECT_EQ(ReadAll(Path("c.cfg")), expected);

    const PlanFiles plan = Plan(Path("c.cfg"), {});
    ASSERT_EQ(plan.run.status, 0) << plan.run.err;
    EXPECT_THAT(plan.pto, HasSubstr(" w6000 h4000 f0 "));

    // A last line without a line end, of either kind, gets one before a line is added.
    for (const std::string last : {"v-stopover-cnt=2", "//tarvix focal=24"}) {
        SCOPED_TRACE(last);
        WriteAll(Path("d.cfg"), "h-stopover-cnt=8\n" + last);
        ASSERT_EQ(Run({"config", "set", Path("d.cfg"), "sensor=36x24"}).status, 0);
        const std::string text = ReadAll(Path("d.cfg"));
        EXPECT_THAT(text, HasSubstr(last + "\n"));
        EXPECT_THAT(StoredLines(text), ::testing::Contains("//tarvix sensor=36x24"));
    }
}

TEST_F(StoredLens, AStoredValueThatDoesNotReadIsRefusedAndTheFileKept) {
    struct Case {
        const char* setting;
        const char* why;
    } cases[] = {
        {"focal=2,8",
         "set 'focal=2,8': focal: '2,8' is not a number (a decimal comma; write a point)"},
        {"sensor=36", "set 'sensor=36': sensor: '36' is not WIDTHxHEIGHT in mm, as in 36x24"},
        {"projection=fish", "set 'projection=fish': projection"},
        {"orientation=up", "set 'orientation=up': orientation: 'up' is neither landscape nor "
                           "portrait"},
        {"pixels=6000", "set 'pixels=6000': pixels: '6000' is not WIDTHxHEIGHT in pixels"},
    };
    WriteAll(Path("c.cfg"), "h-stopover-cnt=8\n//tarvix focal=24\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const Result r = Run({"config", "set", Path("c.cfg"), c.setting, "v-stopover-cnt=3"});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.why));
        EXPECT_EQ(ReadAll(Path("c.cfg")), "h-stopover-cnt=8\n//tarvix focal=24\n");
    }
}

// The library stops reading a configuration at its first line of 2048 characters or more, and
// so does the stored lens's reader: the warning names that line and the stored lines that were
// not read, before plan asks for the lens they would have given.
TEST_F(StoredLens, ALineTooLongToReadIsNamedWithTheStoredLinesItHides) {
    const std::string stored = "//tarvix focal=24\n//tarvix sensor=36x24\n";
    struct Case {
        const char* name;
        std::string text;
        std::string warning;
    } cases[] = {
        {"a long comment before the stored lines",
         "h-stopover-cnt=8\n//" + std::string(2100, 'x') + "\n" + stored,
         ":2: a line of 2048 characters or more ends the library's reading of the file here; "
         "the stored lens lines after it (lines 3, 4) were not read"},
        {"a long value before the stored lines",
         "hostname=" + std::string(2048, 'y') + "\n" + stored,
         ":1: a line of 2048 characters or more ends the library's reading of the file here; "
         "the stored lens lines after it (lines 2, 3) were not read"},
        {"a stored line too long",
         "h-stopover-cnt=8\n//tarvix focal=" + std::string(2100, '0') +
             "24\n//tarvix sensor=36x24\n",
         ":2: this stored lens line is too long (2048 characters or more) and was not read; the "
         "stored lens lines after it (line 3) were not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(Path("c.cfg"), c.text);
        const Result r = Run({"plan", Path("c.cfg"), "--check"});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("tarvix: warning: " + Path("c.cfg") + c.warning + "\n"));
        EXPECT_THAT(r.err, HasSubstr("--check: give the lens with --focal and --sensor"));
        EXPECT_THAT(r.err, Not(HasSubstr("must be positive")));
    }
    // A long line after the stored lines hides none of them.
    WriteAll(Path("c.cfg"), "h-stopover-cnt=8\n" + stored + "//" + std::string(2100, 'x') + "\n");
    const Result r = Run({"plan", Path("c.cfg"), "--check", "-o", Path("p.script")});
    EXPECT_THAT(r.err, Not(HasSubstr("stored lens")));
    EXPECT_THAT(r.err, Not(HasSubstr("give the lens")));
}

TEST_F(StoredLens, PlanJudgesTheStoredLinesOnlyWhereItUsesTheLens) {
    WriteAll(Path("c.cfg"), "h-stopover-cnt=8\n//tarvix focal=24\n//tarvix sensor=36x24\n"
                            "//tarvix focus=3\n");
    const PlanFiles plan = Plan(Path("c.cfg"), {});
    ASSERT_EQ(plan.run.status, 0) << plan.run.err;
    EXPECT_THAT(plan.run.err, HasSubstr("c.cfg:4: 'focus' is no lens key that tarvix stores "
                                        "(focal, sensor, projection, orientation, pixels, "
                                        "circle, max-angle); the line is ignored"));

    WriteAll(Path("bad.cfg"), "h-stopover-cnt=8\n//tarvix focal=24mm\n//tarvix sensor=36x24\n");
    const PlanFiles bad = Plan(Path("bad.cfg"), {});
    EXPECT_EQ(bad.run.status, 2);
    EXPECT_THAT(bad.run.err, HasSubstr("bad.cfg:2: focal: '24mm' is not a number"));
    EXPECT_EQ(bad.pto, plan.pto); // nothing written
    // A plan that uses no lens reads none, and says nothing of it.
    const Result script = Run({"plan", Path("bad.cfg"), "--positions", Path("q.csv")});
    EXPECT_EQ(script.status, 0) << script.err;
    EXPECT_THAT(script.err, Not(HasSubstr("focal")));

    // A number beyond its limit is named by its line; a stored lens the lens model refuses as a
    // whole is named as the file's.
    WriteAll(Path("short.cfg"), "//tarvix focal=-5\n//tarvix sensor=36x24\n");
    const PlanFiles short_focal = Plan(Path("short.cfg"), {});
    EXPECT_EQ(short_focal.run.status, 2);
    EXPECT_THAT(short_focal.run.err,
                HasSubstr("short.cfg:1: focal: the focal length must be from 1 to 5000 mm"));
    WriteAll(Path("wide.cfg"),
             "//tarvix focal=8\n//tarvix sensor=36x24\n//tarvix projection=equisolid\n");
    const PlanFiles wide = Plan(Path("wide.cfg"), {});
    EXPECT_EQ(wide.run.status, 2);
    EXPECT_THAT(wide.run.err, HasSubstr("wide.cfg: the lens stored there: --sensor: "));
    const PlanFiles over = Plan(Path("wide.cfg"), {"--pixels", "6000x6000"});
    EXPECT_EQ(over.run.status, 2);
    EXPECT_THAT(over.run.err, HasSubstr("wide.cfg: the lens stored there with the lens options "
                                        "given: --pixels: "));
}

TEST_F(StoredLens, NormalizeKeepsTheStoredLinesAndFitReplacesThem) {
    Fitted(kLensCases[1].lens);
    ASSERT_EQ(Run({"config", "normalize", Path("stored.cfg")}).status, 0);
    const std::vector<std::string> kept = StoredLines(ReadAll(Path("stored.cfg")));
    EXPECT_EQ(kept, (std::vector<std::string>{"//tarvix focal=8", "//tarvix sensor=23.5x15.6",
                                              "//tarvix projection=equisolid",
                                              "//tarvix orientation=portrait",
                                              "//tarvix pixels=6000x4000"}));
    // A fit for another lens stores that lens whole: no pixels given, no pixels line.
    ASSERT_EQ(
        Run({"fit", "--focal", "24", "--sensor", "36x24", "--apply", Path("stored.cfg")}).status,
        0);
    EXPECT_EQ(StoredLines(ReadAll(Path("stored.cfg"))),
              (std::vector<std::string>{"//tarvix focal=24", "//tarvix sensor=36x24",
                                        "//tarvix projection=rectilinear",
                                        "//tarvix orientation=landscape"}));
}

// Every row of the lens key table is an option of each command that takes the lens, with the
// row's help, and the value its option gives is what fit --apply stores under the row's key.
TEST_F(StoredLens, EveryLensKeyIsAnOptionOfTheCommandsThatTakeTheLensAndStoredByFit) {
    using tarvix_inputs::LensForm;
    using tarvix_inputs::StoredLensKey;
    for (const char* command : {"plan", "fit", "run"}) {
        const Result help = Run({command, "--help"});
        for (const StoredLensKey& key : tarvix_inputs::StoredLensKeys())
            EXPECT_THAT(help.out, HasSubstr(std::string(key.option) + " ")) << command;
        for (const StoredLensKey& key : tarvix_inputs::StoredLensKeys())
            EXPECT_THAT(help.out, HasSubstr(tarvix_inputs::LensHelp(key))) << command;
    }
    // A lens that takes each row's example in turn, the row's option replacing its own.
    const std::vector<std::pair<std::string, std::string>> base = {
        {"--focal", "15"}, {"--sensor", "36x24"}, {"--projection", "equisolid"}};
    for (const StoredLensKey& key : tarvix_inputs::StoredLensKeys()) {
        const std::string config = Path(std::string(key.key) + ".cfg");
        std::vector<std::string> args = {"fit", "--apply", config};
        for (const auto& option : base)
            if (option.first != key.option) args.insert(args.end(), {option.first, option.second});
        args.push_back(key.option);
        if (key.form != LensForm::kFlag) args.push_back(key.example);
        WriteAll(config, "");
        const Result fit = Run(args);
        ASSERT_EQ(fit.status, 0) << key.key << ": " << fit.err;
        EXPECT_THAT(StoredLines(ReadAll(config)),
                    testing::Contains(std::string("//tarvix ") + key.key + "=" +
                                      (key.form == LensForm::kFlag ? key.flag : key.example)));
    }
}

} // namespace
