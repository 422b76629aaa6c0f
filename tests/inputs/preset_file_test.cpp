// Papywizard's preset files as the reader takes them: the XML it must read, what it keeps of
// each preset, every refusal at its line, and the names matched as Papywizard matches them.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "inputs/preset_file.h"
#include "planner/refusal.h"

namespace {

using namespace tarvix_inputs;
using tarvix_planner::Preset;
using tarvix_planner::Refusal;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// A file of one preset with these picts.
std::string OnePreset(const std::string& picts) {
    return kDeclaration + "<papywizard>\n  <preset name=\"p\">\n    <tooltip>t</tooltip>\n" +
           "    <shoot>\n" + picts + "    </shoot>\n  </preset>\n</papywizard>\n";
}

// Writes the places in order as "yaw,pitch " pairs, each number cut to five characters of its
// six-decimal form: 120 becomes "120.0", 10 becomes "10.00" and -90 becomes "-90.0". Digits beyond
// that are not compared.
std::string Places(const Preset& preset) {
    std::string text;
    for (const auto& place : preset.places)
        text += std::to_string(place.yaw).substr(0, 5) + "," +
                std::to_string(place.pitch).substr(0, 5) + " ";
    return text;
}

struct GoodCase {
    const char* what;
    std::string text;
    std::string name, tooltip, places; // of the first preset
    std::size_t presets;
};

TEST(PresetFile, ReadsWellFormedFilesAsPapywizardKeepsThem) {
    // In the first row each axis carries on by itself: yaw 120 with pitch None keeps pitch 0, then
    // yaw None with pitch -90 keeps yaw 120. The tooltip row shows that each line is stripped of
    // its outer blanks and the empty last line is dropped, while the line break between the two
    // texts stays.
    const std::vector<GoodCase> cases = {
        {"None keeps the axis before, 0 at the first",
         OnePreset("<pict yaw=\"None\" pitch=\"None\"/><pict yaw=\"120.\" pitch=\"None\"/>"
                   "<pict yaw=\"None\" pitch=\"-90\"/><pict yaw=\"1e1\" pitch=\"+4.5\"/>"),
         "p", "t", "0.000,0.000 120.0,0.000 120.0,-90.0 10.00,4.500 ", 1},
        {"without a declaration, with a byte order mark, comments and a processing "
         "instruction",
         "\xEF\xBB\xBF<!-- a -->\n<?editor x?><papywizard><!-- b --><preset name='q'><shoot>"
         "<pict yaw='1' pitch='2'></pict></shoot></preset></papywizard>\n<!-- c -->\n",
         "q", "", "1.000,2.000 ", 1},
        {"the five entities and character references in names and tooltips",
         kDeclaration + "<papywizard><preset name=\"&lt;a&amp;b&gt; &quot;&apos;&#65;&#x42;"
                        "&#xB0;\"><tooltip>  first  \n\t second line \n </tooltip><shoot/>"
                        "</preset></papywizard>",
         "<a&b> \"'AB\xC2\xB0", "first\nsecond line", "", 1},
        {"other elements and attributes are passed over; only the root's presets count",
         kDeclaration + "<papywizard version=\"c\"><header><preset name=\"inner\"/></header>"
                        "<preset name=\"a\" extra=\"1\"><shoot><other/><pict yaw=\"5\" "
                        "pitch=\"6\" roll=\"7\"/></shoot></preset><preset name=\"b\"><shoot/>"
                        "</preset></papywizard>",
         "a", "", "5.000,6.000 ", 2},
        {"a root without presets", "<papywizard/>", "", "", "", 0},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Preset> presets = ReadPresetText("f.xml", c.text);
        // A fatal assertion, as the checks below index the first preset and a wrong count could
        // leave none.
        ASSERT_EQ(presets.size(), c.presets);
        if (presets.empty()) continue;
        EXPECT_EQ(presets[0].name, c.name);
        EXPECT_EQ(presets[0].tooltip, c.tooltip);
        EXPECT_EQ(Places(presets[0]), c.places);
    }
}

std::string Repeated(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

struct BadCase {
    std::string text;
    // Holds just enough of the message to fix the line and the fault; the rest of the wording may
    // change without breaking the case.
    std::string refusal; // the start of its message
};

TEST(PresetFile, RefusesEachFaultAtItsLineWithWhatWasExpected) {
    const std::vector<BadCase> cases = {
        {"", "f.xml:1: the file ends; expected the root element <papywizard>"},
        {"name=value\n", "f.xml:1: not XML: expected the root element <papywizard>"},
        {kDeclaration + "<presets>\n</presets>",
         "f.xml:2: the root element is <presets>; expected <papywizard>"},
        {kDeclaration + "<!DOCTYPE papywizard [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
                        "<papywizard>&x;</papywizard>",
         "f.xml:2: a document type declaration"},
        {OnePreset("<pict yaw=\"&x;\" pitch=\"0\"/>\n"), "f.xml:6: an entity other than"},
        {OnePreset("<![CDATA[x]]>\n"), "f.xml:6: a CDATA section"},
        {OnePreset("<pict yaw=\"0\" pitch=\"0\">\n"),
         "f.xml:7: </shoot> closes <pict> of line 6; expected </pict>"},
        {"<papywizard>\n<preset name=\"a\">", "f.xml:2: the file ends inside <preset> of line 2"},
        {"<papywizard/>\n<second/>", "f.xml:2: more after the root element"},
        {"<papywizard a=\"1\" a=\"2\"/>", "f.xml:1: the attribute 'a' given twice"},
        {"<papywizard a=1/>", "f.xml:1: expected the attribute's value in quotes"},
        {"<papywizard a=\"<\"/>", "f.xml:1: '<' in an attribute's value"},
        {"<papywizard a=\"1\"b=\"2\"/>", "f.xml:1: expected a space before the next attribute"},
        {"<papywizard>\n<!-- a -- b -->", "f.xml:2: '--' inside a comment"},
        {"<papywizard>&#0;</papywizard>", "f.xml:1: a character reference to U+0000"},
        {"<papywizard>&#xD800;</papywizard>", "f.xml:1: a character reference to U+D800"},
        {"<papywizard>&#12a;</papywizard>", "f.xml:1: a malformed character reference"},
        {"<papywizard>\x01</papywizard>", "f.xml:1: the control character 0x01"},
        {"<?xml version=\"1.0\" encoding=\"latin-1\"?><papywizard/>",
         "f.xml:1: the XML declaration names the encoding 'latin-1'; expected a file in UTF-8"},
        {"<papywizard/><?xml version=\"1.0\"?>", "f.xml:1: an XML declaration away from"},
        // The root and 15 elements inside it may nest; the 16th may not.
        {"<papywizard>\n\n" + Repeated("<a>", 15) + "\n<a>",
         "f.xml:4: elements nested deeper than 16"},
        {"<papywizard>\n<preset>\n</preset></papywizard>", "f.xml:2: a <preset> without a name"},
        {"<papywizard>\n<preset name=\"a\"><tooltip/></preset></papywizard>",
         "f.xml:2: preset \"a\" has no <shoot>"},
        {OnePreset("<pict yaw=\"0\"\n pitch=\"1,5\"/>\n"),
         "f.xml:7: pitch=\"1,5\": '1,5' is not a number (a decimal comma; write a point); "
         "expected degrees or None"},
        {OnePreset("<pict yaw=\"\" pitch=\"0\"/>\n"), "f.xml:6: yaw=\"\": no number given"},
        {OnePreset("<pict yaw=\"inf\" pitch=\"0\"/>\n"), "f.xml:6: yaw=\"inf\": 'inf' is not"},
        {OnePreset("<pict yaw=\"none\" pitch=\"0\"/>\n"), "f.xml:6: yaw=\"none\": 'none' is not"},
        {OnePreset("\n<pict pitch=\"0\"/>\n"), "f.xml:7: a <pict> without yaw; expected yaw="},
        {OnePreset("<pict yaw=\"0\" pitch=\"90.5\"/>\n"),
         "f.xml:6: pitch=\"90.5\"; expected a pitch from -90 to 90 degrees"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ReadPresetText("f.xml", c.text);
            // Reached when the reader accepts the text; without it a wrongly accepted file would
            // pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const Refusal& e) {
            EXPECT_THAT(e.what(), StartsWith(c.refusal));
        }
    }
}

// A file cut anywhere is read or refused, never misread: every cut before the root's end tag
// is refused, as the reader must see the end of every element it opened.
TEST(PresetFile, RefusesEveryFileCutShortOfItsEnd) {
    // Packs many constructs into one file, so that the cuts fall inside a byte order mark,
    // declaration, comment, both kinds of quotes, references, a tooltip of two lines, an empty
    // element and a closing processing instruction.
    const std::string whole =
        "\xEF\xBB\xBF" + kDeclaration +
        "<!-- c --><papywizard a='&amp;&#x41;'>\n<preset name=\"p &lt;1&gt;\">"
        "<tooltip> a\n b </tooltip><shoot><pict yaw=\"1.5\" pitch='None'/><pict yaw=\"None\" "
        "pitch=\"-2e1\"></pict></shoot></preset>\n</papywizard>\n<?pi x?>";
    // The offset just past the root's end tag, thus the shortest cut that holds a complete
    // document.
    const std::size_t root_end = whole.find("</papywizard>") + std::string("</papywizard>").size();
    // Runs from the empty text up to and including the whole file.
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        bool read = false;
        try {
            const std::vector<Preset> presets = ReadPresetText("f.xml", whole.substr(0, cut));
            read = true;
            ASSERT_EQ(presets.size(), 1u);
            // A cut that is read must give the full result: the None pitch of the first pict is 0,
            // and the None yaw of the second keeps 1.5.
            EXPECT_EQ(Places(presets[0]), "1.500,0.000 1.500,-20.0 ");
        } catch (const Refusal& e) {
            EXPECT_THAT(e.what(), StartsWith("f.xml:"));
        }
        // Readable cuts are those ending right after the root, after the newline that follows it,
        // or at the very end. The cuts between stop inside "<?pi x?>" and must be refused, even
        // though the root is complete.
        EXPECT_EQ(read, cut >= root_end && (cut <= root_end + 1 || cut == whole.size()));
    }
}

// Builds presets without places whose tooltip is their position counted from 1, so a test can tell
// which of several presets with the same kept name was picked.
std::vector<Preset> Named(const std::vector<std::string>& names) {
    std::vector<Preset> presets;
    for (const std::string& name : names) {
        presets.emplace_back();
        presets.back().name = name;
        presets.back().tooltip = std::to_string(presets.size());
    }
    return presets;
}

// Papywizard keeps the first 30 characters of a name, and a later preset of the same kept name
// takes the place of an earlier one.
TEST(PresetFile, PicksANameAsPapywizardMatchesIt) {
    const std::string long_name = "Fisheye 4@0 + Z + N for the 10.5 mm";             // 35
    // The 30 characters kept are é and 29 x, which take 31 bytes; counting bytes instead would
    // lose the last x.
    const std::string accented = "\xC3\xA9" + std::string(29, 'x') + "\xC3\xA9tail"; // 35
    // The second and fourth names agree in their first 30 characters, "Fisheye 4@0 + Z + N for the
    // 10", and so share one kept name.
    const std::vector<Preset> presets =
        Named({"a", long_name, accented, long_name.substr(0, 30) + " other"});
    EXPECT_EQ(PapywizardPresetName(accented), "\xC3\xA9" + std::string(29, 'x'));
    EXPECT_EQ(PickPreset(presets, "a", "f").tooltip, "1");
    // A full name finds its own preset, the second, even though the fourth has the same kept name.
    // The kept name alone, on the next line, finds the later one.
    EXPECT_EQ(PickPreset(presets, long_name, "f").tooltip, "2");
    EXPECT_EQ(PickPreset(presets, long_name.substr(0, 30), "f").tooltip, "4");
    EXPECT_EQ(PickPreset(presets, PapywizardPresetName(accented), "f").tooltip, "3");
    // An empty name picks the preset when the file holds exactly one; with two or none it is
    // refused, as checked below.
    EXPECT_EQ(PickPreset(Named({"only"}), "", "f").name, "only");

    // Returns the refusal's message, or "picked" when there was none, so that a wrong pick shows
    // up as a plain mismatch of texts.
    const auto refusal = [](const std::vector<Preset>& from, const std::string& name) {
        try {
            PickPreset(from, name, "f.xml");
        } catch (const Refusal& e) {
            return std::string(e.what());
        }
        return std::string("picked");
    };
    // Matching respects case, so "A" does not find "a". The message lists the names in file order
    // and at full length, not cut to 30 characters.
    EXPECT_EQ(refusal(presets, "A"), "f.xml: no preset named \"A\"; its presets are \"a\", \"" +
                                         long_name + "\", \"" + accented + "\", \"" +
                                         long_name.substr(0, 30) + " other\"");
    EXPECT_EQ(refusal(Named({"a", "b"}), ""),
              "f.xml holds 2 presets; name one with --preset-name: \"a\", \"b\"");
    EXPECT_EQ(refusal({}, ""), "f.xml: the file holds no preset");
    // The escape byte in a name must reach the message as the four characters \x1b, so that a
    // terminal showing the refusal does not obey it.
    EXPECT_THAT(refusal(Named({"a\x1b[31m"}), "b"), HasSubstr("\"a\\x1b[31m\""));
}

} // namespace
