// Numbers between text and binary: the std::from_chars and std::to_chars paths must give the C
// library's numbers and texts bit for bit, on texts and doubles of every shape, and must step
// aside whenever the locale or the rounding mode would make the C library answer differently.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "common/text.h"

namespace {

using tarvix::Conversion;
using tarvix::RealStyle;

std::uint64_t Bits(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

double FromBits(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Texts of the shapes that number fields hold, and of the shapes around them that the C library
// reads in its own ways: signs and blanks in front, hexadecimal, infinity and not-a-number,
// exponents out of range, mantissas longer than a double holds, stray characters after.
class NumberTexts {
  public:
    explicit NumberTexts(std::uint32_t seed) : rng_(seed) {}

    std::string Next() {
        std::string s;
        switch (Pick(16)) {
        case 0:
            s += ' ';
            break;
        case 1:
            s += '+';
            break;
        case 2:
        case 3:
        case 4:
            s += '-';
            break;
        case 5:
            s += "\t-";
            break;
        default:
            break;
        }
        switch (Pick(24)) {
        case 0:
            return s + Special();
        case 1:
            s += Pick(2) ? "0x" : "0X";
            Digits(s, Pick(14), "0123456789abcdefABCDEF");
            if (Pick(2)) s += "p" + std::to_string(static_cast<int>(Pick(40)) - 20);
            return s;
        case 2:
            Digits(s, 300 + Pick(500), "0123456789"); // beyond the longest exact mantissa
            break;
        default:
            Digits(s, Pick(4) == 0 ? 0 : 1 + Pick(Pick(3) == 0 ? 25 : 5), "0123456789");
            break;
        }
        if (Pick(4) != 0) {
            s += '.';
            Digits(s, Pick(Pick(3) == 0 ? 25 : 8), "0123456789");
        }
        if (Pick(5) == 0) {
            s += Pick(2) ? 'e' : 'E';
            std::uint32_t sign = Pick(3);
            if (sign == 1) s += '-';
            if (sign == 2) s += '+';
            Digits(s, Pick(5), "0123456789"); // none, and far out of range, included
        }
        if (Pick(6) == 0) s += "xe.5-+ ,/"[Pick(9)];
        return s;
    }

  private:
    std::uint32_t Pick(std::uint32_t n) { return n == 0 ? 0 : rng_() % n; }
    void Digits(std::string& s, std::uint32_t n, const char* set) {
        std::size_t size = std::strlen(set);
        for (std::uint32_t i = 0; i < n; ++i) s += set[Pick(static_cast<std::uint32_t>(size))];
    }
    std::string Special() {
        static const char* const texts[] = {"inf",
                                            "INF",
                                            "infinity",
                                            "nan",
                                            "NaN",
                                            "nan(123)",
                                            "infx",
                                            ".",
                                            "e5",
                                            "",
                                            "-",
                                            "1e400",
                                            "1e-400",
                                            "4.9e-324",
                                            "2.4703282292062327e-324",
                                            "2.2250738585072011e-308",
                                            "1.7976931348623157e308",
                                            "1.7976931348623159e308",
                                            "0.000000000000000000000000000001e-300",
                                            "123456789012345678901234567890e-330"};
        return texts[Pick(sizeof texts / sizeof texts[0])];
    }

    std::mt19937 rng_;
};

TEST(ReadNumbers, CharconvGivesTheCLibrarysNumbersBitForBit) {
    ASSERT_EQ(tarvix::CurrentConversion(), Conversion::charconv) << "the test runs in the C locale";
    NumberTexts texts(17);
    for (int i = 0; i < 2000000; ++i) {
        std::string s = texts.Next();
        double fast = tarvix::ReadReal(s.c_str(), Conversion::charconv);
        double old = tarvix::ReadReal(s.c_str(), Conversion::c_library);
        ASSERT_EQ(Bits(fast), Bits(old)) << '"' << s << '"';
        ASSERT_EQ(Bits(old), Bits(std::strtod(s.c_str(), nullptr))) << '"' << s << '"';
        ASSERT_EQ(tarvix::ReadWhole(s.c_str(), Conversion::charconv),
                  tarvix::ReadWhole(s.c_str(), Conversion::c_library))
            << '"' << s << '"';
    }
}

// Decimals at the edges of the one-division path: mantissas up to and past 2^53 and 19 digits,
// 22 and 23 digits after the point, signs, a lone point, and texts that only look short.
TEST(ReadNumbers, ShortDecimalsAtTheEdgesOfTheExactPathAreTheCLibrarys) {
    const char* const texts[] = {"9007199254740992",
                                 "9007199254740993",
                                 "9007199254740991.5",
                                 "900719925474099.3",
                                 "9999999999999999999",
                                 "1234567890123456789.5",
                                 "0.0000000000000000000001",
                                 "0.00000000000000000000001",
                                 "4.9406564584124654",
                                 "123.456000",
                                 "-123.456000",
                                 "-0.000000",
                                 "0.1",
                                 "0.3",
                                 "5.",
                                 ".5",
                                 "-.5",
                                 "-",
                                 ".",
                                 "0x1p3",
                                 "1e5",
                                 "1.5E-3",
                                 "2.5e",
                                 "00000000000000000001.5",
                                 "1.2.3",
                                 "17,5",
                                 "360.000000 // a comment"};
    for (const char* s : texts) {
        EXPECT_EQ(Bits(tarvix::ReadReal(s, Conversion::charconv)), Bits(std::strtod(s, nullptr)))
            << '"' << s << '"';
    }
}

TEST(ReadNumbers, WholeNumbersSaturateAtThe32BitRangeOnBothPaths) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
        {"-99999999999999999999999", INT32_MIN},
        {"007", 7},
        {"-0", 0},
        {"12abc", 12},
        {" +12", 12},
        {"0x1f", 0},
        {"-", 0},
        {"", 0},
        {"1.9", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarvix::ReadWhole(c.text, Conversion::charconv), c.value) << c.text;
        EXPECT_EQ(tarvix::ReadWhole(c.text, Conversion::c_library), c.value) << c.text;
    }
}

// As glibc's snprintf writes it: a NaN keeps its sign, which the Windows runtimes drop.
std::string Printed(const char* format, double v) {
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    char text[512];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string Formatted(double v, RealStyle style, Conversion how) {
    char text[tarvix::kNumberTextSize];
    std::size_t n = tarvix::FormatReal(text, v, style, how);
    EXPECT_EQ(n, std::strlen(text));
    return std::string(text, n);
}

void ExpectFormattedAsPrintf(double v) {
    for (Conversion how : {Conversion::charconv, Conversion::c_library}) {
        ASSERT_EQ(Formatted(v, RealStyle::fixed, how), Printed("%f", v)) << Bits(v);
        ASSERT_EQ(Formatted(v, RealStyle::general, how), Printed("%g", v)) << Bits(v);
    }
}

TEST(FormatNumbers, SpecialDoublesAreWrittenAsSnprintfWritesThem) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0,
                               -0.0,
                               nan,
                               -nan,
                               FromBits(0x7FF0000000000001), // a signalling payload
                               FromBits(0xFFF8000000000123),
                               inf,
                               -inf,
                               DBL_MAX,
                               -DBL_MAX,
                               DBL_MIN,
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               FromBits(0x000FFFFFFFFFFFFF), // the largest subnormal
                               0.5e-6,                       // halfway cases of six decimals
                               1.5e-6,
                               2.5e-6,
                               0.0000005,
                               0.1234565,
                               999999.5,
                               9999995.0,
                               1e-5,
                               1e-4,
                               123456.5,
                               1234567.0,
                               1e15,
                               1e16,
                               1e21,
                               9007199254740993.0,
                               -1e-7,
                               359.999999999,
                               0.0078125, // 1/128: a tie that rounds to even
                               0.0234375,
                               -0.0078125,
                               0.5 / 1e6,
                               std::ldexp(1.0, 43), // where the exact fast path ends
                               std::nextafter(std::ldexp(1.0, 43), 0.0),
                               -std::nextafter(std::ldexp(1.0, 43), 0.0),
                               std::ldexp(1.0, -20),
                               std::ldexp(1.0, -21),
                               std::ldexp(3.0, -21),
                               std::ldexp(1.0, -64),
                               std::ldexp(1.0, -65),
                               std::ldexp(1.0, -73),
                               std::ldexp(1.0, -1022)};
    for (double v : specials) ExpectFormattedAsPrintf(v);
}

