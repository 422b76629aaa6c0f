// Presets through the program: the list of a preset file, the plan of a preset with every
// output, its resume, and the refusals of files and names it cannot plan.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace {

using namespace tarvix_tool_test;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs the built tool on preset files and compares its exit status, standard output, standard
// error and written files with what the presets ask for. The tests read a script by splitting it
// into lines, then take from it either the ops of one tile or the sequence of moves and head
// waits, so a preset's script can be held against a grid's. Shipped presets serve the listing,
// coverage and output tests, while small files written to the test's folder serve the escaping,
// resume and refusal tests. Results are asserted before their lines are indexed, since a failed
// run may leave too few.
const std::string kPresets = kExamples + "presets.xml";
const std::string kConfig = kExamples + "panorama.cfg"; // three exposures a tile

// Three places: the second turns the pan alone, the third the tilt alone.
const std::string kThree =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<papywizard>\n  <preset name=\"three\">\n"
    "    <tooltip>three</tooltip>\n    <shoot>\n      <pict yaw=\"10\" pitch=\"20\"/>\n"
    "      <pict yaw=\"50\" pitch=\"None\"/>\n      <pict yaw=\"None\" pitch=\"-40\"/>\n"
    "    </shoot>\n  </preset>\n</papywizard>\n";

// Text after the last newline is dropped, so a line counts only once it is ended: "a\r\nb\nc"
// gives "a" and "b". Empty lines are kept, which lets the tests index lines by position.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    // The test end > from keeps an empty line from looking at the character before it, which
    // belongs to the line above or, at the start of the text, does not exist.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         from = end + 1, end = text.find('\n', from))
        lines.push_back(
            text.substr(from, end > from && text[end - 1] == '\r' ? end - 1 - from : end - from));
    return lines;
}

// compare clips its range to the line's length, so a line shorter than the start compares unequal
// instead of throwing.
bool Begins(const std::string& line, const std::string& start) {
    return line.compare(0, start.size(), start) == 0;
}

bool IsMove(const std::string& line) {
    return Begins(line, "op_h-angle=") || Begins(line, "op_v-angle=");
}

// The script's lines from the one after `after` up to the next move or pass, shot numbers taken
// out.
std::vector<std::string> TileAfter(const std::vector<std::string>& script,
                                   const std::string& after) {
    // Stays empty when the wanted line is not in the script: the search then stops at the end and
    // the copying loop never runs. A caller comparing two tiles must therefore first know that one
    // of them has lines.
    std::vector<std::string> tile;
    // The search stops at the first match, so with several passes the tile comes from the earliest
    // pass that holds the move.
    std::size_t at = 0;
    while (at < script.size() && script[at] != after) ++at;
    // The tile opens with a wait for the head; the next wait for the head opens a pass.
    for (++at; at < script.size() && !IsMove(script[at]) &&
               !(script[at] == "op_wait=-1" && !tile.empty());
         ++at)
        tile.push_back(Begins(script[at], "op_message=") ? "op_message=N" : script[at]);
    return tile;
}

// Waits for the head are kept beside the moves, as they show where a tile or a pass begins; timed
// waits and shutter ops are left out. Two scripts with the same result turn the head in the same
// order.
std::vector<std::string> Moves(const std::vector<std::string>& script) {
    std::vector<std::string> moves;
    for (const std::string& line : script)
        if (IsMove(line) || line == "op_wait=-1") moves.push_back(line);
    return moves;
}

