// Numbers as the views write them: FormatNumber forms most texts without printf, and must give
// printf's text to the last digit, ties to even included.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "planner/text_format.h"

namespace {

using namespace tarvix_planner;

// What FormatNumber writes, formed by printf alone.
std::string ByPrintf(double value, int decimals) {
    std::string text = Printf("%.*f", decimals, value);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

struct Case {
    double value;
    int decimals;
    const char* text;
};

TEST(FormatNumber, WritesWhatAPersonWrites) {
    const Case cases[] = {
        {0.125, 2, "0.12"}, // an exact half rounds to even, as printf rounds it
        {0.375, 2, "0.38"},
        {-0.125, 2, "-0.12"},
        {2.675, 2, "2.67"}, // 2.67499999... in binary
        {1.005, 2, "1"},
        {-0.004, 2, "0"}, // no negative zero
        {-0.0, 3, "0"},
        {0.005, 2, "0.01"},
        {1564, 2, "1564"},
        {-90, 6, "-90"},
        {12.5, 0, "12"},
        {13.5, 0, "14"},
        {1e-300, 6, "0"},
        {21474836.47, 2, "21474836.47"}, // beyond the fast range
        {123456789.123, 6, "123456789.123"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatNumber(c.value, c.decimals), c.text) << c.value << " to " << c.decimals;
        EXPECT_EQ(FormatNumber(c.value, c.decimals), ByPrintf(c.value, c.decimals)) << c.value;
    }
    EXPECT_EQ(FormatNumber(std::nan("")), "nan");
    EXPECT_EQ(FormatNumber(-INFINITY), "-inf");
}

TEST(FormatNumber, AgreesWithPrintfOnCoordinatesAndDyadicHalves) {
    std::mt19937_64 generator(20261225);
    std::uniform_real_distribution<double> pixels(-5000, 5000);
    for (int i = 0; i < 300000; ++i) {
        const double raw = pixels(generator);
        // Plain values, values of three decimals, and multiples of 1/64, which hold exact halves.
        const double value = i % 3 == 0   ? raw
                             : i % 3 == 1 ? std::round(raw * 1000) / 1000
                                          : std::ldexp(std::round(raw * 64), -6);
        const int decimals = i % 7;
        ASSERT_EQ(FormatNumber(value, decimals), ByPrintf(value, decimals))
            << Printf("%.17g", value) << " to " << decimals;
    }
}

// Whatever bytes a text holds, XmlEscaped gives text that XML 1.0 takes: the markup characters
// as entities, every character it forbids or discourages, and each byte outside well-formed
// UTF-8, as U+FFFD; every other character as it is.
TEST(XmlEscaped, GivesOnlyCharactersThatXmlTakes) {
    const std::string r = "\xef\xbf\xbd"; // U+FFFD
    const struct {
        std::string text, escaped;
    } cases[] = {
        {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'"},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {std::string("nul\0x", 5), "nul" + r + "x"},
        {"\x01\x08\x0b\x0c\x1b\x1f", r + r + r + r + r + r},
        {"del\x7f", "del" + r},
        {"c1 \xc2\x80\xc2\x85\xc2\x9f", "c1 " + r + r + r},
        {"\xc2\xa0nbsp", "\xc2\xa0nbsp"},
        {"\xef\xbf\xbe\xef\xbf\xbf", r + r},                      // U+FFFE, U+FFFF
        {"\xef\xb7\x90\xef\xb7\xaf", r + r},                      // U+FDD0, U+FDEF
        {"\xef\xb7\x8f\xef\xb7\xb0", "\xef\xb7\x8f\xef\xb7\xb0"}, // U+FDCF, U+FDF0 are characters
        {"\xf0\x9f\xbf\xbe\xf4\x8f\xbf\xbf", r + r},              // U+1FFFE, U+10FFFF
        {"\xed\xa0\x80\xed\xbf\xbf", r + r + r + r + r + r},      // surrogates, byte by byte
        {"\xff\xfe", r + r},
        {"\xc3", r},         // a sequence cut short
        {"\xc0\xaf", r + r}, // an over-long form of '/'
        {"\xe2\x82", r + r}, // cut short after two bytes
        {"caf\xc3\xa9 \xf0\x9f\x98\x80 " + r, "caf\xc3\xa9 \xf0\x9f\x98\x80 " + r},
    };
    for (const auto& c : cases) EXPECT_EQ(XmlEscaped(c.text), c.escaped) << Printable(c.text);
}

TEST(ControlCharacterIn, FindsTheFirstControlButATab) {
    const struct {
        std::string text, control;
    } cases[] = {
        {"plain text\twith a tab", ""},
        {"a\nb", "\n"},
        {"a\x1b[2J", "\x1b"},
        {"del\x7f", "\x7f"},
        {"a\xc2\x85"
         "b",
         "\xc2\x85"},
        {"\xc2\x9f", "\xc2\x9f"},
        {"\xc2\xa0 no-break space", ""},
        {"caf\xc3\xa9", ""},
        {"\x85 alone", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlCharacterIn(c.text), c.control) << Printable(c.text);
}

} // namespace

namespace {

// Each length of sequence at its bounds, and a lone surrogate as the three bytes it encodes.
TEST(TextFormat, AppendsEachCodePointAsItsUtf8Bytes) {
    const struct {
        std::uint32_t code;
        const char* bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        tarvix_planner::AppendUtf8(out, c.code);
        EXPECT_EQ(out, std::string("x") + c.bytes) << c.code;
    }
}

} // namespace
