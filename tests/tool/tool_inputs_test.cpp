// What the tarvix program takes from outside (settings, the files a configuration names, file
// names, options) and how honestly it answers: settings before the files they name, every
// value read back, nothing of a named file quoted, every outside text escaped, and refusals
// that name the real fault.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace {

using namespace tarvix_tool_test;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// --- settings come before the files they name ------------------------------------------------

class SettingsAndNamedFiles : public Tool {
  protected:
    void SetUp() override {
        Tool::SetUp();
        // Three rows on a head with a tilt drive; one on a head that only pans.
        WriteAll(Path("base.cfg"), "h-stopover-cnt=4\nv-stopover-cnt=3\n");
        WriteAll(Path("panonly.asm"), "horizontal_drive=0\n");
        WriteAll(Path("typo.asm"), "horizontal_drive=0\nvertical_dirve=1\njust words\n");
        WriteAll(Path("typo.lens"), "name=z\nzoom_markr=24,0\n");
    }
};

TEST_F(SettingsAndNamedFiles, AnEditionOrLensSetIsReadAsIfTheFileNamedIt) {
    const Result plain = Run({"plan", Path("base.cfg"), "--summary"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_THAT(plain.out, HasSubstr("rows            3\n"));
    const Result pan = Run({"plan", Path("base.cfg"), "--set", "edition=panonly.asm", "--summary"});
    EXPECT_EQ(pan.status, 0) << pan.err;
    EXPECT_THAT(pan.out, HasSubstr("rows            1\n")) << "the head that only pans";

    // A setting names the file in place of the one the configuration names.
    WriteAll(Path("gone.cfg"), "edition=gone.asm\nv-stopover-cnt=3\n");
    const Result over =
        Run({"plan", Path("gone.cfg"), "--set", "edition=panonly.asm", "--summary"});
    EXPECT_EQ(over.status, 0) << over.err;
    EXPECT_THAT(over.out, HasSubstr("rows            1\n"));

    // Whatever the line, the plan answers as it does to a file that holds it.
    const std::vector<std::string> lines = {"edition=panonly.asm",
                                            "edition=missing.asm",
                                            "edition=typo.asm",
                                            "lens=missing.lens",
                                            "lens=typo.lens",
                                            "edition=base.cfg",
                                            "edition=" + Path("panonly.asm")};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        WriteAll(Path("named.cfg"), ReadAll(Path("base.cfg")) + line + "\n");
        const Result from_file = Run({"plan", Path("named.cfg"), "--summary"});
        const Result from_set = Run({"plan", Path("base.cfg"), "--set", line, "--summary"});
        EXPECT_EQ(from_set.status, from_file.status);
        EXPECT_EQ(from_set.err, Replaced(from_file.err, Path("named.cfg"), Path("base.cfg")));
        EXPECT_EQ(from_set.out, Replaced(from_file.out, Path("named.cfg"), Path("base.cfg")));
    }
    const Result missing = Run({"plan", Path("base.cfg"), "--set", "edition=missing.asm"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.err, "tarvix: cannot read assembly file '" + Path("missing.asm") +
                               "': No such file or directory\n");
    EXPECT_EQ(missing.out, "");
    const Result lens = Run({"plan", Path("base.cfg"), "--set", "lens=typo.lens", "--summary"});
    EXPECT_EQ(lens.status, 0);
    EXPECT_THAT(lens.err, HasSubstr("typo.lens:2: unknown key 'zoom_markr'"));
}

// --- every value read back, texts too ----------------------------------------------------------

TEST_F(Tool, TextsAreReadBackLikeEveryValue) {
    struct Case {
        const char* setting;
        const char* message;
    };
    const std::vector<Case> refused = {
        {"edition=dir//head.asm", "edition 'dir//head.asm' reads as 'dir': // starts a comment"},
        {"lens=a//b", "lens 'a//b' reads as 'a': // starts a comment"},
        {"hostname=//cam", "hostname '//cam' reads as '': // starts a comment"},
        {"h-angle=90//half", "h-angle '90//half' reads as 90: // starts a comment"},
        {"quickshot=true // on", "quickshot 'true // on' reads as true: // starts a comment"},
        {"hostname=\"cam", "hostname '\"cam' reads as 'cam': a double quote at its start"},
        {"hibernatefile=h.bin\"", "hibernatefile 'h.bin\"' reads as 'h.bin': a double quote at "
                                  "its end"},
    };
    WriteAll(Path("c.cfg"), "h-angle=90\n");
    const std::string before = ReadAll(Path("c.cfg"));
    for (const Case& c : refused) {
        SCOPED_TRACE(c.setting);
        Result r = Run({"config", "set", Path("c.cfg"), c.setting});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, AllOf(HasSubstr(c.message), HasSubstr("; nothing was written")));
        EXPECT_EQ(ReadAll(Path("c.cfg")), before);
        r = Run({"plan", "--set", c.setting, "--summary"});
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr("--set '" + std::string(c.setting) + "': " + c.message));
        EXPECT_EQ(r.out, "");
    }

    // Quoted or not, a text reads as written; a lone quote from a file is named with its line.
    const Result set = Run({"config", "set", Path("c.cfg"), "edition=dir/head.asm",
                            "hostname=\"cam 1\"", "lens=\"\""});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(ReadAll(Path("c.cfg")),
              "h-angle=90\nedition=\"dir/head.asm\" //name of the assembly file (*.asm)\n"
              "hostname=\"cam 1\" //IP Address of Divoverevuz O4 (default \"192.168.0.1\", "
              "remove to disable)\nlens=\"\" //name of the last used lens description file\n");
    WriteAll(Path("quote.cfg"), "// a lone quote\nhostname=\"cam\n");
    const Result show = Run({"config", "show", Path("quote.cfg")});
    EXPECT_EQ(show.status, 0);
    EXPECT_THAT(show.err, HasSubstr("warning: " + Path("quote.cfg") +
                                    ":2: hostname '\"cam' reads as 'cam': a double quote at its "
                                    "start"));
    EXPECT_THAT(show.out, HasSubstr("line 2: '\"cam' reads as 'cam'"));
}