TEST_F(Tool, PresetListGivesEachPresetOnOneLine) {
    const Result r = Run({"preset", "list", kPresets});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0],
              "Fisheye 3@0 + Z + N\t5 pictures\t8 mm fisheye on APS-C / 3 picts @ 0\xC2\xB0 "
              "/ zenith / nadir");
    EXPECT_THAT(lines[3], StartsWith("4@30 + 4@-30 staggered + Z + N\t10 pictures\t"));

    // What a file carries is shown escaped, never sent to the terminal.
    WriteAll(Path("odd.xml"), "<papywizard><preset name=\"a&#x9B;31m\"><tooltip>x&#9;y"
                              "</tooltip><shoot><pict yaw=\"0\" pitch=\"0\"/></shoot></preset>"
                              "</papywizard>");
    // U+009B is the two bytes C2 9B in UTF-8, and both appear as escapes. The tab in the tooltip
    // becomes \x09, so the tabs left in the line are the separators between name, count and
    // tooltip.
    const Result odd = Run({"preset", "list", Path("odd.xml")});
    ASSERT_EQ(odd.status, 0) << odd.err;
    EXPECT_EQ(odd.out, "a\\xc2\\x9b31m\t1 picture\tx\\x09y\n");
}

// The lens options go to the plan command as they are, and the tile count stays text because it is
// matched inside the printed summary.
struct ExampleCase {
    const char* name;
    std::vector<std::string> lens;
    const char* tiles;
};

// Each shipped pattern closes the sphere with the lens its tooltip names.
TEST_F(Tool, EachExamplePresetCoversTheSphereWithItsLens) {
    const std::vector<std::string> aps_c = {"--sensor", "23.6x15.6", "--projection", "equisolid"};
    // The lens is taken by value, so adding a focal length leaves the shared sensor and projection
    // options unchanged for the next case.
    const auto with = [](std::vector<std::string> lens, const std::vector<std::string>& more) {
        lens.insert(lens.end(), more.begin(), more.end());
        return lens;
    };
    // The counts follow from the names, with one picture each for Z and N: 4 + 4 + 1 + 1 is 10,
    // and 8 + 6 + 6 + 1 + 1 is 22.
    const std::vector<ExampleCase> cases = {
        {"Fisheye 3@0 + Z + N", with(aps_c, {"--focal", "8"}), "5"},
        {"Fisheye 4@0 + Z + N", with(aps_c, {"--focal", "10", "--portrait"}), "6"},
        {"6@0 + Z + N",
         {"--focal", "16", "--sensor", "36x24", "--projection", "equisolid", "--portrait"},
         "8"},
        {"4@30 + 4@-30 staggered + Z + N", with(aps_c, {"--focal", "10"}), "10"},
        {"8@0 + 6@45 + 6@-45 + Z + N", {"--focal", "14", "--sensor", "36x24", "--portrait"}, "22"},
    };
    for (const ExampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"plan", "--preset",  kPresets, "--preset-name",
                                         c.name, "--summary", "--check"};
        args.insert(args.end(), c.lens.begin(), c.lens.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("\ngaps            none\n"));
        // The newline after the count makes the match exact: without it, an expected 5 would also
        // accept 50.
        EXPECT_THAT(r.out, HasSubstr(std::string("\ntiles           ") + c.tiles + "\n"));
    }
}

