// A file's text as numbered lines and keys and values, and any text as it is shown to a user.
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "inputs/text_lines.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace {

using namespace tarvix_planner;
using namespace tarvix_inputs;
using ::testing::ElementsAre;

TEST(TextLines, NumbersLinesAsAnEditorAndStopsWhereTheLibraryStops) {
    const TextLines lines = SplitLines("a\r\nb\n\nc\rd\n\re");
    std::vector<std::pair<std::string, unsigned>> got;
    for (const TextLine& line : lines.lines) got.emplace_back(line.text, line.number);
    // LF LF is one line end to the library, two to an editor.
    EXPECT_THAT(got, ElementsAre(std::make_pair("a", 1u), std::make_pair("b", 2u),
                                 std::make_pair("c", 4u), std::make_pair("d", 5u),
                                 std::make_pair("e", 6u)));
    EXPECT_FALSE(lines.cut);

    const TextLines longest = SplitLines(std::string(2047, 'x') + "\nnext");
    EXPECT_EQ(longest.lines.size(), 2u);
    const TextLines too_long = SplitLines("first\n" + std::string(2048, 'x') + "\nnever");
    EXPECT_EQ(too_long.lines.size(), 1u);
    EXPECT_TRUE(too_long.cut);
    EXPECT_EQ(too_long.cut_number, 2u);
}

TEST(TextLines, SplitsKeyAndValueAsTheLibrary) {
    const KeyValue parts = SplitKeyValue("\tH-Angle = 180 // half");
    EXPECT_EQ(parts.key, "h-angle");
    EXPECT_EQ(parts.value, "180");
    EXPECT_TRUE(parts.has_value);
    EXPECT_FALSE(SplitKeyValue("op_shoot // =").has_value);
}

// Every control a terminal obeys is shown as its bytes; well-formed UTF-8 text stays as it is.
TEST(Printable, EscapesC0AndC1ControlsAndEveryByteOutsideWellFormedUtf8) {
    struct Case {
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"plain \\ text", "plain \\ text"},
        {std::string("\x00\x1f\x20\x7e\x7f", 5), "\\x00\\x1f ~\\x7f"},
        {"\xc2\x7f\xc2\x80\xc2\x9f\xc2\xa0", "\\xc2\\x7f\\xc2\\x80\\xc2\\x9f\xc2\xa0"},
        {"\x80\x9f\xa0\xff", "\\x80\\x9f\\xa0\\xff"},                // no lead byte
        {"\xc0\xaf\xc1\xbf", "\\xc0\\xaf\\xc1\\xbf"},                // overlong forms
        {"\xe0\x9f\xbf\xe0\xa0\x80", "\\xe0\\x9f\\xbf\xe0\xa0\x80"}, // the shortest three
        {"\xed\x9f\xbf\xed\xa0\x80", "\xed\x9f\xbf\\xed\\xa0\\x80"}, // before the surrogates
        {"\xf0\x8f\xbf\xbf\xf0\x90\x80\x80", "\\xf0\\x8f\\xbf\\xbf\xf0\x90\x80\x80"},
        {"\xf4\x8f\xbf\xbf\xf4\x90\x80\x80", "\xf4\x8f\xbf\xbf\\xf4\\x90\\x80\\x80"}, // U+10FFFF
        {"\xe2\x82\xac\xe2\x82", "\xe2\x82\xac\\xe2\\x82"}, // a sequence cut at the end
        {"caf\xc3\xa9 \xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(Printable(c.text), c.shown);
        EXPECT_EQ(Printable(Printable(c.text)), c.shown) << "escaping twice changes nothing";
    }
}

} // namespace