// A tab is a blank to the library, as a space is: trimmed around a value, kept inside a text,
// written and read back as it is.
TEST_F(Tool, ATabInsideATextIsKeptAndReadBack) {
    WriteAll(Path("c.cfg"), "h-angle=90\n");
    const Result set = Run({"config", "set", Path("c.cfg"), "hostname=\ta\tb\t"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_THAT(ReadAll(Path("c.cfg")), HasSubstr("hostname=\"a\tb\" //"));
    const Result show = Run({"config", "show", Path("c.cfg")});
    EXPECT_EQ(show.err, "");
    EXPECT_THAT(show.out, AllOf(HasSubstr("\"a\\x09b\""), Not(HasSubstr("\t"))));
}

// --- assembly and lens values read back -------------------------------------------------------

// Each line alone in a file after a line that reads as written: the finding of its line, or
// none. No finding quotes the line: such a file may be any file a configuration names.
struct RecordLineCase {
    const char* command; // "assembly" or "lens"
    std::string line;
    std::string finding; // after "FILE:2: "; "" for none
};

const std::vector<RecordLineCase> kRecordLines = {
    // Numbers as atof reads them: a decimal comma, characters after a number.
    {"assembly", "iris_value = 0, 2,8",
     "iris_value: the f-stop reads as 2: a decimal comma; write a point"},
    {"assembly", "drive_accel_time = 1, 0,25",
     "drive_accel_time: the acceleration time reads as 0: a decimal comma; write a point"},
    {"assembly", "battery_voltage_max = 12,6",
     "battery_voltage_max: the number reads as 12: a decimal comma; write a point"},
    {"assembly", "shot_trigger = 6, 2 // full", ""},
    {"assembly", "shot_trigger = 6, 2x",
     "shot_trigger: the parameter reads as 2: characters follow the number"},
    {"assembly", "shot_trigger = six", "shot_trigger: the device reads as 0: not a number"},
    {"assembly", "drive_voltage = 3, 80.5, 60",
     "drive_voltage: the first voltage reads as 80: a whole number is expected"},
    {"assembly", "drive_accel_time = 2, 1.9",
     "drive_accel_time: the acceleration time 1.9 reads as 1: the fraction is dropped"},
    {"assembly", "drive_accel_time = 2, 300", ""},
    {"assembly", "lasertracker_scale = 1e-3", ""},
    {"lens", "zoom_marker = 135, 41,5",
     "zoom_marker: the drive angle reads as 41: a decimal comma; write a point"},
    {"lens", "zoom_marker = 24 mm, 0",
     "zoom_marker: the focal length reads as 24: characters follow the number"},
    {"lens", "zoom_marker = 24, 0", ""},
    // A device outside the bus, and lines without the parts they need: nothing changes.
    {"assembly", "zoom_drive = 40",
     "zoom_drive: device 40 is outside the bus (0 to 31); the line changes nothing"},
    {"assembly", "drive_parking_position = -1, 5",
     "drive_parking_position: device -1 is outside the bus (0 to 31); the line changes nothing"},
    {"assembly", "splash = 32", "splash: 32 is outside 0 to 31; the line changes nothing"},
    {"assembly", "iris_value = 12",
     "iris_value: the line changes nothing: it needs the device value and the f-stop, separated by "
     "a comma"},
    {"assembly", "iris_value = 12, -1",
     "iris_value: the f-stop reads as -1, which stands for a missing one; the line changes "
     "nothing"},
    {"assembly", "drive_calibration = 1, 100",
     "drive_calibration: the line changes nothing: it needs the device, the first value and the "
     "second value, separated by commas"},
    {"lens", "zoom_marker = 100; 20",
     "zoom_marker: the line changes nothing: it needs the focal length and the drive angle, "
     "separated by a comma"},
    {"assembly", "description = \"a, b; c\"", ""},
};

TEST_F(Tool, AssemblyAndLensValuesAreReadBackAsTheLibraryStoresThem) {
    for (const RecordLineCase& c : kRecordLines) {
        SCOPED_TRACE(c.line);
        const std::string file = Path(std::string("case.") + c.command);
        const std::string first = std::string(c.command) == "lens" ? "name=z" : "focus_unit=9";
        WriteAll(file, first + "\n" + c.line + "\n");
        const Result r = Run({c.command, file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err,
                  c.finding.empty() ? "" : "tarvix: warning: " + file + ":2: " + c.finding + "\n");
    }
}

TEST_F(Tool, TheSummariesShowWhatTheWarningsSay) {
    WriteAll(Path("a.asm"), "horizontal_drive=1\niris_value = 0, 2,8\nzoom_drive = 40\n");
    const Result assembly = Run({"assembly", Path("a.asm")});
    EXPECT_THAT(assembly.out, HasSubstr("  zoom_drive         none\n"));
    EXPECT_THAT(assembly.out, HasSubstr("           0         2\n"));
    WriteAll(Path("z.lens"), "zoom_marker = 135, 41,5\nzoom_marker = 100; 20\n");
    const Result lens = Run({"lens", Path("z.lens")});
    EXPECT_THAT(lens.out, HasSubstr("markers      1\n"));
    EXPECT_THAT(lens.out, HasSubstr("           135            41\n"));
}

TEST_F(Tool, OneDeviceInTwoRolesAndABatteryWindowTheWrongWayRoundAreNamed) {
    const std::string file = Path("head.asm");
    WriteAll(file, "horizontal_drive = 1\n"
                   "vertical_drive = 1 // the pan drive again\n"
                   "zoom_drive = 3\n"
                   "focus_unit = 3\n"
                   "focus_unit = 4 // the last line wins\n"
                   "iris_unit = 40\n"
                   "shot_trigger = 1, 2 // a release on a drive's port is one\n"
                   "battery_voltage_min = 13\n"
                   "battery_voltage_max = 12\n");
    const Result r = Run({"assembly", file});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "tarvix: warning: " + file +
                  ":6: iris_unit: device 40 is outside the bus (0 to "
                  "31); the line changes nothing\n"
                  "tarvix: warning: " +
                  file +
                  ":2: vertical_drive: device 1 also plays "
                  "horizontal_drive (line 1); one device cannot play two roles\n"
                  "tarvix: warning: " +
                  file +
                  ":9: battery_voltage_min 13 (line 8) lies above "
                  "battery_voltage_max 12 (line 9): the battery window is the wrong way round\n");

    // The window's other end may be the default.
    WriteAll(file, "battery_unit = 7\nbattery_voltage_min = 10.8\n");
    EXPECT_EQ(
        Run({"assembly", file}).err,
        "tarvix: warning: " + file +
            ":2: battery_voltage_min 10.8 (line 2) lies above "
            "battery_voltage_max 1 (its default): the battery window is the wrong way round\n");
    // Every command that reads the file says so.
    const Result plan = Run({"plan", "--assembly", file, "--summary"});
    EXPECT_EQ(plan.status, 0);
    EXPECT_THAT(plan.err, HasSubstr("the battery window is the wrong way round"));
}

TEST_F(Tool, AFileOfTheWrongKindIsRefusedByWhatItHolds) {
    const std::string lens = kExamples + "zoom-24-70.lens";
    const std::string head = kExamples + "head.asm";
    const std::string config = kExamples + "panorama.cfg";
    const std::string not_assembly =
        "'" + lens + "' holds lens keys (name, notes, zoom_marker), not assembly keys";
    const std::string not_lens = "'" + head +
                                 "' holds assembly keys (description, splash, "
                                 "horizontal_drive, ...), not lens keys";
    WriteAll(Path("lens-is-head.cfg"), "lens=" + head + "\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"plan", "--assembly", lens, "--summary"}, 2, "tarvix: " + not_assembly + "\n"},
        {{"plan", "--set", "edition=" + lens, "--summary"}, 2, "tarvix: " + not_assembly + "\n"},
        {{"assembly", lens}, 2, "tarvix: " + not_assembly + "\n"},
        {{"assembly", config},
         2,
         "tarvix: '" + config +
             "' holds configuration keys (version, port, hostname, ...), not "
             "assembly keys\n"},
        {{"lens", head}, 2, "tarvix: " + not_lens + "\n"},
        {{"plan", "--lens", head, "--summary"}, 2, "tarvix: " + not_lens + "\n"},
        // No plan needs the lens file.
        {{"plan", "--assembly", head, Path("lens-is-head.cfg"), "--summary"},
         0,
         "tarvix: warning: " + not_lens + "; the plan does not need it\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
    // The shipped files read as what they are, without a word.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"assembly", head},
                                                 {"lens", lens},
                                                 {"plan", config, "--summary"}}) {
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
    }
}

// --- a file a configuration names is not shown ---------------------------------------------

TEST_F(Tool, AFileWithoutAKeyOfItsFormatIsRefusedAndNoLineOfANamedFileIsQuoted) {
    const std::vector<std::string> secrets = {"hunter2", "root:x:0:0", "c2VjcmV0", "password"};
    WriteAll(Path("secret"), "password=hunter2\nroot:x:0:0:root:/root:/bin/sh\nc2VjcmV0==\n");
    WriteAll(Path("empty"), "");
    WriteAll(Path("head.asm"), "horizontal_drive=0\nvertical_drive=1\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    std::vector<Case> cases;
    for (const char* name : {"secret", "empty"}) {
        const std::string file = Path(name);
        const std::string asm_cfg = Path(std::string("asm-") + name + ".cfg");
        WriteAll(asm_cfg, "edition=" + file + "\n");
        WriteAll(Path(std::string("lens-") + name + ".cfg"),
                 "edition=" + Path("head.asm") + "\nlens=" + file + "\n");
        const std::string no_assembly = "'" + file + "' holds no assembly key; it was not read";
        const std::string no_lens = "'" + file + "' holds no lens key; it was not read";
        cases.push_back({{"plan", asm_cfg, "--summary"}, 2, no_assembly});
        cases.push_back({{"plan", "--assembly", file}, 2, no_assembly});
        cases.push_back({{"plan", "--set", "edition=" + file}, 2, no_assembly});
        cases.push_back({{"assembly", file}, 2, no_assembly});
        cases.push_back({{"plan", Path(std::string("lens-") + name + ".cfg"), "--summary"},
                         0,
                         no_lens + "; the plan does not need it"});
        cases.push_back({{"plan", "--lens", file}, 2, no_lens});
        cases.push_back({{"lens", file}, 2, no_lens});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_THAT(r.err, HasSubstr(c.message));
        for (const std::string& secret : secrets) EXPECT_THAT(r.err, Not(HasSubstr(secret)));
        if (c.status != 0) {
            EXPECT_EQ(r.err, "tarvix: " + c.message + "\n");
        }
    }

    // With a key of its format among them, the other lines are warned about unquoted; only a
    // near miss of a known key is named.
    WriteAll(Path("mixed.asm"), "horizontal_drive=0\npassword=hunter2\nvertical_dirve=1\n"
                                "c2VjcmV0==\nroot:x:0:0\nshot_trigger=hunter2,x\n");
    const Result mixed = Run({"assembly", Path("mixed.asm")});
    EXPECT_EQ(mixed.status, 0);
    const std::string f = Path("mixed.asm");
    EXPECT_THAT(mixed.err, HasSubstr(f + ":2: a key that is no assembly key; the line is ignored"));
    EXPECT_THAT(mixed.err, HasSubstr(f + ":3: unknown key 'vertical_dirve' (did you mean "
                                         "'vertical_drive'?)"));
    EXPECT_THAT(mixed.err, HasSubstr(f + ":4: a key that is no assembly key"));
    EXPECT_THAT(mixed.err, HasSubstr(f + ":5: no '=' in this line; it is ignored"));
    for (const std::string& secret : secrets) EXPECT_THAT(mixed.err, Not(HasSubstr(secret)));
    WriteAll(Path("mixed.lens"), "name=z\nsecret_token=hunter2\n");
    const Result lens = Run({"lens", Path("mixed.lens")});
    EXPECT_EQ(lens.status, 0);
    EXPECT_THAT(lens.err,
                HasSubstr("mixed.lens:2: a key that is no lens key; the line is ignored"));
    EXPECT_THAT(lens.err, AllOf(Not(HasSubstr("hunter2")), Not(HasSubstr("secret_token"))));
}

// --- every text from outside escaped wherever it is printed ------------------------------------

TEST_F(Tool, NamesAndTextsFromOutsideAreEscapedOnStandardOutputAndError) {
#if defined(_WIN32)
    GTEST_SKIP() << "Windows names files in UTF-16: no file name holds these bytes";
#endif
    struct Case {
        std::string name;  // of the configuration
        std::string shown; // as every message and view shows it
    };
    const std::vector<Case> cases = {
        {"evil\x1b]0;pwned\x07.cfg", "evil\\x1b]0;pwned\\x07.cfg"},
        {"c1\xc2\x9b"
         "2J.cfg",
         "c1\\xc2\\x9b2J.cfg"}, // U+009B, CSI, in UTF-8
        {"raw\x9b"
         "2J\x85.cfg",
         "raw\\x9b2J\\x85.cfg"}, // the bytes of a single-byte set
        {"del\x7f\xc2\x80\xc2\x9f.cfg", "del\\x7f\\xc2\\x80\\xc2\\x9f.cfg"}, // the C1 bounds
        {"caf\xc3\xa9 \xe2\x82\xac \xc2\xa0.cfg", "caf\xc3\xa9 \xe2\x82\xac \xc2\xa0.cfg"},
        {"half\xe2\x82.cfg", "half\\xe2\\x82.cfg"},                    // a sequence cut short
        {"\xed\xa0\x80\xc0\xaf.cfg", "\\xed\\xa0\\x80\\xc0\\xaf.cfg"}, // a surrogate, overlong
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        WriteAll(Path(c.name), "h-stopover-cnt=4\nhostname=\"" + c.name + "\"\nbogus=1\n");
        const auto clean = [&](const Result& r) {
            for (const std::string& text : {r.out, r.err}) {
                if (c.shown != c.name) {
                    EXPECT_THAT(text, Not(HasSubstr(c.name)));
                }
                EXPECT_EQ(text.find_first_of("\x1b\x07\x7f\x9b\x85"), std::string::npos);
            }
        };
        Result r = Run({"plan", Path(c.name), "--summary", "--svg", Path("p.svg")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("plan            " + Path(c.shown) + "\n"));
        EXPECT_THAT(r.err, HasSubstr("warning: " + Path(c.shown) + ":3: unknown key 'bogus'"));
        clean(r);
        EXPECT_THAT(ReadAll(Path("p.svg")), HasSubstr(c.shown));

        r = Run({"config", "show", Path(c.name)});
        EXPECT_THAT(r.out, HasSubstr("hostname             \"" + c.shown + "\""));
        clean(r);
        r = Run({"fit", "--focal", "24", "--sensor", "36x24", "--apply", Path(c.name)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_THAT(r.err, HasSubstr("tarvix: " + Path(c.shown) + ": 8 columns"));
        clean(r);
        WriteAll(Path(c.name), "op_shoot\n");
        r = Run({"script", "check", Path(c.name)});
        EXPECT_THAT(r.err, HasSubstr("tarvix: " + Path(c.shown) + ": 1 ops, 0 problems"));
        clean(r);
        std::remove(Path(c.name).c_str());
    }
}

// --- the planted fault: every boundary of the hexadecimal digits -------------------------------

TEST_F(Tool, AnAddressReadsBackWithEveryHexadecimalDigitAndNothingElse) {
    struct Accepted {
        std::string value;
        std::string stored;
    };
    const std::vector<Accepted> accepted = {
        {"ab:cd:ef:AB:CD:EF", "AB:CD:EF:AB:CD:EF"}, {"00:99:aa:ff:AA:FF", "00:99:AA:FF:AA:FF"},
        {"09:af:AF:90:fa:FA", "09:AF:AF:90:FA:FA"}, {"ff:ff:ff:ff:ff:ff", "FF:FF:FF:FF:FF:FF"},
        {"FF-FF-FF-00-00-00", "FF:FF:FF:00:00:00"}, {"12:34:56:78:9a:bc", "12:34:56:78:9A:BC"},
    };
    for (const Accepted& c : accepted) {
        SCOPED_TRACE(c.value);
        WriteAll(Path("c.cfg"), "h-angle=90\n");
        Result r = Run({"config", "set", Path("c.cfg"), "bluetooth_mac=" + c.value});
        ASSERT_EQ(r.status, 0) << r.err;
        r = Run({"config", "show", Path("c.cfg")});
        EXPECT_EQ(r.err, "");
        EXPECT_THAT(r.out,
                    MatchesRegex("(.|\n)*\nbluetooth_mac +" + c.stored + " +// line 2\n(.|\n)*"));
        r = Run({"plan", "--set", "bluetooth_mac=" + c.value, "--summary"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    // The neighbours of each range of digits, first and last in the address.
    for (const char neighbour : std::string("/:@G`g")) {
        for (const std::string& value : {std::string(1, neighbour) + "0:00:00:00:00:00",
                                         "ff:ff:ff:ff:ff:f" + std::string(1, neighbour)}) {
            SCOPED_TRACE(value);
            WriteAll(Path("c.cfg"), "h-angle=90\n");
            Result r = Run({"config", "set", Path("c.cfg"), "bluetooth_mac=" + value});
            EXPECT_EQ(r.status, 2);
            EXPECT_THAT(r.err, HasSubstr("a character that is no hexadecimal digit reads as 0"));
            EXPECT_EQ(ReadAll(Path("c.cfg")), "h-angle=90\n");
            r = Run({"plan", "--set", "bluetooth_mac=" + value, "--summary"});
            EXPECT_EQ(r.status, 2);
            WriteAll(Path("c.cfg"), "bluetooth_mac=" + value + "\n");
            r = Run({"config", "show", Path("c.cfg")});
            EXPECT_THAT(r.err, HasSubstr("c.cfg:1: bluetooth_mac '" + value + "' reads as "));
        }
    }
}

// --- refusals that name the real fault ---------------------------------------------------------

TEST_F(Tool, RefusalsNameTheRealFault) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string never; // what a refusal must not say
    };
    const std::string pto = Path("p.pto");
    const std::vector<Case> cases = {
        {{"plan", "--set", "version=2"},
         "--set 'version=2': 'version' is the version of the file's format, which the library "
         "writes itself; it is no parameter one may set",
         "did you mean"},
        {{"config", "set", Path("c.cfg"), "version=2"}, "'version' is the version", "did you mean"},
        {{"plan", "--", "-x.cfg", "--summary"},
         "unexpected argument '--summary' (after '--' every word is an argument)",
         "option"},
        {{"plan", "--summary", "--", "a.cfg", "--", "b"},
         "unexpected argument '--' (after '--' every word is an argument); unexpected argument "
         "'b' (after '--' every word is an argument)",
         "option"},
        {{"plan", "--pto", pto, "--focal", "24", "--sensor", "36x24", "--images", "%d%"},
         "--images: '%d%' ends with a lone '%' (write %% for a percent sign)",
         "conversion"},
        {{"plan", "--pto", pto, "--focal", "24", "--sensor", "36x24", "--images", "IMG%"},
         "ends with a lone '%'",
         "has no %d"},
        {{"fit", "--focal", "24", "--sensor", "1e308x1e308"},
         "--sensor: width and height must be from 1 to 1000 mm",
         "--pixels"},
        {{"fit", "--focal", "24", "--sensor", "1x1000"},
         "--sensor: 1 x 1000 mm is too narrow for the default image of 6000 pixels across; give "
         "--pixels",
         "--pixels:"},
        {{"plan", "--summary", "--pan-speed", "1e-300"},
         "--pan-speed: give the drive's speed as a positive number of degrees per second, from "
         "0.001 to 10000 (not 1e-300)",
         "run time"},
        {{"plan", "--summary", "--pan-speed", "0"}, "--pan-speed: give the drive's speed", "run"},
        {{"plan", "--summary", "--pan-speed", "30", "--tilt-speed", "0"},
         "--tilt-speed: give the drive's speed",
         "run"},
        {{"plan", "--summary", "--tilt-speed", "1e5"}, "(not 100000)", "run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, AllOf(HasSubstr(c.message), Not(HasSubstr(c.never))));
        EXPECT_EQ(r.out, "");
    }
}

// The run time's clock and its seconds are one number, at the slowest speeds too.
TEST_F(Tool, TheRunTimesClockAgreesWithItsSeconds) {
    for (const std::vector<std::string>& speeds :
         {std::vector<std::string>{"--pan-speed", "0.001", "--tilt-speed", "0.001"},
          {"--pan-speed", "7", "--tilt-speed", "3"},
          {"--pan-speed", "10000", "--tilt-speed", "10000"}}) {
        std::vector<std::string> args = {"plan", "--summary", "--set", "h_speed=0.01"};
        args.insert(args.end(), speeds.begin(), speeds.end());
        const Result r = Run(args);
        SCOPED_TRACE(::testing::PrintToString(speeds));
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m,
                                      std::regex("\nrun time +([0-9]+):([0-9]{2}):([0-9]{2}) "
                                                 "\\(([0-9]+)(\\.[0-9])? s\\) with the moves\n")))
            << r.out;
        const unsigned long long clock =
            std::stoull(m[1]) * 3600 + std::stoull(m[2]) * 60 + std::stoull(m[3]);
        EXPECT_EQ(clock, std::stoull(m[4]));
        EXPECT_LT(std::stoull(m[2]), 60u);
    }
}

// Bytes that the library reads otherwise than an editor shows them are named.
TEST_F(Tool, AByteOrderMarkAndNulBytesAreNamed) {
    struct Case {
        std::string file;
        std::vector<std::string> warnings; // with their line numbers
    };
    const std::string mark = "\xEF\xBB\xBF";
    const std::vector<Case> cases = {
        {mark + "h-stopover-cnt=5\n",
         {":1: the file starts with a UTF-8 byte-order mark, which the library reads as part of "
          "the first key; the line is ignored (save the file without the mark)"}},
        {mark + "TARVIXcompact Configuration File\r\n\r\nh-stopover-cnt=5\r\n", {}},
        {mark + "// a comment\nh-stopover-cnt=5\n", {}},
        {std::string("h-stopover-cnt=5\0junk\n", 22),
         {":1: a NUL byte at character 17; the library reads the line only up to it"}},
        {std::string("h-angle=90\n\0h-stopover-cnt=3\n", 29),
         {":2: the line starts with a NUL byte; the library reads none of it"}},
        {std::string("h-stopover-cnt=5\n\0\n", 19),
         {":2: the line starts with a NUL byte; the library reads none of it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.file));
        WriteAll(Path("c.cfg"), c.file);
        const Result r = Run({"config", "show", Path("c.cfg")});
        EXPECT_EQ(r.status, 0);
        for (const std::string& warning : c.warnings)
            EXPECT_THAT(r.err, HasSubstr("warning: " + Path("c.cfg") + warning));
        EXPECT_EQ(Count(r.err, "warning: "), c.warnings.size()) << r.err;
        EXPECT_THAT(r.err, Not(HasSubstr("unknown key")));
    }
    WriteAll(Path("h.asm"),
             mark + "horizontal_drive=0\n" + std::string("vertical_drive=1\0secret\n", 24));
    const Result head = Run({"assembly", Path("h.asm")});
    EXPECT_EQ(head.status, 0);
    EXPECT_THAT(head.err, HasSubstr("h.asm:1: the file starts with a UTF-8 byte-order mark"));
    EXPECT_THAT(head.err, HasSubstr("h.asm:2: a NUL byte at character 17"));
    EXPECT_THAT(head.err, Not(HasSubstr("secret")));
    WriteAll(Path("l.lens"), mark + "name=z\n");
    const Result lens = Run({"lens", Path("l.lens")});
    EXPECT_EQ(lens.status, 2);
    EXPECT_EQ(lens.err, "tarvix: '" + Path("l.lens") +
                            "' holds no lens key; it was not read (it "
                            "starts with a UTF-8 byte-order mark, which spoils the first key)\n");
}

#if !defined(_WIN32)
// A standard output that takes nothing: the help and every command exit 2 and say so.
TEST_F(Tool, EveryCommandExitsWithTwoWhenItsStandardOutputCannotBeWritten) {
    const std::string full = Path("full");
    if (::mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
        GTEST_SKIP() << "mknod of a full device (1, 7) is not permitted here: "
                     << std::strerror(errno);
    const std::string examples = std::string(TARVIX_SOURCE_DIR) + "/examples/";
    const std::vector<std::string> commands = {
        "--help",
        "--version",
        "plan --help",
        "config set --help",
        "script eval --help",
        "plan --summary",
        "plan",
        "config defaults",
        "config show " + examples + "panorama.cfg",
        "fit --focal 24 --sensor 36x24",
        "lens " + examples + "zoom-24-70.lens",
        "assembly " + examples + "head.asm",
        "script eval " + examples + "tour.script --var step=90 --var tilt=20",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::string line = std::string("'") + TARVIX_TOOL + "' " + command + " > '" + full +
                                 "' 2> '" + Path("err") + "' < /dev/null";
        const int status = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_THAT(ReadAll(Path("err")),
                    MatchesRegex("tarvix: cannot write [a-z ]+ to standard output: No space left "
                                 "on device\n"));
    }
}
#endif

} // namespace
