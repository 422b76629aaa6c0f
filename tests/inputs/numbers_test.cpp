// The one strict reading of numbers, for options, the values of settings and script lines.
#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "inputs/numbers.h"
#include "inputs/op_line_check.h"
#include "inputs/text_lines.h"
#include "inputs/value_check.h"

namespace {

using namespace tarvix_inputs;
using ::testing::ElementsAre;

// Every text that a user may mean for a number, read once for the options, the values of
// settings and the number fields of script lines, which must name each fault alike.
TEST(Numbers, OneReadingForOptionsSettingsAndScriptLines) {
    using F = NumberFault;
    // HUGE_VAL is what strtod returns on overflow, infinity for IEEE doubles, so the out-of-range
    // rows can compare it with plain equality.
    const double inf = HUGE_VAL;
    // One text with the outcome of two readings, as a real and as a whole number, which may
    // differ: "-0.5" reads as a real but is not_whole, and "1,5" is a decimal_comma as a real but
    // not_whole as a whole number.
    struct Case {
        std::string text;
        F real;
        double value; // when read, or out of range
        F whole;
        // Stays 0 in every row whose whole reading fails, out of range included.
        long long whole_value;
        const char* said; // the real reading's words, when it fails
    };
    // The whole reading goes by spelling, not by value: "5." and "1e3" are whole in value yet
    // not_whole. Underflow is no fault, so "1e-999" reads as 0. One comma between digits counts as
    // a decimal comma, while the two in "1,5,6" are trailing characters.
    const std::vector<Case> cases = {
        {"24", F::none, 24, F::none, 24, ""},
        {" \t24\t ", F::none, 24, F::none, 24, ""}, // the blanks the library trims
        {"+24", F::none, 24, F::none, 24, ""},
        {"-0.5", F::none, -0.5, F::not_whole, 0, ""},
        {".5", F::none, 0.5, F::not_whole, 0, ""},
        {"5.", F::none, 5, F::not_whole, 0, ""},
        {"1E-2", F::none, 0.01, F::not_whole, 0, ""},
        {"1e3", F::none, 1000, F::not_whole, 0, ""},
        {"1e-999", F::none, 0, F::not_whole, 0, ""},
        {"9223372036854775807", F::none, 9223372036854775807.0, F::none, 9223372036854775807, ""},
        {"", F::empty, 0, F::empty, 0, "no number given"},
        {" \t", F::empty, 0, F::empty, 0, "no number given"},
        {"\n24", F::not_a_number, 0, F::not_a_number, 0, "'\n24' is not a number"},
        {"-", F::not_a_number, 0, F::not_a_number, 0, "'-' is not a number"},
        {".", F::not_a_number, 0, F::not_a_number, 0, "'.' is not a number"},
        {"abc", F::not_a_number, 0, F::not_a_number, 0, "'abc' is not a number"},
        {"1e", F::trailing_characters, 0, F::trailing_characters, 0, "'1e' is not a number"},
        {"18O", F::trailing_characters, 0, F::trailing_characters, 0, "'18O' is not a number"},
        {"1 2", F::trailing_characters, 0, F::trailing_characters, 0, "'1 2' is not a number"},
        {"24\n", F::trailing_characters, 0, F::trailing_characters, 0, "'24\n' is not a number"},
        {"1,5,6", F::trailing_characters, 0, F::trailing_characters, 0, "'1,5,6' is not a number"},
        {"1,5", F::decimal_comma, 0, F::not_whole, 0,
         "'1,5' is not a number (a decimal comma; write a point)"},
        {"-1,25e2", F::decimal_comma, 0, F::not_whole, 0,
         "'-1,25e2' is not a number (a decimal comma; write a point)"},
        {"0x18", F::hexadecimal, 0, F::hexadecimal, 0,
         "'0x18' is not a number (hexadecimal; write decimal digits)"},
        {"-0X1p3", F::hexadecimal, 0, F::hexadecimal, 0,
         "'-0X1p3' is not a number (hexadecimal; write decimal digits)"},
        {"inf", F::not_finite, 0, F::not_finite, 0, "'inf' is not a finite number"},
        {"-Infinity", F::not_finite, 0, F::not_finite, 0, "'-Infinity' is not a finite number"},
        {"NAN(1)", F::not_finite, 0, F::not_finite, 0, "'NAN(1)' is not a finite number"},
        {"1e999", F::out_of_range, inf, F::not_whole, 0, "'1e999' is out of range"},
        {"-1e999", F::out_of_range, -inf, F::not_whole, 0, "'-1e999' is out of range"},
        {"99999999999999999999", F::none, 1e20, F::out_of_range, 0, ""},
        {"-99999999999999999999", F::none, -1e20, F::out_of_range, 0, ""},
    };
    // The faults that still leave something usable: an out-of-range real keeps its signed
    // infinity, while after the other faults the value must be 0.
    const auto read = [](F fault) { return fault == F::none || fault == F::out_of_range; };
    const auto problems = [](const std::string& line) {
        return CheckOpLine(line, nullptr).problems;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        const NumberReading real = ReadNumber(c.text);
        EXPECT_EQ(real.fault, c.real);
        EXPECT_EQ(real.value, read(c.real) ? c.value : 0);
        // The message quotes the text without its outer blanks, so " \t" is reported like "". The
        // last argument is false for the real reading and true for the whole one.
        EXPECT_EQ(NotANumber(TrimBlanks(c.text), real.fault, false), c.said);
        const NumberReading whole = ReadWholeNumber(c.text);
        EXPECT_EQ(whole.fault, c.whole);
        EXPECT_EQ(whole.whole, c.whole_value);
        // The whole number has no value to give here, so the reading carries the direction in its
        // double: "-99999999999999999999" gives minus infinity, though the same text read as a
        // real is -1e20.
        if (c.whole == F::out_of_range) {
            EXPECT_EQ(whole.value, c.text[0] == '-' ? -inf : inf);
        }

        // The value of a setting names the same fault in the same words.
        if (c.real != F::none) {
            EXPECT_EQ(CheckValue("h-angle", c.text).reason, NumberFaultReason(c.real, false));
        }
        // Out-of-range whole numbers are not compared here or in the op_wait check below, since
        // read() accepts them.
        if (!read(c.whole)) {
            EXPECT_EQ(CheckValue("bracketing", c.text).reason, NumberFaultReason(c.whole, true));
        }

        // So does a script line, whose fields end at the line's end.
        if (c.text.find('\n') != std::string::npos) continue;
        const std::string shown = TrimBlanks(c.text);
        // The text becomes the second argument, hence the "argument 2: " in the expected problem.
        // With "1,5" the line is "op_sync_h-angle=1,1,5", and the check must take everything after
        // the first comma as one field to report a decimal comma.
        const std::string real_line = "op_sync_h-angle=1," + c.text;
        if (c.real == F::none) {
            // ElementsAre without arguments matches an empty list, so a good number must raise no
            // problem at all.
            EXPECT_THAT(problems(real_line), ElementsAre());
        } else if (c.real != F::out_of_range) {
            EXPECT_THAT(problems(real_line),
                        ElementsAre("argument 2: " + NotANumber(shown, c.real, false)));
        }
        // op_wait has a single whole field, so its problem is the bare message without an argument
        // number.
        if (!read(c.whole)) {
            EXPECT_THAT(problems("op_wait=" + c.text),
                        ElementsAre(NotANumber(shown, c.whole, true)));
        }
    }
}

} // namespace