TEST(FormatNumbers, RandomDoublesAreWrittenAsSnprintfWritesThem) {
    std::mt19937_64 rng(29);
    for (int i = 0; i < 50000; ++i) {
        if (i % 8 == 0) ExpectFormattedAsPrintf(FromBits(rng())); // every exponent and payload
        double angle = static_cast<double>(rng() % 72000000000ULL) / 1e8 - 360.0;
        ExpectFormattedAsPrintf(angle); // the values that op lines hold
        ExpectFormattedAsPrintf(std::ldexp(static_cast<double>(rng() % 4096), -12));
        // Every binary exponent of the exact fast path, with full mantissas.
        ExpectFormattedAsPrintf(
            std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 160) - 180));
    }
}

TEST(FormatNumbers, WholeNumbersAreWrittenAsPercentD) {
    std::mt19937 rng(31);
    for (int i = 0; i < 100000; ++i) {
        const std::int32_t ends[] = {INT32_MIN, INT32_MAX, 0, -1};
        std::int32_t v = i < 4 ? ends[i] : static_cast<std::int32_t>(rng());
        char expected[16];
        std::snprintf(expected, sizeof expected, "%d", static_cast<int>(v));
        char text[tarvix::kNumberTextSize];
        std::size_t n = tarvix::FormatWhole(text, v);
        ASSERT_EQ(std::string(text, n), expected);
        ASSERT_EQ(text[n], '\0');
    }
}

// The C library honours the rounding mode when it reads and writes numbers; charconv does not,
// so another mode keeps the C library's answers.
TEST(Conversions, ARoundingModeOtherThanNearestKeepsTheCLibrary) {
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    Conversion how = tarvix::CurrentConversion();
    double read = tarvix::ReadReal("0.3", how);
    double expected = std::strtod("0.3", nullptr);
    std::string written = Formatted(2.0000005, RealStyle::fixed, how);
    std::string printed = Printed("%f", 2.0000005);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(how, Conversion::c_library);
    EXPECT_EQ(Bits(read), Bits(expected));
    EXPECT_EQ(written, printed);
}

// A locale that writes the decimal point as a comma keeps the C library on both ways, as every
// file was read and written before.
TEST(Conversions, ALocaleWithACommaKeepsTheCLibrary) {
    const char* found = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"})
        if ((found = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
    if (found == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    Conversion how = tarvix::CurrentConversion();
    double read = tarvix::ReadReal("1,5", how);
    std::string written = Formatted(2.25, RealStyle::fixed, how);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(how, Conversion::c_library);
    EXPECT_EQ(read, 1.5);
    EXPECT_EQ(written, "2,250000");
}

} // namespace