// A preset's tile is the grid's own tile, after the moves of the axes that change; the passes
// and the numbering of the shots are the grid's too.
TEST_F(Tool, APresetPlanShootsEachPlaceAsTheGridShootsATile) {
    WriteAll(Path("three.xml"), kThree);
    const Result grid = Run({"plan", kConfig});
    // The file holds a single preset, so no name is given. repetitions=1 adds a second pass: 3
    // places of 3 exposures, shot twice, make 18 shots.
    const Result preset =
        Run({"plan", kConfig, "--set", "repetitions=1", "--preset", Path("three.xml")});
    ASSERT_EQ(grid.status, 0) << grid.err;
    ASSERT_EQ(preset.status, 0) << preset.err;
    EXPECT_EQ(preset.err, "");
    const std::vector<std::string> grid_script = Lines(grid.out);
    const std::vector<std::string> script = Lines(preset.out);
    // This tile is the reference for the three comparisons below. It must not be empty, or a
    // preset script lacking the moves would match it with empty tiles of its own.
    const std::vector<std::string> tile = TileAfter(grid_script, "op_h-angle=0.000000");
    ASSERT_THAT(tile, Not(testing::IsEmpty()));
    // Each tile is looked up by the last move before it. The first place turns tilt and then pan,
    // so its tile follows the pan; the third has no yaw of its own, so its tile follows the tilt.
    EXPECT_EQ(TileAfter(script, "op_h-angle=10.000000"), tile);
    EXPECT_EQ(TileAfter(script, "op_h-angle=50.000000"), tile);
    EXPECT_EQ(TileAfter(script, "op_v-angle=-40.000000"), tile);
    // The title and the wait that opens each pass are the grid's.
    ASSERT_GE(script.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(script.begin(), script.begin() + 4),
              std::vector<std::string>(grid_script.begin(), grid_script.begin() + 4));
    // The first wait opens the pass and the other three open the tiles. Both axes move for the
    // first place, and one axis for each of the other two.
    const std::vector<std::string> pass = {
        "op_wait=-1",           "op_v-angle=20.000000", "op_h-angle=10.000000",  "op_wait=-1",
        "op_h-angle=50.000000", "op_wait=-1",           "op_v-angle=-40.000000", "op_wait=-1"};
    std::vector<std::string> both = pass;
    // The second pass repeats both opening moves, because the first one ended at pan 50 and tilt
    // -40, away from the first place on both axes.
    both.insert(both.end(), pass.begin(), pass.end());
    EXPECT_EQ(Moves(script), both);
    // Shot numbers run on through both passes: the last is 18 of 18, and the total stands in 18
    // messages, one a shot.
    EXPECT_EQ(Count(preset.out, "op_message=\"18/18\""), 1u);
    EXPECT_EQ(Count(preset.out, "/18\""), 18u);
}

