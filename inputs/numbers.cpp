#include "inputs/numbers.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "common/text.h"
#include "inputs/text_lines.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_inputs {

using namespace tarvix_planner;

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t SkipDigits(std::string_view s, std::size_t at) {
    while (at < s.size() && IsDigit(s[at])) ++at;
    return at;
}

std::size_t SkipSign(std::string_view s, std::size_t at) {
    return at < s.size() && (s[at] == '+' || s[at] == '-') ? at + 1 : at;
}

// The length of the longest start of `s` that is a decimal number; 0 for none.
std::size_t DecimalLength(std::string_view s) {
    std::size_t at = SkipSign(s, 0);
    const std::size_t digits = at;
    at = SkipDigits(s, at);
    bool mantissa = at > digits;
    if (at < s.size() && s[at] == '.') {
        const std::size_t fraction_end = SkipDigits(s, at + 1);
        if (mantissa || fraction_end > at + 1) {
            mantissa = true;
            at = fraction_end;
        }
    }
    if (!mantissa) return 0;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        const std::size_t exponent = SkipSign(s, at + 1);
        const std::size_t exponent_end = SkipDigits(s, exponent);
        if (exponent_end > exponent) at = exponent_end;
    }
    return at;
}

bool IsDecimal(std::string_view s) {
    return !s.empty() && DecimalLength(s) == s.size();
}

bool IsWhole(std::string_view s) {
    const std::size_t digits = SkipSign(s, 0);
    return digits < s.size() && SkipDigits(s, digits) == s.size();
}

bool StartsWithIgnoringCase(std::string_view s, std::string_view lower) {
    if (s.size() < lower.size()) return false;
    for (std::size_t i = 0; i < lower.size(); ++i)
        if ((s[i] | 0x20) != lower[i]) return false;
    return true;
}

// The texts that strtod reads as an infinity or not-a-number, in full.
bool IsInfOrNan(std::string_view s) {
    const std::size_t size = s.size();
    return (size == 3 && StartsWithIgnoringCase(s, "inf")) ||
           (size == 8 && StartsWithIgnoringCase(s, "infinity")) ||
           (size == 3 && StartsWithIgnoringCase(s, "nan")) ||
           (size > 4 && StartsWithIgnoringCase(s, "nan(") && s.back() == ')');
}

// Why a trimmed text that is not a number of its kind is none.
NumberFault FaultOf(const std::string& s, bool whole) {
    if (s.empty()) return NumberFault::empty;
    const std::string_view unsigned_part = std::string_view(s).substr(SkipSign(s, 0));
    if (StartsWithIgnoringCase(unsigned_part, "0x")) return NumberFault::hexadecimal;
    if (IsInfOrNan(unsigned_part)) return NumberFault::not_finite;
    if (whole && IsDecimal(s)) return NumberFault::not_whole;
    const std::size_t comma = s.find(',');
    if (comma != std::string::npos) {
        std::string with_point = s;
        with_point[comma] = '.';
        if (IsDecimal(with_point))
            return whole ? NumberFault::not_whole : NumberFault::decimal_comma;
    }
    return DecimalLength(s) > 0 ? NumberFault::trailing_characters : NumberFault::not_a_number;
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

} // namespace

NumberReading ReadNumber(std::string_view text) {
    const std::string s = TrimBlanks(std::string(text));
    NumberReading reading;
    if (!IsDecimal(s)) {
        reading.fault = FaultOf(s, false);
        return reading;
    }
    reading.value = tarvix::ReadReal(s.c_str());
    if (!std::isfinite(reading.value)) reading.fault = NumberFault::out_of_range;
    return reading;
}

NumberReading ReadWholeNumber(std::string_view text) {
    const std::string s = TrimBlanks(std::string(text));
    NumberReading reading;
    if (!IsWhole(s)) {
        reading.fault = FaultOf(s, true);
        return reading;
    }
    const char* first = s.data() + (s[0] == '+' ? 1 : 0);
    if (std::from_chars(first, s.data() + s.size(), reading.whole).ec != std::errc()) {
        reading.fault = NumberFault::out_of_range;
        reading.value = s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return reading;
    }
    reading.value = static_cast<double>(reading.whole);
    return reading;
}

std::string NumberFaultReason(NumberFault fault, bool whole) {
    switch (fault) {
    case NumberFault::none:
        return {};
    case NumberFault::empty:
        return whole ? "no whole number given" : "no number given";
    case NumberFault::not_a_number:
        return "not a number";
    case NumberFault::trailing_characters:
        return "characters follow the number";
    case NumberFault::decimal_comma:
        return "a decimal comma; write a point";
    case NumberFault::hexadecimal:
        return "hexadecimal; write decimal digits";
    case NumberFault::not_finite:
        return "not a finite number";
    case NumberFault::out_of_range:
        return "out of range";
    case NumberFault::not_whole:
        return "a whole number is expected";
    }
    return {};
}

std::string NotANumber(std::string_view text, NumberFault fault, bool whole) {
    const std::string kind = whole ? "a whole number" : "a number";
    switch (fault) {
    case NumberFault::none:
        return {};
    case NumberFault::empty:
        return NumberFaultReason(fault, whole);
    case NumberFault::out_of_range:
        return Quoted(text) + " is out of range";
    case NumberFault::not_finite:
        return Quoted(text) + (whole ? " is not a whole number" : " is not a finite number");
    case NumberFault::decimal_comma:
    case NumberFault::hexadecimal:
        return Quoted(text) + " is not " + kind + " (" + NumberFaultReason(fault, whole) + ")";
    case NumberFault::not_a_number:
    case NumberFault::trailing_characters:
    case NumberFault::not_whole:
        break;
    }
    return Quoted(text) + " is not " + kind;
}

std::string WholeOptionProblem(std::string_view text, long long lowest, long long highest,
                               long long* whole) {
    const std::string expected =
        "give a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest);
    const NumberReading reading = ReadWholeNumber(text);
    if (reading.fault != NumberFault::none)
        return NotANumber(text, reading.fault, true) + "; " + expected;
    if (reading.whole < lowest || reading.whole > highest)
        return NotANumber(text, NumberFault::out_of_range, true) + "; " + expected;
    if (whole != nullptr) *whole = reading.whole;
    return {};
}

double ParseReal(const std::string& text, const std::string& option) {
    const NumberReading reading = ReadNumber(text);
    if (reading.fault != NumberFault::none)
        throw Refusal(option + ": " + NotANumber(text, reading.fault, false));
    return reading.value;
}

std::pair<double, double> ParsePair(const std::string& text, const char* separators,
                                    const std::string& option, const std::string& form) {
    // The separator is searched after the first character so that a sign is not taken for it.
    const std::size_t at = text.find_first_of(separators, 1);
    if (at == std::string::npos) throw Refusal(option + ": '" + text + "' is not " + form);
    return {ParseReal(text.substr(0, at), option), ParseReal(text.substr(at + 1), option)};
}

} // namespace tarvix_inputs
