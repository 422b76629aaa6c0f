// The one strict reading of numbers that the tool takes from a user: options, values of settings
// and the number fields and atoms of script lines. The whole text, less the spaces and tabs that
// the library trims around every value, must be a decimal number; what else the C library would
// take (hexadecimal, inf, nan, leading white space of any kind, trailing characters) is named.
#ifndef TARVIX_INPUTS_NUMBERS_H
#define TARVIX_INPUTS_NUMBERS_H

#include <string>
#include <string_view>
#include <utility>

namespace tarvix_inputs {

enum class NumberFault {
    none,
    empty,
    not_a_number,
    trailing_characters, // a number, then more
    decimal_comma,       // a number with a point in place of its comma
    hexadecimal,
    not_finite,   // inf, infinity or nan, as the C library spells them
    out_of_range, // beyond a double, or for a whole number beyond 64 bits
    not_whole,    // a decimal number with a fraction or an exponent where a whole one is asked
};

struct NumberReading {
    NumberFault fault = NumberFault::none;
    // Without fault, the number as the library reads it; out of range, an infinity of its sign.
    double value = 0;
    long long whole = 0; // ReadWholeNumber without fault
};

// An optional sign, digits with an optional point and fraction (or a point and a fraction), an
// optional exponent.
NumberReading ReadNumber(std::string_view text);

// An optional sign and digits.
NumberReading ReadWholeNumber(std::string_view text);

// Why a text that is no number reads as it does, as in "a decimal comma; write a point".
std::string NumberFaultReason(NumberFault fault, bool whole);

// "'TEXT' is not a number", with the reason in parentheses when it names more than that, as in
// "'1,5' is not a number (a decimal comma; write a point)"; "no number given" for an empty
// text; `whole` says "whole number".
std::string NotANumber(std::string_view text, NumberFault fault, bool whole);

// Why `text` is not the whole number from `lowest` to `highest` that an option asks for, as in
// "'x' is not a whole number; give a whole number from 1 to 10", or "" when it is one (and
// `whole`, when given, is set to it).
std::string WholeOptionProblem(std::string_view text, long long lowest, long long highest,
                               long long* whole = nullptr);

// Throws Refusal naming `option` when `text` is not a finite number.
double ParseReal(const std::string& text, const std::string& option);

// "AxB" (or "A:B"), split at `separators`; both halves strict numbers.
std::pair<double, double> ParsePair(const std::string& text, const char* separators,
                                    const std::string& option, const std::string& form);

} // namespace tarvix_inputs

#endif