// The views read the preset's plan from its ops: the summary groups its places by tilt, the
// positions list each exposure where it is taken, and the Papywizard file names the preset.
TEST_F(Tool, EveryOutputShowsThePresetsPlaces) {
    const Result r = Run({"plan",
                          "--preset",
                          kPresets,
                          "--preset-name",
                          "4@30 + 4@-30 staggered + Z + N",
                          "--summary",
                          "--positions",
                          Path("p.csv"),
                          "--svg",
                          Path("p.svg"),
                          "--papywizard",
                          Path("p.xml"),
                          "--pto",
                          Path("p.pto"),
                          "--focal",
                          "10",
                          "--sensor",
                          "23.6x15.6",
                          "--projection",
                          "equisolid"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("rows            4\n"));
    // The rows stand in the order they are shot, not sorted by tilt: -90 comes before 90.
    EXPECT_THAT(r.out, HasSubstr("      1         30        4"));
    EXPECT_THAT(r.out, HasSubstr("      2        -30        4"));
    EXPECT_THAT(r.out, HasSubstr("      3        -90        1"));
    EXPECT_THAT(r.out, HasSubstr("      4         90        1"));
    const std::vector<std::string> csv = Lines(ReadAll(Path("p.csv")));
    // Two heading lines and ten shots, so shot n is at index n + 1.
    ASSERT_EQ(csv.size(), 12u);
    EXPECT_EQ(csv[2], "1,stop,0,30,1,1,1");
    // The second row starts at pan 315, 45 degrees off the first row's start at 0, which is the
    // stagger. Shots 9 and 10 share pan 45, so between them the tilt alone changes.
    EXPECT_EQ(csv[6], "5,stop,315,-30,1,1,1");
    EXPECT_EQ(csv[10], "9,stop,45,-90,1,1,1");
    EXPECT_EQ(csv[11], "10,stop,45,90,1,1,1");
    const std::string papywizard = ReadAll(Path("p.xml"));
    EXPECT_THAT(papywizard, HasSubstr("<shooting mode=\"preset\">"));
    EXPECT_THAT(papywizard, HasSubstr("    <preset name=\"4@30 + 4@-30 staggered + Z + N\"/>\n"));
    EXPECT_THAT(papywizard, Not(HasSubstr("<mosaic>")));
    EXPECT_EQ(Count(papywizard, "<pict id="), 10u);
    // An image line of the project starts with "i ", and the newline before it keeps the match to
    // line starts. Without bracketing, ten places give ten images.
    EXPECT_EQ(Count(ReadAll(Path("p.pto")), "\ni "), 10u);
    EXPECT_THAT(ReadAll(Path("p.svg")), HasSubstr("10 tiles, 10 shots"));
}

// A resume brings the head to the tile's place on both axes, though the plan moves one.
TEST_F(Tool, AResumedPresetStartsAtTheTileOfTheShot) {
    WriteAll(Path("three.xml"), kThree);
    // With three exposures a tile, shot 5 lies in the tile of shots 4 to 6, so the resume goes
    // back to shot 4.
    const Result r = Run({"plan", kConfig, "--preset", Path("three.xml"), "--from-shot", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("resuming at shot 4, the first exposure of the tile that holds "
                                 "shot 5"));
    const std::vector<std::string> script = Lines(r.out);
    ASSERT_GE(script.size(), 6u);
    // The second place names pan 50 alone; its tilt of 20 is carried over from the first place,
    // which the resumed script skips and so must set itself.
    EXPECT_EQ(
        std::vector<std::string>(script.begin() + 3, script.begin() + 6),
        (std::vector<std::string>{"op_wait=-1", "op_v-angle=20.000000", "op_h-angle=50.000000"}));
    EXPECT_THAT(r.out, Not(HasSubstr("op_message=\"3/9\"")));
    // Shots 4 to 9 remain, six messages, still counted against the whole plan's 9.
    EXPECT_EQ(Count(r.out, "/9\""), 6u);
}

// The extra options are added to the plan command, and the error is matched as a part of standard
// error, so the path printed before it need not be known.
struct RefusalCase {
    const char* what;
    std::string file; // the preset file's text
    std::vector<std::string> more;
    std::string err;
};

TEST_F(Tool, RefusesAPresetItCannotPlan) {
    const std::vector<RefusalCase> cases = {
        {"not XML", "h-angle=360\n", {}, ":1: not XML: expected the root element <papywizard>"},
        {"another root", "<?xml version=\"1.0\"?>\n<presets/>", {}, ":2: the root element is"},
        {"a pict without numbers",
         "<papywizard>\n<preset name=\"a\"><shoot>\n<pict yaw=\"x\" pitch=\"0\"/>"
         "</shoot></preset></papywizard>",
         {},
         ":3: yaw=\"x\": 'x' is not a number; expected degrees or None"},
        {"an unknown name",
         kThree,
         {"--preset-name", "four"},
         ": no preset named \"four\"; its presets are \"three\""},
        {"a preset without pictures",
         "<papywizard><preset name=\"none\"><shoot/></preset></papywizard>",
         {},
         "preset \"none\" has no picture"},
        {"a tilt without a tilt drive",
         kThree,
         {"--assembly", "pan.asm"},
         "preset \"three\" turns the pitch, and the assembly has no tilt (vertical_drive) "
         "drive"},
    };
    // An assembly with a pan drive and no tilt drive, for the case whose preset changes the pitch.
    WriteAll(Path("pan.asm"), "horizontal_drive = 0\n");
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(Path("bad.xml"), c.file);
        std::vector<std::string> args = {"plan", "--preset", Path("bad.xml")};
        // The bare name stands for the file in the test's folder, whose full path is put in here.
        for (const std::string& arg : c.more) args.push_back(arg == "pan.asm" ? Path(arg) : arg);
        const Result r = Run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.err, HasSubstr(c.err));
        // A refused plan prints no part of a script.
        EXPECT_EQ(r.out, "");
        const Result list = Run({"preset", "list", Path("bad.xml")});
        // Listing fails for the first three cases, where the file itself cannot be read as
        // presets. An unknown name, a preset without pictures and a missing tilt drive stop a plan
        // but not a list, so those give 0.
        EXPECT_EQ(list.status, c.more.empty() && c.file != kThree &&
                                       c.err.find("no picture") == std::string::npos
                                   ? 2
                                   : 0);
    }
    const Result missing = Run({"preset", "list", Path("missing.xml")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_THAT(missing.err, HasSubstr("missing.xml"));
}

} // namespace
